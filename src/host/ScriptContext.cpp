#include "host/ScriptContext.h"

#include <lua.hpp>

#include <type_traits>

static_assert(std::is_trivially_destructible_v<ScriptContext>, "the context must outlive every static");
ScriptContext ScriptContext::instance_;

bool ScriptContext::SetState(lua_State* state) {
    state_ = state;
    running_ = nullptr;
    return true;
}

namespace {

int PushMessageStep(lua_State* L) {  // message
    lua_pushstring(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return 1;
}

}  // namespace

void ScriptContext::RaiseError(const char* message) {
    lua_State* L = GetState();
    if (pending_ != nullptr) {
        // The message is copied first (it may live in what is given back),
        // under protection: a memory error there is raised instead, as
        // from a protected step.  A light C function and a light userdata
        // allocate nothing.
        PendingCleanup* pending = pending_;
        lua_pushcfunction(L, PushMessageStep);                    // ... step
        lua_pushlightuserdata(L, const_cast<char*>(message));    // ... step message
        lua_pcall(L, 1, 1, 0);                                    // ... text|error
        pending->run(pending);
        lua_error(L);
    }
    lua_pushstring(L, message);
    lua_error(L);
    // lua_error never returns; this keeps [[noreturn]] honest for the compiler.
    __builtin_unreachable();
}
