#pragma once

#include <cassert>

#include <lua.hpp>

// Puts the Lua stack back at the height it had when the guard was made.
// Only for frames that cannot be left by a Lua error (host functions, whose
// raising steps run protected): a longjmp would skip the destructor.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : L_(L), top_(L ? lua_gettop(L) : 0) {}
    ~StackGuard() {
        if (L_ && lua_gettop(L_) != top_) {
            assert(!"Lua stack left unbalanced");
            lua_settop(L_, top_);
        }
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* L_;
    int top_;
};
