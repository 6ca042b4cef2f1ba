#include "host/ScriptContext.h"

#include <lua.hpp>

ScriptContext* ScriptContext::Instance() {
    static ScriptContext instance;
    return &instance;
}

bool ScriptContext::SetState(lua_State* state) {
    state_ = state;
    return true;
}

void ScriptContext::RaiseError(const char* message) {
    lua_pushstring(state_, message);
    lua_error(state_);
    // lua_error never returns; this keeps [[noreturn]] honest for the compiler.
    __builtin_unreachable();
}
