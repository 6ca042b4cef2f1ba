/* A plain Lua C module: counts its openings in the global plain_opened,
 * leaves results on the stack for the loader to drop, and raises the
 * global plain_refuse when a script has set it. */
#include <lauxlib.h>
#include <lua.h>

#include "zovModule.h"

#include "TestLog.h"

ZOV_MODULE_API int luaopen_plain(lua_State* L) {
    TestLog("plain:luaopen");
    lua_getglobal(L, "plain_refuse");  /* refuse */
    if (lua_isstring(L, -1)) return lua_error(L);
    lua_pop(L, 1);
    lua_getglobal(L, "plain_opened");  /* count */
    lua_pushinteger(L, lua_tointeger(L, -1) + 1);
    lua_setglobal(L, "plain_opened");
    lua_pop(L, 1);
    lua_pushliteral(L, "left behind");
    lua_newtable(L);
    return 2;
}
