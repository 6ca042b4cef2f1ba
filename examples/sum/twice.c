/* twice: a plain Lua C module; it sets the global `twice` itself. */
#include <lauxlib.h>
#include <lua.h>

#include "zovModule.h"

static int Twice(lua_State* L) {
    lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
    return 1;
}

ZOV_MODULE_API int luaopen_twice(lua_State* L) {
    lua_register(L, "twice", Twice);
    return 0;
}
