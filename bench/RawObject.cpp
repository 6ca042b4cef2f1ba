/*
 * Builds the plain Lua userdata that the benchmarks set against runtime proxies. PushRawObject
 * creates the object and attaches one metatable shared by all of them; Lua then reaches the number
 * through the metatable's C functions, which take the userdata as their first argument.
 */
#include "RawObject.h"

#include <cstring>

namespace {

RawObject* Self(lua_State* L) { return static_cast<RawObject*>(lua_touserdata(L, 1)); }

int RawAdd(lua_State* L) {
    RawObject* self = Self(L);
    // A non-number argument raises a Lua error before the addition, leaving x unchanged.
    self->x += luaL_checknumber(L, 2);
    lua_pushnumber(L, self->x);
    return 1;
}

int RawIndex(lua_State* L) {
    // lua_tostring gives null for a key that is neither string nor number, and such a key reads as
    // nil.
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0) {
        lua_pushnumber(L, Self(L)->x);
    } else if (key && std::strcmp(key, "add") == 0) {
        lua_pushvalue(L, lua_upvalueindex(1));
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int RawNewIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0) Self(L)->x = luaL_checknumber(L, 3);
    return 0;
}

int RawCall(lua_State* L) {
    lua_pushnumber(L, Self(L)->x);
    return 1;
}

int RawGc(lua_State*) { return 0; }

// The shared metatable, made on first use and held by reference.
int MetatableRef(lua_State* L) {
    // The reference belongs to the registry of the first state passed in, so later calls must use
    // that same state or its coroutines.
    static int ref = [L] {
        lua_newtable(L);                   // meta
        lua_pushcfunction(L, RawAdd);      // meta add
        // Takes RawAdd off the stack as upvalue 1, which RawIndex returns for "add" without making
        // a new closure on each read.
        lua_pushcclosure(L, RawIndex, 1);  // meta index
        lua_setfield(L, -2, "__index");    // meta
        lua_pushcfunction(L, RawNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, RawCall);
        lua_setfield(L, -2, "__call");
        lua_pushcfunction(L, RawGc);
        lua_setfield(L, -2, "__gc");
        return luaL_ref(L, LUA_REGISTRYINDEX);  // (as before)
    }();
    return ref;
}

}  // namespace

void PushRawObject(lua_State* L) {
    int meta = MetatableRef(L);
    static_cast<RawObject*>(lua_newuserdata(L, sizeof(RawObject)))->x = 0;  // ... raw
    lua_rawgeti(L, LUA_REGISTRYINDEX, meta);                                 // ... raw meta
    lua_setmetatable(L, -2);                                                 // ... raw
}
