#include "loader/RequireHook.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/LuaException.h"
#include "runtime/ProtectedCall.h"

namespace {

RequireHandler handler{nullptr, nullptr};

// Lua's own require stays reachable as package.require, for Lua files and
// for C modules that return their table.  Once ours is installed, the one
// kept there is left as it is.
void KeepLuasRequire(lua_State* L) {
    lua_getglobal(L, "require");  // context require?
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != LuaRequire) {
        lua_getglobal(L, "package");  // context require package?
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);            // context require package require
            lua_setfield(L, -2, "require");  // context require package
        }
        lua_pop(L, 1);  // context require
    }
    lua_pop(L, 1);  // context
}

// A script may have given _G a __newindex that raises; nothing would catch
// that raise on the host's way in.
int InstallStep(lua_State* L) {
    KeepLuasRequire(L);
    lua_pushcclosure(L, LuaRequire, 0);  // context require
    lua_setglobal(L, "require");         // context
    return 0;
}

// No C++ exception of ours crosses Lua's frames; only a Lua error (Lua
// built as C++) goes on.
bool Require(const char* name, lua_State* L) {
    try {
        return handler.require(name, L);
    } catch (...) {
        if (InFlightIsLuaError()) throw;
        ErrorReporter::Instance()->Report("RuntimeLoader.RequireByName:out of memory.");
        return false;
    }
}

}  // namespace

RequireHook::RequireHook(lua_State* state, const RequireHandler& installed) : state_(state) {
    handler = installed;
    if (RunProtected(state_, InstallStep, nullptr, 0, 0) == LUA_OK) return;
    char buffer[ErrorReporter::kMessageSize];
    ReportFormat("RuntimeLoader.Init:cannot install require:%s", ErrorText(state_, -1, buffer));
    lua_pop(state_, 1);  // error value
}

// Holds only trivial locals: it may leave by lua_error.
int LuaRequire(lua_State* L) {
    const char* name = luaL_checklstring(L, 1, nullptr);
    bool ok = Require(name, L);
    if (handler.takeModuleError()) lua_error(L);  // the module's error, now on L's top
    lua_pushboolean(L, ok);
    return 1;
}
