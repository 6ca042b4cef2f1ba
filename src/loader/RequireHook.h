#pragma once

struct lua_State;

// Installing the hook replaces the global `require` of the state.
class RequireHook {
public:
    explicit RequireHook(lua_State* state);

private:
    lua_State* state_;
};

// The replacement `require`: one name in, one boolean out.
int LuaRequire(lua_State* L);
