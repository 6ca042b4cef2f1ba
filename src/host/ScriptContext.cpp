#include "host/ScriptContext.h"

#include <lua.hpp>

ScriptContext* ScriptContext::Instance() {
    static ScriptContext instance;
    return &instance;
}

bool ScriptContext::SetState(lua_State* state) {
    state_ = state;
    running_ = nullptr;
    return true;
}

void ScriptContext::RaiseError(const char* message) {
    lua_State* L = GetState();
    lua_pushstring(L, message);
    lua_error(L);
    // lua_error never returns; this keeps [[noreturn]] honest for the compiler.
    __builtin_unreachable();
}
