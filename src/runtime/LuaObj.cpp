/*
 * Makes and frees the records of runtime objects and ties them to Lua values through registry
 * references. A reference is stamped with the generation current when it was taken; PrepareState
 * starts a new generation when the host brings another state, which makes older references stale
 * without visiting their bindings. NewWrapper joins a reference, a binding and a record;
 * DestroyBinding followed by FreeRuntimeObject takes the last two apart again. The default class's
 * callbacks merely report and answer 0.
 */
#include "runtime/LuaObj.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/ClassCall.h"
#include "runtime/LiveObjects.h"
#include "runtime/ProtectedCall.h"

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

// What the binding held is given back by Release, on the state of the call.
LuaObj::~LuaObj() = default;

void LuaObj::ReleaseRegistryRef(lua_State* L) {
    // The registry's free list exists (PrepareState): unref allocates nothing.
    if (RefIsCurrent(L)) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // Cleared for a stale reference too, whose slot is not given back: slot 7 of generation 1 may
    // hold an unrelated value in generation 2.
    ref = kNoRef;
}

void LuaObj::PushObj(lua_State* L) {
    if (ref != kNoRef && !RefIsCurrent(L)) {
        ErrorReporter::Instance()->Report("LuaObj.PushObj:the object belongs to a Lua state that is gone.");
        lua_pushnil(L);
        return;
    }
    if (ref == kNoRef) {
        ErrorReporter::Instance()->Report("LuaObj.PushObj:push a nil object.");
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... value
}

void LuaObj::GetStackObject(lua_State* L, int32_t index) {
    if (ref != kNoRef) {
        ReleaseRegistryRef(L);
        ErrorReporter::Instance()->Report("LuaObj.GetStackObject:set lua object which has been initialized.");
    }
    // luaL_ref may raise; the old reference is dropped by then and `ref` is kNoRef, so the binding
    // stays consistent.
    lua_pushvalue(L, index);                  // ... copy
    ref = luaL_ref(L, LUA_REGISTRYINDEX);     // ...; nil gives LUA_REFNIL, which is kNoRef
    generation = ScriptContext::Instance()->Generation();
}

RuntimeObject* LuaObj::CreateRuntimeObject(lua_State* L, int32_t index) {
    return NewWrapper(L, index, DefaultClass(), [] { return new (std::nothrow) LuaObj(); });
}

// The order keeps a raise from leaking: luaL_ref comes before any C++ allocation, and `make` must
// answer null instead of raising or throwing.
RuntimeObject* NewWrapper(lua_State* L, int index, RuntimeClass* cls, LuaObj* (*make)()) {
    lua_pushvalue(L, index);                   // ... copy
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // ...   (may raise: nothing is taken yet)
    LuaObj* binding = make();
    RuntimeObject* obj = binding ? NewRuntimeObject(cls, binding) : nullptr;
    if (obj == nullptr) {
        // The binding has not adopted the reference yet, so deleting it gives nothing back and the
        // unref is done by hand.
        delete binding;
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        luaL_error(L, "not enough memory");
    }
    binding->Adopt(ref);
    return obj;
}

// Overwrites `ref` without releasing it, so the binding must hold none.
void LuaObj::Adopt(int32_t registryRef) {
    ref = registryRef;
    generation = ScriptContext::Instance()->Generation();
}

namespace {

// Marks a state the runtime has readied: a light userdata key only we make.
char stateMark;

int PrepareStep(lua_State* L) {
    // The first unref writes the registry's free list entry; later unrefs
    // (in finalisers and releases, where nothing may raise) only overwrite it.
    lua_pushboolean(L, 1);
    // The value is a boolean because nil would get LUA_REFNIL without taking a slot, and the unref
    // would then write nothing.
    luaL_unref(L, LUA_REGISTRYINDEX, luaL_ref(L, LUA_REGISTRYINDEX));
    lua_pushnumber(L, ScriptContext::Instance()->Generation());
    lua_rawsetp(L, LUA_REGISTRYINDEX, &stateMark);
    return 0;
}

}  // namespace

// A state is known by the mark in its registry, not by its address, which a new state may reuse. A
// mark of 3 under current generation 4 counts as another state, even one seen earlier.
bool LuaObj::PrepareState(lua_State* L) {
    ScriptContext* script = ScriptContext::Instance();
    lua_rawgetp(L, LUA_REGISTRYINDEX, &stateMark);  // ... mark|nil
    bool same = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == script->Generation();
    lua_pop(L, 1);
    if (same) return false;
    // Comes before the step, because PrepareStep writes the current generation as the mark.
    script->NewGeneration();
    if (RunProtected(L, PrepareStep, nullptr, 0, 0) != LUA_OK) {
        ErrorReporter::Instance()->Report("zovModuleInit:out of memory.");
        lua_pop(L, 1);  // error value
    }
    return true;
}

RuntimeClass* LuaObj::DefaultClass() {
    // Marked once, on the first call, before the pointer is handed out; CallClass would otherwise
    // take the class for a module's.
    static bool marked = (MarkOwnClass(&defaultClass), true);
    (void)marked;
    return &defaultClass;
}

#define ZOV_NOT_IMPLEMENTED(name) "LuaObj." name ":not implement:0x%" PRIxPTR

// `has` is left unwritten, as are the results of GetProperty, InvokeDefault and Invoke.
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

RuntimeClass ClassFromDefault() { return defaultClass; }

// A `blockSize` below the record's size is raised to it; bytes past the record are left
// uninitialised.
RuntimeObject* NewRuntimeObjectBlock(RuntimeClass* cls, size_t blockSize) {
    void* block = ::operator new(blockSize < sizeof(RuntimeObject) ? sizeof(RuntimeObject) : blockSize, std::nothrow);
    if (block == nullptr) return nullptr;
    auto* obj = new (block) RuntimeObject{};
    obj->rtclass = cls;
    obj->refCount = 1;
    if (!live_objects::Add(obj)) {
        FreeRuntimeObject(obj);
        return nullptr;
    }
    return obj;
}

RuntimeObject* NewRuntimeObject(RuntimeClass* cls, LuaObj* binding) {
    RuntimeObject* obj = NewRuntimeObjectBlock(cls, sizeof(RuntimeObject));
    if (obj != nullptr) obj->binding = binding;
    return obj;
}

// Every record, whatever its block's size, comes from operator new.
void FreeRuntimeObject(RuntimeObject* obj) { ::operator delete(obj); }

void DestroyBinding(LuaObj* binding) {
    if (binding == nullptr) return;
    // A binding inside the record shares its block, so just its destructor runs here and
    // FreeRuntimeObject frees the memory later. The record must not be freed first.
    if (binding->InObjectRecord()) {
        binding->~LuaObj();
    } else {
        delete binding;
    }
}

namespace {

struct TypeCall {
    RuntimeObject* obj;
    int type;
};

int TypeStep(lua_State* L) {  // context
    auto* call = StepContext<TypeCall>(L);
    call->obj->binding->PushObj(L);  // context value
    call->type = lua_type(L, -1);
    return 0;
}

}  // namespace

// LUA_TNONE marks a failed push; with LuaObj's own PushObj a missing or stale reference gives
// LUA_TNIL instead.
int PushedType(lua_State* L, RuntimeObject* obj) {
    TypeCall call{obj, LUA_TNONE};
    if (RunProtected(L, TypeStep, &call, 0, 0) == LUA_OK) return call.type;
    char buffer[ErrorReporter::kMessageSize];
    ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    return LUA_TNONE;
}
