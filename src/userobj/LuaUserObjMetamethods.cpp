// The metamethods of proxies.  Each runs its class callbacks directly when
// what it holds was taken without allocating (a raise a callback asks for
// gives that back first), and otherwise does its work in a protected step,
// so that a raise cannot skip the release of what it holds.  The Variants live
// in a plain record on the frame; these frames hold trivial locals only.
#include <cstdlib>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/LuaString.h"
#include "runtime/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/ModuleCall.h"
#include "runtime/ObjectLife.h"
#include "runtime/VariantConversion.h"
#include "userobj/LuaUserObj.h"

namespace {

constexpr uint32_t kInlineArgs = 8;

// Everything one metamethod call holds.  Plain data: it lives on a frame
// that may be left by lua_error.
struct MetaCall {
    RuntimeObject* obj;  // retained for the whole call
    Variant key;
    Variant value;
    Variant result;
    bool hasKey, hasValue, hasResult;
    Variant* args;
    uint32_t argCount;  // converted so far
    Variant inlineArgs[kInlineArgs];
    bool valueMissing;  // __newindex called by hand without a value: a Void one
    bool failed;  // a callback answered 0: raise `message`
    bool holding;  // inside LuaString's bracket for the counts taken
    int top;       // the stack's height while callbacks run
    char message[ErrorReporter::kMessageSize];
};

// Takes the call's own reference to the object: a callback may call back
// into a script that finalises the proxy by hand.  The object is live: its
// proxy's check saw a count above 0, and nothing ran since.
void Begin(MetaCall* call, RuntimeObject* obj) {
    RetainObject(obj);
    call->obj = obj;
    call->hasKey = call->hasValue = call->hasResult = false;
    call->args = nullptr;
    call->argCount = 0;
    call->valueMissing = false;
    call->failed = false;
    call->holding = true;
    call->top = -1;  // set by the step or the holding that runs the callbacks
    LuaString::BeginTakenHold();
    call->message[0] = '\0';
}

// Gives back every Variant the call holds and frees its argument array.
// The key, the value and the arguments are our own conversions; the result
// is what a module wrote, handed over to us, and gets every check.
void Release(lua_State* L, MetaCall* call) {
    if (call->hasKey) ReleaseConverted(L, &call->key);
    if (call->hasValue) ReleaseConverted(L, &call->value);
    if (call->hasResult) {
        if (call->obj) TookClassResult(call->obj->rtclass, &call->result);
        ReleaseVariant(L, &call->result);
    }
    for (uint32_t i = 0; i < call->argCount; ++i) ReleaseConverted(L, &call->args[i]);
    if (call->args != call->inlineArgs) std::free(call->args);
    call->hasKey = call->hasValue = call->hasResult = false;
    call->argCount = 0;
    call->args = nullptr;
    if (call->holding) LuaString::EndTakenHold();
    call->holding = false;
}

int Fail(MetaCall* call, const char* message) {
    call->failed = true;
    FormatMessage(call->message, "%s", message);
    return 0;
}

// Runs the step with L as the runtime's working stack.  Then releases what
// the step held (still on L), and raises the step's error or the
// callback's failure, or answers the step's results.
// The step and its context are below the `nargs` arguments already.
int Run(lua_State* L, MetaCall* call, int nargs, int nresults) {
    ScriptContext* context = ScriptContext::Instance();
    ScriptContext::Saved saved = context->Use(L);
    int status = CallStep(L, nargs, nresults);
    Release(L, call);
    if (call->obj) ReleaseObject(L, call->obj);
    context->Leave(saved);
    if (status != LUA_OK) lua_error(L);  // the error value is on top
    if (call->failed) ErrorReporter::Instance()->RaiseOn(L, call->message);
    return nresults;
}

// Room for `count` argument Variants: inline for a few, else on the heap.
bool AllocateArgs(MetaCall* call, uint32_t count) {
    if (count <= kInlineArgs) {
        call->args = call->inlineArgs;
        return true;
    }
    call->args = static_cast<Variant*>(std::malloc(sizeof(Variant) * count));
    return call->args != nullptr;
}

// Converts stack values first..first+count-1 into the call's arguments.
void ConvertArgs(lua_State* L, MetaCall* call, int first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        LuaToVariant(L, first + static_cast<int>(i), &call->args[i]);
        call->argCount = i + 1;
    }
}

