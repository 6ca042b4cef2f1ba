#pragma once

#include <lua.hpp>

// Puts the Lua stack back at the height it had when the guard was made, so
// every early return of a host function leaves it as it found it.  Only for
// frames that no Lua error can leave (their raising steps run protected):
// a longjmp would skip the destructor.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(L_, top_); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* L_;
    int top_;
};
