#include "wrappers/LuaCall.h"

#include <climits>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/LuaString.h"
#include "runtime/ProtectedCall.h"
#include "runtime/VariantConversion.h"

WrapperCall NewWrapperCall(RuntimeObject* obj) {
    WrapperCall call{};
    call.obj = obj;
    return call;
}

bool RunWrapperStep(lua_State* L, lua_CFunction step, WrapperCall* call) {
    if (RunProtected(L, step, call, 0, 0) == LUA_OK) return !call->failed;
    char buffer[ErrorReporter::kMessageSize];
    ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    if (call->hasFirst) ReleaseVariant(L, &call->first);
    if (call->hasSecond) ReleaseVariant(L, &call->second);
    // The places a failed walk had filled hold Void again: nothing the
    // module finds there was given back already.
    for (uint32_t i = 0; i < call->written; ++i) {
        ReleaseVariant(L, &call->keys[i]);
        ReleaseVariant(L, &call->values[i]);
        call->keys[i] = MakeVoidVariant();
        call->values[i] = MakeVoidVariant();
    }
    return false;
}

bool MakeRoomForArguments(lua_State* L, const char* operation, uint32_t argCount) {
    // The arguments, the result and what the conversions push on top.
    constexpr uint32_t kSpare = 8;
    if (argCount <= static_cast<uint32_t>(INT_MAX) - kSpare && lua_checkstack(L, static_cast<int>(argCount + kSpare)))
        return true;
    ReportFormat("%s:too many arguments (%u).", operation, static_cast<unsigned>(argCount));
    return false;
}

void ConvertInto(lua_State* L, int index, Variant* out, bool* held) {
    LuaToVariant(L, index, out);
    *held = true;
}

void CallWithVariants(lua_State* L, const char* operation, WrapperCall* call) {
    if (!MakeRoomForArguments(L, operation, call->argCount)) {
        call->failed = true;
        return;
    }
    for (uint32_t i = 0; i < call->argCount; ++i) PushVariant(L, &call->args[i]);  // ... function args
    lua_call(L, static_cast<int>(call->argCount), 1);                             // ... result
    ConvertInto(L, -1, &call->first, &call->hasFirst);
}

namespace {

struct Conversion {
    Variant* out;
    StringIdCell* pending;  // a fresh text's cell while its entries go in
};

int ConvertStep(lua_State* L) {  // context value
    Conversion* conversion = StepContext<Conversion>(L);
    if (lua_type(L, 2) == LUA_TSTRING) {
        // No protected step of its own inside this one: the caller holds the
        // string and takes back a half-made entry.
        conversion->out->payload.stringValue = LuaString::InternHeld(L, 2, &conversion->pending);
        conversion->out->type = VariantString;
        return 0;
    }
    LuaToVariant(L, 2, conversion->out);
    return 0;
}

}  // namespace

bool ReportCallFailure(lua_State* L) {
    char buffer[ErrorReporter::kMessageSize];
    ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    return false;
}

bool ConvertOtherValue(lua_State* L, int index, Variant* out) {
    index = lua_absindex(L, index);
    if (TryLuaToVariant(L, index, out)) return true;
    // A fresh text or a new wrapper: allocations, so under protection.
    Conversion conversion{out, nullptr};
    lua_pushvalue(L, index);  // ... value
    if (RunProtected(L, ConvertStep, &conversion, 1, 0) != LUA_OK) {
        LuaString::AbandonHeld(L, index, conversion.pending);
        return ReportCallFailure(L);
    }
    return true;
}