// One class callback through the module edge, from inside the step: a raise
// it asks for lands on the step's protected call, after which the metamethod
// releases what the call holds (the object included, kept for the whole
// call) and raises the error again to the script.
template <typename F>
bool Callback(lua_State* L, MetaCall* call, const char* callback, F f) {
    bool threw = false;
    int top = call->top >= 0 ? call->top : lua_gettop(L);
    return CallModuleAtTop(L, top, ModuleSite{call->obj->rtclass->className, callback}, f, &threw) != 0;
}

void SetKey(lua_State* L, MetaCall* call, int index) {
    LuaToVariant(L, index, &call->key);
    call->hasKey = true;
}

void PushResult(lua_State* L, MetaCall* call) { PushVariant(L, &call->result); }  // unknown codes push nil

// Stack of the steps: 1 context, 2 proxy, then the metamethod's arguments.

int IndexStep(lua_State* L) {  // context proxy key
    MetaCall* call = StepContext<MetaCall>(L);
    call->top = lua_gettop(L);
    RuntimeObject* obj = call->obj;
    SetKey(L, call, 3);
    int32_t has = 0;
    if (!Callback(L, call, "hasMethod", [&] { return obj->rtclass->hasMethod(obj, &call->key, &has); }))
        return Fail(call, "LuaUserObj.Index:rtclass->hasMethod return false.");
    if (has) {
        lua_pushvalue(L, 2);  // ... proxy
        lua_pushvalue(L, 3);  // ... proxy key (the key as the script gave it)
        lua_pushcclosure(L, LuaUserObj::Caller, 2);
        return 1;
    }
    if (!Callback(L, call, "hasProperty", [&] { return obj->rtclass->hasProperty(obj, &call->key, &has); }))
        return Fail(call, "LuaUserObj.Index:rtclass->hasProperty return false.");
    if (has) {
        call->result = MakeVoidVariant();
        call->hasResult = true;
        if (!Callback(L, call, "getProperty",
                      [&] { return obj->rtclass->getProperty(obj, &call->key, &call->result); }))
            return Fail(call, "LuaUserObj.Index:rtclass->getProperty return false.");
        PushResult(L, call);
        return 1;
    }
    LuaUserObj::PushFieldTable(L, 2);  // ... fields
    lua_pushvalue(L, 3);               // ... fields key
    lua_gettable(L, -2);               // ... fields value
    return 1;
}

int NewIndexStep(lua_State* L) {  // context proxy key(string) value
    MetaCall* call = StepContext<MetaCall>(L);
    call->top = lua_gettop(L);
    RuntimeObject* obj = call->obj;
    if (call->valueMissing) {
        call->value = MakeVoidVariant();
    } else {
        LuaToVariant(L, 4, &call->value);
    }
    call->hasValue = true;
    SetKey(L, call, 3);
    int32_t has = 0;
    if (!Callback(L, call, "hasMethod", [&] { return obj->rtclass->hasMethod(obj, &call->key, &has); }))
        return Fail(call, "LuaUserObj.NewIndex:rtclass->hasMethod return false.");
    if (has) {
        call->failed = true;
        FormatMessage(call->message, "userdata '%s' already exist '%s' method, can not be set.",
                      obj->rtclass->className, lua_tostring(L, 3));
        return 0;
    }
    if (!Callback(L, call, "hasProperty", [&] { return obj->rtclass->hasProperty(obj, &call->key, &has); }))
        return Fail(call, "LuaUserObj.NewIndex:rtclass->hasProperty return false.");
    if (has) {
        if (!Callback(L, call, "setProperty", [&] { return obj->rtclass->setProperty(obj, &call->key, &call->value); }))
            return Fail(call, "LuaUserObj.NewIndex:rtclass->setProperty return false.");
        return 0;
    }
    LuaUserObj::PushFieldTable(L, 2);  // ... fields
    lua_pushvalue(L, 3);               // ... fields key
    lua_pushvalue(L, 4);               // ... fields key value (the Lua value itself)
    lua_settable(L, -3);               // ... fields
    return 0;
}

