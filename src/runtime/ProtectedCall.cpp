#include "runtime/ProtectedCall.h"

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"

void PushStep(lua_State* L, lua_CFunction step, void* context) {
    lua_pushcfunction(L, step);         // ... step
    lua_pushlightuserdata(L, context);  // ... step context
}

int CallStep(lua_State* L, int nargs, int nresults) {
    // The step works on L, and a raise inside it lands on L's pcall.
    ScriptContext* script = ScriptContext::Instance();
    ScriptContext::Saved saved = script->Enter(L);
    int status = lua_pcall(L, nargs + 1, nresults, 0);
    script->Leave(saved);
    return status;
}

namespace {
// Its address is the error value of a step that found no room: pushing it
// allocates nothing, as no protected call may be below.
char noStackSpace;
}  // namespace

int RunProtected(lua_State* L, lua_CFunction step, void* context, int nargs, int nresults) {
    if (!lua_checkstack(L, 2)) {
        lua_pop(L, nargs);
        lua_pushlightuserdata(L, &noStackSpace);
        return LUA_ERRMEM;
    }
    PushStep(L, step, context);  // ... args step context
    if (nargs > 0) {               // most steps take none: no rotation then
        lua_insert(L, -(nargs + 2));  // ... context args step
        lua_insert(L, -(nargs + 2));  // ... step context args
    }
    return CallStep(L, nargs, nresults);
}

const char* ErrorText(lua_State* L, int index, char* buffer) {
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        // Never convert a number in place: the value may be a key below us.
        if (lua_type(L, index) == LUA_TSTRING) return lua_tostring(L, index);
        FormatMessage(buffer, "%.14g", lua_tonumber(L, index));
        return buffer;
    }
    if (lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &noStackSpace)
        return "not enough Lua stack space";
    FormatMessage(buffer, "(error object is a %s value)", luaL_typename(L, index));
    return buffer;
}
