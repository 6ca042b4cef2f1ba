#include "wrappers/LuaCall.h"

#include <climits>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ProtectedCall.h"
#include "runtime/VariantConversion.h"

bool MakeRoomForArguments(lua_State* L, const char* operation, uint32_t argCount) {
    // The arguments, the result and what the conversions push on top.
    constexpr uint32_t kSpare = 8;
    if (argCount <= static_cast<uint32_t>(INT_MAX) - kSpare && lua_checkstack(L, static_cast<int>(argCount + kSpare)))
        return true;
    ReportFormat("%s:too many arguments (%u).", operation, static_cast<unsigned>(argCount));
    return false;
}

int32_t CallWithVariants(lua_State* L, const char* operation, const Variant* args, uint32_t argCount,
                         Variant* result) {
    if (!MakeRoomForArguments(L, operation, argCount)) {
        lua_pop(L, 1);  // the function
        return 0;
    }
    for (uint32_t i = 0; i < argCount; ++i) PushVariant(&args[i]);  // ... function args
    int status = lua_pcall(L, static_cast<int>(argCount), 1, 0);    // ... result|error
    if (status != LUA_OK) {
        char buffer[ErrorReporter::kMessageSize];
        ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
        lua_pop(L, 1);
        return 0;
    }
    Variant converted;
    LuaToVariant(-1, &converted);
    *result = converted;
    lua_pop(L, 1);
    return 1;
}
