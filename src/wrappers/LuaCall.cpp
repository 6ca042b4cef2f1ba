#include "wrappers/LuaCall.h"

#include <climits>

#include <lua.hpp>

#include "host/ErrorReporter.h"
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
    for (uint32_t i = 0; i < call->written; ++i) {
        ReleaseVariant(L, &call->keys[i]);
        ReleaseVariant(L, &call->values[i]);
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
