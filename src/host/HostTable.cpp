// Assembles the host function table from the components' operations, and
// hands the conversions the upper layers' object makers.  Every
// slot passes through one edge: without a Lua state the call is refused
// with a report, and no C++ exception leaves it.
#include "host/HostTable.h"

#include "host/ErrorReporter.h"
#include "host/HostSlots.h"
#include "host/ScriptContext.h"
#include "runtime/LuaException.h"
#include "runtime/RuntimeHost.h"
#include "runtime/VariantConversion.h"
#include "userobj/LuaUserObj.h"
#include "wrappers/LuaCall.h"
#include "wrappers/LuaFunction.h"
#include "wrappers/LuaTable.h"

namespace {

// Whether a slot works on Lua values, and so needs the host's state.
enum Needs { kAnyState, kLuaState };

int32_t Refused(const char* slot, const char* why) {
    char message[ErrorReporter::kMessageSize];
    FormatMessage(message, "%s:%s", slot, why);
    return Refuse(message);
}

// Called inside a slot's catch: a Lua error in flight (ReportError raising,
// with Lua built as C++) goes on; anything else was out of memory.
int32_t RefusedAfterThrow(const char* slot) {
    if (InFlightIsLuaError()) throw;
    return Refused(slot, "out of memory.");
}

// What a refused slot answers: 0, except where the slot's answer is always
// 1 and its out-parameter tells the failure (a 0 or null written there), and
// where the slot always writes its out-parameter (a null, answered with 0).
template <auto Impl>
struct Refusal {
    template <typename... Args>
    static int32_t Answer(Args...) { return 0; }
};

// After an exception left the operation part-way: the refusal's answer,
// unless the operation's outputs must stay as it left them.
template <auto Impl>
struct AfterThrow : Refusal<Impl> {};

template <typename Out>
int32_t WrittenNull(Out* out, int32_t answer) {
    if (out != nullptr) *out = Out{};
    return answer;
}

template <>
struct Refusal<slots::IsUserObject> {
    static int32_t Answer(RuntimeObject*, int32_t* out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::GetUserData> {
    static int32_t Answer(RuntimeObject*, void** out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::CreateLuaObject> {
    static int32_t Answer(void*, RuntimeClass*, RuntimeObject** out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::CreateTable> {
    static int32_t Answer(RuntimeObject** out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::IsTable> {
    static int32_t Answer(RuntimeObject*, int32_t* out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::IsFunction> {
    static int32_t Answer(RuntimeObject*, int32_t* out) { return WrittenNull(out, 1); }
};
template <>
struct Refusal<slots::CreateLuaString> {
    static int32_t Answer(const char*, StringId* out) { return WrittenNull(out, 0); }
};
template <>
struct Refusal<slots::GetLuaString> {
    static int32_t Answer(StringId, const char** out) { return WrittenNull(out, 0); }
};
template <>
struct Refusal<slots::CreateLuaStrings> {
    static int32_t Answer(const char**, int32_t count, StringId* ids) {
        for (int32_t i = 0; ids != nullptr && i < count; ++i) ids[i] = nullptr;
        return 1;
    }
};

// The ids made before the throw are the module's: the slot wrote null into
// every place first.
template <>
struct AfterThrow<slots::CreateLuaStrings> {
    static int32_t Answer(const char**, int32_t, StringId*) { return 1; }
};

template <const char* Name, Needs N, auto Impl>
struct Edge;

// A raise the module asked for (ReportError) leaves through here by
// longjmp: the frame holds nothing to destroy.
template <const char* Name, Needs N, typename... Args, int32_t (*Impl)(Args...)>
struct Edge<Name, N, Impl> {
    static int32_t Call(Args... args) {
        if (N == kLuaState && ScriptContext::Instance()->GetState() == nullptr) {
            Refused(Name, "no Lua state.");
            return Refusal<Impl>::Answer(args...);
        }
        try {
            return Impl(args...);
        } catch (...) {
            RefusedAfterThrow(Name);
            return AfterThrow<Impl>::Answer(args...);
        }
    }
};

// The edge of a slot with a direct road for the runtime's own wrappers,
// which the wrapper's layer takes when it applies; every other call goes to
// the ordinary dispatch.  The same refusal and catch as Edge, with the
// context it reads handed on.
template <const char* Name, auto Direct, auto Ordinary>
struct DirectEdge;

template <const char* Name, typename... Args, int32_t (*Direct)(ScriptContext*, Args...), int32_t (*Ordinary)(Args...)>
struct DirectEdge<Name, Direct, Ordinary> {
    static int32_t Call(Args... args) {
        ScriptContext* script = ScriptContext::Instance();
        if (script->GetState() == nullptr) return Refused(Name, "no Lua state.");
        try {
            int32_t answer = Direct(script, args...);
            return answer != kNotDirect ? answer : Dispatch(args...);
        } catch (...) {
            return RefusedAfterThrow(Name);
        }
    }
    // Kept apart, so that the direct road is not laid out around it.
    [[gnu::noinline, gnu::cold]] static int32_t Dispatch(Args... args) { return Ordinary(args...); }
};

#define ZOV_SLOT_NAME(slot, text) constexpr char k##slot[] = text;
ZOV_SLOT_NAME(HasProperty, "RuntimeHost.HasProperty")
ZOV_SLOT_NAME(HasMethod, "RuntimeHost.HasMethod")
ZOV_SLOT_NAME(GetProperty, "RuntimeHost.GetProperty")
ZOV_SLOT_NAME(SetProperty, "RuntimeHost.SetProperty")
ZOV_SLOT_NAME(InvokeDefault, "RuntimeHost.InvokeDefault")
ZOV_SLOT_NAME(Invoke, "RuntimeHost.Invoke")
ZOV_SLOT_NAME(IsUserObject, "LuaUserObj.IsUserObject")
ZOV_SLOT_NAME(GetUserData, "LuaUserObj.GetUserData")
ZOV_SLOT_NAME(GetClassName, "RuntimeHost.GetClassName")
ZOV_SLOT_NAME(CreateLuaObject, "LuaUserObj.CreateLuaObject")
ZOV_SLOT_NAME(RetainObject, "RuntimeHost.RetainObject")
ZOV_SLOT_NAME(ReleaseObject, "RuntimeHost.ReleaseObject")
ZOV_SLOT_NAME(RegisterGlobalObject, "RuntimeHost.RegisterGlobalObject")
ZOV_SLOT_NAME(UnregisterGlobalObject, "RuntimeHost.UnregisterGlobalObject")
ZOV_SLOT_NAME(ReportError, "RuntimeHost.ReportError")
ZOV_SLOT_NAME(CreateTable, "LuaTable.CreateTable")
ZOV_SLOT_NAME(IsTable, "LuaTable.IsTable")
ZOV_SLOT_NAME(GetTableLength, "LuaTable.GetTableLength")
ZOV_SLOT_NAME(GetTableActualLength, "LuaTable.GetTableActualLength")
ZOV_SLOT_NAME(Enumerate, "LuaTable.Enumerate")
ZOV_SLOT_NAME(EnumerateAll, "LuaTable.EnumerateAll")
ZOV_SLOT_NAME(IsFunction, "LuaFunction.IsFunction")
ZOV_SLOT_NAME(CreateLuaString, "LuaString.CreateLuaString")
ZOV_SLOT_NAME(CreateLuaStrings, "LuaString.CreateLuaStrings")
ZOV_SLOT_NAME(GetLuaString, "LuaString.GetLuaString")
ZOV_SLOT_NAME(DeleteLuaString, "LuaString.DeleteLuaString")
ZOV_SLOT_NAME(DeleteLuaStrings, "LuaString.DeleteLuaStrings")
#undef ZOV_SLOT_NAME

RuntimeHostFuncs FillRecord() {
    RuntimeHostFuncs funcs{};
    funcs.HasProperty = Edge<kHasProperty, kLuaState, RuntimeHost::HasProperty>::Call;
    funcs.HasMethod = Edge<kHasMethod, kLuaState, RuntimeHost::HasMethod>::Call;
    funcs.GetProperty = DirectEdge<kGetProperty, LuaTable::GetPropertyDirect, RuntimeHost::GetProperty>::Call;
    funcs.SetProperty = Edge<kSetProperty, kLuaState, RuntimeHost::SetProperty>::Call;
    funcs.InvokeDefault = DirectEdge<kInvokeDefault, LuaFunction::InvokeDirect, RuntimeHost::InvokeDefault>::Call;
    funcs.Invoke = Edge<kInvoke, kLuaState, RuntimeHost::Invoke>::Call;
    funcs.IsUserObject = Edge<kIsUserObject, kLuaState, slots::IsUserObject>::Call;
    // Plain reads of native records, and the counting a module's own unload
    // needs after the host closed its state.
    funcs.GetUserData = Edge<kGetUserData, kAnyState, slots::GetUserData>::Call;
    funcs.GetClassName = Edge<kGetClassName, kAnyState, RuntimeHost::GetClassName>::Call;
    funcs.CreateLuaObject = Edge<kCreateLuaObject, kLuaState, slots::CreateLuaObject>::Call;
    funcs.RetainObject = Edge<kRetainObject, kAnyState, RuntimeHost::RetainObject>::Call;
    funcs.ReleaseObject = Edge<kReleaseObject, kAnyState, RuntimeHost::ReleaseObject>::Call;
    funcs.RegisterGlobalObject = Edge<kRegisterGlobalObject, kLuaState, slots::RegisterGlobalObject>::Call;
    funcs.UnregisterGlobalObject = Edge<kUnregisterGlobalObject, kLuaState, slots::UnregisterGlobalObject>::Call;
    funcs.ReportError = Edge<kReportError, kAnyState, RuntimeHost::ReportError>::Call;
    funcs.CreateTable = Edge<kCreateTable, kLuaState, slots::CreateTable>::Call;
    funcs.IsTable = Edge<kIsTable, kLuaState, slots::IsTable>::Call;
    funcs.GetTableLength = Edge<kGetTableLength, kLuaState, slots::GetTableLength>::Call;
    funcs.GetTableActualLength = Edge<kGetTableActualLength, kLuaState, slots::GetTableActualLength>::Call;
    funcs.Enumerate = Edge<kEnumerate, kLuaState, slots::Enumerate>::Call;
    funcs.EnumerateAll = Edge<kEnumerateAll, kLuaState, slots::EnumerateAll>::Call;
    funcs.IsFunction = Edge<kIsFunction, kLuaState, slots::IsFunction>::Call;
    funcs.CreateLuaString = Edge<kCreateLuaString, kLuaState, slots::CreateLuaString>::Call;
    funcs.CreateLuaStrings = Edge<kCreateLuaStrings, kLuaState, slots::CreateLuaStrings>::Call;
    funcs.GetLuaString = Edge<kGetLuaString, kLuaState, slots::GetLuaString>::Call;
    funcs.DeleteLuaString = Edge<kDeleteLuaString, kLuaState, slots::DeleteLuaString>::Call;
    funcs.DeleteLuaStrings = Edge<kDeleteLuaStrings, kLuaState, slots::DeleteLuaStrings>::Call;
    return funcs;
}

}  // namespace

const RuntimeHostFuncs* HostTable() {
    static const RuntimeHostFuncs record = [] {
        // The conversions of the runtime layer make the upper layers' objects.
        InstallObjectMakers(ObjectMakers{LuaTable::CreateRuntimeObject, LuaFunction::CreateRuntimeObject,
                                         LuaUserObj::TestObject});
        return FillRecord();
    }();
    return &record;
}
