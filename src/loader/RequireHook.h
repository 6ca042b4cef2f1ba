#pragma once

struct lua_State;

// What the script's require does, handed in by the loader.
struct RequireHandler {
    // Loads the named module for a script running on `caller`.
    bool (*require)(const char* name, lua_State* caller);
    // True once after a load that left a module's error on the caller's top.
    bool (*takeModuleError)();
};

// Installing the hook replaces the global `require` of the state.
class RequireHook {
public:
    RequireHook(lua_State* state, const RequireHandler& handler);

private:
    lua_State* state_;
};

// The replacement `require`: one name in, one boolean out.
int LuaRequire(lua_State* L);
