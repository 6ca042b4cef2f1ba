#include "userobj/GlobalObjects.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/LuaString.h"
#include "runtime/VariantConversion.h"
#include "userobj/LuaUserObj.h"

namespace {

const char kRegister[] = "RuntimeHost.RegisterGlobalObject";
const char kUnregister[] = "RuntimeHost.UnregisterGlobalObject";

// One read or write of a global.  Globals go through _G, whose metamethods
// a script may have set, and pushing a name or a new proxy allocates: the
// whole step runs protected.
struct GlobalCall {
    const char* name;
    RuntimeObject* value;   // written when set, nil when null
    int type;               // what the read found
    RuntimeObject* proxied; // the live proxy's object the read found, if any
};

int ReadStep(lua_State* L) {
    GlobalCall* call = StepContext<GlobalCall>(L);
    lua_getglobal(L, call->name);  // ... value
    call->type = lua_type(L, -1);
    ProxyBlock* block = TestProxy(L, -1);
    call->proxied = block ? block->object : nullptr;
    return 0;
}

int WriteStep(lua_State* L) {
    GlobalCall* call = StepContext<GlobalCall>(L);
    if (call->value != nullptr) {
        Variant value;
        value.type = VariantObject;
        value.payload.objectValue = call->value;
        PushVariant(L, &value);  // ... value (a user object's proxy, made now if need be)
    } else {
        lua_pushnil(L);
    }
    lua_setglobal(L, call->name);
    return 0;
}

bool RunGlobalStep(lua_State* L, lua_CFunction step, GlobalCall* call, const char* operation) {
    if (RunProtected(L, step, call, 0, 0) == LUA_OK) return true;
    char buffer[ErrorReporter::kMessageSize];
    ReportFormat("%s:%s", operation, ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    return false;
}

}  // namespace

namespace GlobalObjects {

int32_t RegisterGlobalObject(lua_State* L, StringId name, RuntimeObject* obj) {
    if (obj == nullptr || obj->binding == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeHost.RegisterGlobalObject:arguments exist nullptr.");
        return 0;
    }
    GlobalCall call{LuaString::GetLuaString(L, name), obj, LUA_TNONE, nullptr};
    if (call.name == nullptr || !RunGlobalStep(L, ReadStep, &call, kRegister)) return 0;
    if (call.type != LUA_TNIL) {
        ReportFormat("%s already registered.", call.name);
        return 0;
    }
    return RunGlobalStep(L, WriteStep, &call, kRegister) ? 1 : 0;
}

int32_t UnregisterGlobalObject(lua_State* L, StringId name, RuntimeObject* owner) {
    if (owner == nullptr || owner->rtclass == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeHost.UnregisterGlobalObject:arguments exist nullptr.");
        return 0;
    }
    GlobalCall call{LuaString::GetLuaString(L, name), nullptr, LUA_TNONE, nullptr};
    if (call.name == nullptr || !RunGlobalStep(L, ReadStep, &call, kUnregister)) return 0;
    if (call.proxied == nullptr) {
        ReportFormat("%s not registered.", call.name);
        return 0;
    }
    if (call.proxied->rtclass != owner->rtclass) {
        const char* ownerName = owner->rtclass->className ? owner->rtclass->className : "(unnamed)";
        ReportFormat("%s can not be unregistered by %s.", call.name, ownerName);
        return 0;
    }
    return RunGlobalStep(L, WriteStep, &call, kUnregister) ? 1 : 0;
}

}  // namespace GlobalObjects