int CallObjectStep(lua_State* L) {  // context proxy args... (the proxy is args[0])
    MetaCall* call = StepContext<MetaCall>(L);
    call->top = lua_gettop(L);
    RuntimeObject* obj = call->obj;
    uint32_t count = static_cast<uint32_t>(lua_gettop(L) - 1);
    if (!AllocateArgs(call, count)) return luaL_error(L, "not enough memory");
    ConvertArgs(L, call, 2, count);
    call->result = MakeVoidVariant();
    call->hasResult = true;
    if (!Callback(L, call, "invokeDefault",
                  [&] { return obj->rtclass->invokeDefault(obj, call->args, count, &call->result); })) {
        call->failed = true;
        FormatMessage(call->message, "userdata '%s' can not be call.", obj->rtclass->className);
        return 0;
    }
    PushResult(L, call);
    return 1;
}

int CallerStep(lua_State* L) {  // context key args...
    MetaCall* call = StepContext<MetaCall>(L);
    call->top = lua_gettop(L);
    RuntimeObject* obj = call->obj;
    SetKey(L, call, 2);
    uint32_t count = static_cast<uint32_t>(lua_gettop(L) - 2);
    if (count > 0) {
        if (!AllocateArgs(call, count)) return luaL_error(L, "not enough memory");
        ConvertArgs(L, call, 3, count);
    }
    call->result = MakeVoidVariant();
    call->hasResult = true;
    if (!Callback(L, call, "invoke",
                  [&] { return obj->rtclass->invoke(obj, &call->key, call->args, count, &call->result); }))
        return Fail(call, "LuaUserObj.Caller:rtclass->invoke return false.");
    PushResult(L, call);
    return 1;
}

// Pushes the step, its context and copies of stack values 1..n of this
// frame as its arguments.  The room was made before the object was retained:
// nothing here raises.
void PushStepAndArguments(lua_State* L, lua_CFunction step, MetaCall* call, int n) {
    PushStep(L, step, call);
    for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
}

// Room for the step, its context, a copy of each argument and the results.
// Lua gives every C function LUA_MINSTACK free slots to begin with.
void MakeRoom(lua_State* L, int n) {
    if (n + 6 > LUA_MINSTACK) luaL_checkstack(L, n + 6, "too many arguments");
}

// The stepped forms: everything under one protected step, for what the
// direct forms below cannot take without allocating.
int IndexStepped(lua_State* L, RuntimeObject* obj) {
    MetaCall call;
    Begin(&call, obj);
    PushStepAndArguments(L, IndexStep, &call, 2);
    return Run(L, &call, 2, 1);
}

int NewIndexStepped(lua_State* L, RuntimeObject* obj, bool valueMissing) {
    MetaCall call;
    Begin(&call, obj);
    call.valueMissing = valueMissing;
    PushStepAndArguments(L, NewIndexStep, &call, 3);
    return Run(L, &call, 3, 0);
}

int CallStepped(lua_State* L, RuntimeObject* obj) {
    MetaCall call;
    int n = lua_gettop(L);
    Begin(&call, obj);
    PushStepAndArguments(L, CallObjectStep, &call, n);
    return Run(L, &call, n, 1);
}

int CallerStepped(lua_State* L, RuntimeObject* obj) {
    MetaCall call;
    int n = lua_gettop(L);
    Begin(&call, obj);
    PushStep(L, CallerStep, &call);
    lua_pushvalue(L, lua_upvalueindex(2));  // ... step context key
    for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
    return Run(L, &call, n + 1, 1);
}

// The direct forms: the callbacks run with no protected step around them.
// What the call holds was taken without allocating, so only a raise that a
// callback asks for can leave this frame early, and that raise gives it
// back first (Holding).  What may allocate comes after everything is given
// back, or under a step of its own.  Anything else takes the stepped form.

struct Holding {
    PendingCleanup base;  // first: the context hands this back on a raise
    lua_State* L;
    MetaCall* call;
    ScriptContext::Saved saved;
};

void GiveBack(Holding* holding) {
    Release(holding->L, holding->call);
    if (holding->call->obj) ReleaseObject(holding->L, holding->call->obj);
    holding->call->obj = nullptr;
    ScriptContext::Instance()->Leave(holding->saved);
}

void GiveBackOnRaise(PendingCleanup* pending) { GiveBack(reinterpret_cast<Holding*>(pending)); }

// `top` is the frame's stack height, which stays so while callbacks run.
void Hold(Holding* holding, lua_State* L, MetaCall* call, int top) {
    call->top = top;
    holding->base.run = GiveBackOnRaise;
    holding->L = L;
    holding->call = call;
    holding->saved = ScriptContext::Instance()->EnterHolding(L, &holding->base);
}

