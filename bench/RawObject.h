#pragma once

#include <lua.hpp>

// The raw counterpart of a proxy: a full userdata holding a number, with a
// metatable of C functions, and no runtime in between.  __index answers
// "value" with the number and "add" with a closure made once (an upvalue);
// __newindex writes "value"; __call answers the number; __gc does nothing,
// as a binding whose object owns native resources has one.  The functions
// compare key texts and trust their first argument (no luaL_checkudata): the
// cheapest honest binding.
struct RawObject {
    double x;
};

// Pushes a new raw object.
void PushRawObject(lua_State* L);
