/* A plain Lua C module: require answers only true or false, so the module
 * makes itself reachable through a global of its own. */
#include <lauxlib.h>
#include <lua.h>

#include "zovModule.h"

static int hello(lua_State* L) {
    const char* name = luaL_optstring(L, 1, "world");
    lua_pushfstring(L, "hello, %s", name);
    return 1;
}

ZOV_MODULE_API int luaopen_greet(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, hello);
    lua_setfield(L, -2, "hello");
    lua_setglobal(L, "greet");
    return 0;
}
