#include "loader/RequireHook.h"

#include <lua.hpp>

#include "loader/RuntimeLoader.h"

RequireHook::RequireHook(lua_State* state) : state_(state) {
    lua_pushcclosure(state_, LuaRequire, 0);  // ... require
    lua_setglobal(state_, "require");         // ...
}

// Holds only trivial locals: it may leave by lua_error.
int LuaRequire(lua_State* L) {
    const char* name = luaL_checklstring(L, 1, nullptr);
    RuntimeLoader* loader = RuntimeLoader::Instance();
    bool ok = loader->RequireByName(name, L);
    if (loader->TakeOpenError()) lua_error(L);  // the open function's error, now on L's top
    lua_pushboolean(L, ok);
    return 1;
}
