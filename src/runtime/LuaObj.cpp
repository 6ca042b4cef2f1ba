#include "runtime/LuaObj.h"

#include <cinttypes>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"

namespace {

RuntimeClass defaultClass = {nullptr,
                             LuaObj::HasProperty,
                             LuaObj::HasMethod,
                             LuaObj::GetProperty,
                             LuaObj::SetProperty,
                             LuaObj::InvokeDefault,
                             LuaObj::Invoke,
                             LuaObj::Destruct};

int32_t NotImplemented(const char* format, const RuntimeObject* obj) {
    // The format is one of the fixed texts below.
    char buffer[ErrorReporter::kMessageSize];
    FormatMessage(buffer, format, ClassAddress(obj));
    ErrorReporter::Instance()->Report(buffer);
    return 0;
}

}  // namespace

uintptr_t ClassAddress(const RuntimeObject* obj) {
    return obj ? reinterpret_cast<uintptr_t>(obj->rtclass) : 0;
}

LuaObj::~LuaObj() { ReleaseRegistryRef(); }

void LuaObj::ReleaseRegistryRef() {
    if (ref == kNoRef) return;
    luaL_unref(ScriptState(), LUA_REGISTRYINDEX, ref);
    ref = kNoRef;
}

void LuaObj::PushObj() {
    lua_State* L = ScriptState();
    if (ref == kNoRef) {
        ErrorReporter::Instance()->Report("LuaObj.PushObj:push a nil object.");
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... value
}

void LuaObj::GetStackObject(int32_t index) {
    lua_State* L = ScriptState();
    if (ref != kNoRef) {
        ReleaseRegistryRef();
        ErrorReporter::Instance()->Report("LuaObj.GetStackObject:set lua object which has been initialized.");
    }
    lua_pushvalue(L, index);                  // ... copy
    ref = luaL_ref(L, LUA_REGISTRYINDEX);     // ...; nil gives LUA_REFNIL, which is kNoRef
}

RuntimeObject* LuaObj::CreateRuntimeObject(int32_t index) {
    auto* binding = new LuaObj();
    binding->GetStackObject(index);
    return NewRuntimeObject(DefaultClass(), binding);
}

RuntimeClass* LuaObj::DefaultClass() { return &defaultClass; }

#define ZOV_NOT_IMPLEMENTED(name) "LuaObj." name ":not implement:0x%" PRIxPTR

int32_t LuaObj::HasProperty(RuntimeObject* obj, const Variant*, int32_t*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("HasProperty"), obj);
}
int32_t LuaObj::HasMethod(RuntimeObject* obj, const Variant*, int32_t*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("HasMethod"), obj);
}
int32_t LuaObj::GetProperty(RuntimeObject* obj, const Variant*, Variant*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("GetProperty"), obj);
}
int32_t LuaObj::SetProperty(RuntimeObject* obj, const Variant*, const Variant*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("SetProperty"), obj);
}
int32_t LuaObj::InvokeDefault(RuntimeObject* obj, const Variant*, uint32_t, Variant*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("InvokeDefault"), obj);
}
int32_t LuaObj::Invoke(RuntimeObject* obj, const Variant*, const Variant*, uint32_t, Variant*) {
    return NotImplemented(ZOV_NOT_IMPLEMENTED("Invoke"), obj);
}
int32_t LuaObj::Destruct(RuntimeObject* obj) { return NotImplemented(ZOV_NOT_IMPLEMENTED("Destruct"), obj); }

#undef ZOV_NOT_IMPLEMENTED

void CopyDefaultClass(RuntimeClass* out) { *out = defaultClass; }

RuntimeClass* NewClassFromDefault() {
    auto* cls = new RuntimeClass{};
    CopyDefaultClass(cls);
    return cls;
}

RuntimeObject* NewRuntimeObject(RuntimeClass* cls, LuaObj* binding) {
    auto* obj = new RuntimeObject{};
    obj->binding = binding;
    obj->rtclass = cls;
    obj->refCount = 1;
    return obj;
}

int PushedType(RuntimeObject* obj) {
    lua_State* L = ScriptState();
    obj->binding->PushObj();  // ... value
    int type = lua_type(L, -1);
    lua_pop(L, 1);            // ...
    return type;
}
