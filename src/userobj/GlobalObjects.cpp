#include "userobj/GlobalObjects.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/LuaString.h"
#include "runtime/StackGuard.h"
#include "runtime/VariantConversion.h"
#include "userobj/LuaUserObj.h"

namespace {

// Globals go through _G, whose metamethods a script may have set: protected.
int GetGlobalStep(lua_State* L) {                 // context name
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);  // context name G
    lua_pushvalue(L, 2);                          // context name G name
    lua_gettable(L, -2);                          // context name G value
    return 1;
}

int SetGlobalStep(lua_State* L) {                 // context name value
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);  // context name value G
    lua_insert(L, 2);                             // context G name value
    lua_settable(L, 2);                           // context G
    return 0;
}

bool ReportLuaError(lua_State* L, const char* operation) {
    char buffer[ErrorReporter::kMessageSize];
    ReportFormat("%s:%s", operation, ErrorText(L, -1, buffer));
    lua_pop(L, 1);
    return false;
}

// Pushes the global's value; false (after a report) when reading it failed.
bool PushGlobal(lua_State* L, const char* name, const char* operation) {
    lua_pushstring(L, name);
    return RunProtected(L, GetGlobalStep, nullptr, 1, 1) == LUA_OK || ReportLuaError(L, operation);
}

// Sets the global to the value on top (which is popped).
bool SetGlobal(lua_State* L, const char* name, const char* operation) {
    lua_pushstring(L, name);  // ... value name
    lua_insert(L, -2);        // ... name value
    return RunProtected(L, SetGlobalStep, nullptr, 2, 0) == LUA_OK || ReportLuaError(L, operation);
}

const char kRegister[] = "RuntimeHost.RegisterGlobalObject";
const char kUnregister[] = "RuntimeHost.UnregisterGlobalObject";

}  // namespace

namespace GlobalObjects {

int32_t RegisterGlobalObject(StringId name, RuntimeObject* obj) {
    if (obj == nullptr || obj->binding == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeHost.RegisterGlobalObject:arguments exist nullptr.");
        return 0;
    }
    const char* nameText = LuaString::GetLuaString(name);
    if (nameText == nullptr) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!lua_checkstack(L, 8) || !PushGlobal(L, nameText, kRegister)) return 0;
    if (!lua_isnil(L, -1)) {
        ReportFormat("%s already registered.", nameText);
        return 0;
    }
    lua_pop(L, 1);
    Variant value;
    value.type = VARIANT_OBJECT;
    value.payload.objectValue = obj;
    PushVariant(&value);  // ... value
    return SetGlobal(L, nameText, kRegister) ? 1 : 0;
}

int32_t UnregisterGlobalObject(StringId name, RuntimeObject* owner) {
    if (owner == nullptr || owner->rtclass == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeHost.UnregisterGlobalObject:arguments exist nullptr.");
        return 0;
    }
    const char* nameText = LuaString::GetLuaString(name);
    if (nameText == nullptr) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!lua_checkstack(L, 8) || !PushGlobal(L, nameText, kUnregister)) return 0;
    ProxyBlock* block = TestProxy(L, -1);
    if (block == nullptr || block->object == nullptr) {
        ReportFormat("%s not registered.", nameText);
        return 0;
    }
    RuntimeObject* registered = block->object;
    lua_pop(L, 1);
    if (registered->rtclass != owner->rtclass) {
        const char* ownerName = owner->rtclass->className ? owner->rtclass->className : "(unnamed)";
        ReportFormat("%s can not be unregistered by %s.", nameText, ownerName);
        return 0;
    }
    lua_pushnil(L);
    return SetGlobal(L, nameText, kUnregister) ? 1 : 0;
}

}  // namespace GlobalObjects