// A callback answered 0: give back, then raise its message.
[[noreturn]] void FailDirect(Holding* holding) {
    GiveBack(holding);
    ErrorReporter::Instance()->RaiseOn(holding->L, holding->call->message);
}

int PushResultStep(lua_State* L) {  // context
    PushVariant(L, StepContext<Variant>(L));
    return 1;
}

// Pushes the result, or gives back and raises when that fails: a result
// that makes a proxy is pushed under a step of its own.
void PushResultDirect(lua_State* L, Holding* holding) {
    MetaCall* call = holding->call;
    if (PushesWithoutAllocation(&call->result)) {
        PushVariant(L, &call->result);  // ... result
        return;
    }
    PushStep(L, PushResultStep, &call->result);  // ... step context
    if (CallStep(L, 0, 1) == LUA_OK) return;     // ... result
    GiveBack(holding);                           // ... error
    lua_error(L);
}

// Converts stack values first..first+count-1 into `out`, or answers false
// having taken nothing.
bool TryConvertArgs(lua_State* L, int first, uint32_t count, Variant* out) {
    for (uint32_t i = 0; i < count; ++i) {
        if (TryLuaToVariant(L, first + static_cast<int>(i), &out[i])) continue;
        for (uint32_t j = 0; j < i; ++j) ReleaseVariant(L, &out[j]);
        return false;
    }
    return true;
}

void TakeArgs(MetaCall* call, const Variant* converted, uint32_t count) {
    if (count == 0) return;
    call->args = call->inlineArgs;
    for (uint32_t i = 0; i < count; ++i) call->inlineArgs[i] = converted[i];
    call->argCount = count;
}

}  // namespace

int LuaUserObj::Index(lua_State* L) {
    RuntimeObject* obj = CheckProxyObject(L, 1);
    Variant key;
    bool converted = TryLuaToVariant(L, 2, &key);  // called by hand without a key: a Void one
    lua_settop(L, 2);
    MakeRoom(L, 2);
    if (!converted) return IndexStepped(L, obj);
    MetaCall call;
    Begin(&call, obj);
    call.key = key;
    call.hasKey = true;
    Holding holding;
    Hold(&holding, L, &call, 2);
    int32_t has = 0;
    if (!Callback(L, &call, "hasMethod", [&] { return obj->rtclass->hasMethod(obj, &call.key, &has); })) {
        Fail(&call, "LuaUserObj.Index:rtclass->hasMethod return false.");
        FailDirect(&holding);
    }
    if (has) {
        GiveBack(&holding);
        lua_pushvalue(L, 1);  // ... proxy
        lua_pushvalue(L, 2);  // ... proxy key (the key as the script gave it)
        lua_pushcclosure(L, LuaUserObj::Caller, 2);
        return 1;
    }
    if (!Callback(L, &call, "hasProperty", [&] { return obj->rtclass->hasProperty(obj, &call.key, &has); })) {
        Fail(&call, "LuaUserObj.Index:rtclass->hasProperty return false.");
        FailDirect(&holding);
    }
    if (has) {
        call.result = MakeVoidVariant();
        call.hasResult = true;
        if (!Callback(L, &call, "getProperty",
                      [&] { return obj->rtclass->getProperty(obj, &call.key, &call.result); })) {
            Fail(&call, "LuaUserObj.Index:rtclass->getProperty return false.");
            FailDirect(&holding);
        }
        PushResultDirect(L, &holding);
        GiveBack(&holding);
        return 1;
    }
    GiveBack(&holding);
    LuaUserObj::PushFieldTable(L, 1);  // ... fields
    lua_pushvalue(L, 2);               // ... fields key
    lua_gettable(L, -2);               // ... fields value
    return 1;
}

int LuaUserObj::NewIndex(lua_State* L) {
    RuntimeObject* obj = CheckProxyObject(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING) luaL_checklstring(L, 2, nullptr);  // a number key becomes its string here
    Variant value, key;
    bool valueMissing = lua_gettop(L) < 3;  // called by hand without a value: a Void one
    bool converted = TryLuaToVariant(L, 3, &value);
    lua_settop(L, 3);
    MakeRoom(L, 3);
    if (!converted) return NewIndexStepped(L, obj, valueMissing);
    if (!TryLuaToVariant(L, 2, &key)) {
        ReleaseVariant(L, &value);
        return NewIndexStepped(L, obj, valueMissing);
    }
    MetaCall call;
    Begin(&call, obj);
    call.value = value;
    call.hasValue = true;
    call.key = key;
    call.hasKey = true;
    Holding holding;
    Hold(&holding, L, &call, 3);
    int32_t has = 0;
    if (!Callback(L, &call, "hasMethod", [&] { return obj->rtclass->hasMethod(obj, &call.key, &has); })) {
        Fail(&call, "LuaUserObj.NewIndex:rtclass->hasMethod return false.");
        FailDirect(&holding);
    }
    if (has) {
        FormatMessage(call.message, "userdata '%s' already exist '%s' method, can not be set.",
                      obj->rtclass->className, lua_tostring(L, 2));
        FailDirect(&holding);
    }
    if (!Callback(L, &call, "hasProperty", [&] { return obj->rtclass->hasProperty(obj, &call.key, &has); })) {
        Fail(&call, "LuaUserObj.NewIndex:rtclass->hasProperty return false.");
        FailDirect(&holding);
    }
    if (has) {
        if (!Callback(L, &call, "setProperty",
                      [&] { return obj->rtclass->setProperty(obj, &call.key, &call.value); })) {
            Fail(&call, "LuaUserObj.NewIndex:rtclass->setProperty return false.");
            FailDirect(&holding);
        }
        GiveBack(&holding);
        return 0;
    }
    GiveBack(&holding);
    LuaUserObj::PushFieldTable(L, 1);  // ... fields
    lua_pushvalue(L, 2);               // ... fields key
    lua_pushvalue(L, 3);               // ... fields key value (the Lua value itself)
    lua_settable(L, -3);               // ... fields
    return 0;
}

int LuaUserObj::Call(lua_State* L) {
    RuntimeObject* obj = CheckProxyObject(L, 1);
    int n = lua_gettop(L);
    MakeRoom(L, n);
    uint32_t count = static_cast<uint32_t>(n);
    Variant converted[kInlineArgs];
    if (count > kInlineArgs || !TryConvertArgs(L, 1, count, converted))
        return CallStepped(L, obj);
    MetaCall call;
    Begin(&call, obj);
    TakeArgs(&call, converted, count);
    Holding holding;
    Hold(&holding, L, &call, n);
    call.result = MakeVoidVariant();
    call.hasResult = true;
    if (!Callback(L, &call, "invokeDefault",
                  [&] { return obj->rtclass->invokeDefault(obj, call.args, count, &call.result); })) {
        FormatMessage(call.message, "userdata '%s' can not be call.", obj->rtclass->className);
        FailDirect(&holding);
    }
    PushResultDirect(L, &holding);
    GiveBack(&holding);
    return 1;
}

int LuaUserObj::Caller(lua_State* L) {
    // The upvalues are ours, but the debug library can replace them.
    ProxyBlock* block = TestProxy(L, lua_upvalueindex(1));
    RuntimeObject* obj = block ? LiveObjectOf(block) : nullptr;
    if (obj == nullptr)
        ErrorReporter::Instance()->RaiseOn(L, "LuaUserObj.Caller:the object of this method has been released.");
    int n = lua_gettop(L);
    MakeRoom(L, n + 1);
    uint32_t count = static_cast<uint32_t>(n);
    Variant key;
    Variant converted[kInlineArgs];
    if (count > kInlineArgs || !TryLuaToVariant(L, lua_upvalueindex(2), &key))
        return CallerStepped(L, obj);
    if (!TryConvertArgs(L, 1, count, converted)) {
        ReleaseVariant(L, &key);
        return CallerStepped(L, obj);
    }
    MetaCall call;
    Begin(&call, obj);
    call.key = key;
    call.hasKey = true;
    TakeArgs(&call, converted, count);
    Holding holding;
    Hold(&holding, L, &call, n);
    call.result = MakeVoidVariant();
    call.hasResult = true;
    if (!Callback(L, &call, "invoke",
                  [&] { return obj->rtclass->invoke(obj, &call.key, call.args, count, &call.result); })) {
        Fail(&call, "LuaUserObj.Caller:rtclass->invoke return false.");
        FailDirect(&holding);
    }
    PushResultDirect(L, &holding);
    GiveBack(&holding);
    return 1;
}
