#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "host/ScriptContext.h"
#include "zovModule.h"

// Base of every binding: ties a runtime object to one Lua value through a
// registry reference.  On its own it is the binding of plain wrappers.
struct LuaObj {
    static constexpr int32_t kNoRef = -1;

    LuaObj() = default;
    virtual ~LuaObj();
    LuaObj(const LuaObj&) = delete;
    LuaObj& operator=(const LuaObj&) = delete;

    // Pushes exactly one value: the wrapped one, or nil without a reference
    // (or with one of a Lua state the host has since replaced).
    virtual void PushObj(lua_State* L);
    // References the value at `index`; the stack is left as it was.
    virtual void GetStackObject(lua_State* L, int32_t index);
    // Gives back what the binding holds in L before it is deleted.  Never
    // raises.
    virtual void Release(lua_State* L) { ReleaseRegistryRef(L); }
    // The binding as a user object's, or null for a wrapper of a Lua value.
    virtual struct LuaUserObj* AsUserObj() { return nullptr; }
    // Whether the binding was made inside its object's record (one block
    // for both, see NewRuntimeObjectBlock), not on its own.
    virtual bool InObjectRecord() const { return false; }
    // Whether a Lua value may still point at the object's record once its
    // last reference is gone (a proxy not finalised yet): the record and
    // the binding then stay, dead, until that value lets go of them.
    virtual bool OutlivedByLuaValues() const { return false; }

    // A plain wrapper (default class) of the value at `index`.  For
    // protected steps: raises on a memory error, having taken nothing.
    static RuntimeObject* CreateRuntimeObject(lua_State* L, int32_t index);

    // Readies a state the host hands over; answers whether it is another
    // state than the one before (a new generation).  Never raises.
    static bool PrepareState(lua_State* L);

    // The default class: every callback reports "not implement" and answers 0.
    static RuntimeClass* DefaultClass();
    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result);
    static int32_t Destruct(RuntimeObject* obj);

    int32_t ref = kNoRef;
    uint32_t generation = 0;  // of the state `ref` belongs to

protected:
    // Drops the registry reference, if any (and if its state is the current one).
    void ReleaseRegistryRef(lua_State* L);
    // Whether `ref` names a value of the current state.
    bool RefIsCurrent(lua_State* L) const { return RefIsCurrent(L, ScriptContext::Instance()->Generation()); }
    bool RefIsCurrent(lua_State* L, uint32_t current) const {
        return ref != kNoRef && generation == current && L != nullptr;
    }

public:
    // Pushes the referenced value when `ref` names one of the current state
    // and answers true; otherwise pushes nothing (and reports nothing).
    bool PushIfCurrent(lua_State* L) const { return PushIfCurrent(L, ScriptContext::Instance()->Generation()); }
    // The same, with the current generation read by the caller.
    bool PushIfCurrent(lua_State* L, uint32_t current) const {
        if (!RefIsCurrent(L, current)) return false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... value
        return true;
    }
    // Takes over a registry reference made on the current state.
    void Adopt(int32_t registryRef);
};

// A wrapper of the value at `index` with a binding made by `make` (null when
// out of memory).  For protected steps: raises on a memory error, having
// taken nothing.
RuntimeObject* NewWrapper(lua_State* L, int index, RuntimeClass* cls, LuaObj* (*make)());

// Copies all eight fields of the default class into `out`.
void CopyDefaultClass(RuntimeClass* out);

// A class record with the default class's eight fields.
RuntimeClass ClassFromDefault();

// A zero-filled record with its binding and class, count 1; null when out
// of memory.
RuntimeObject* NewRuntimeObject(RuntimeClass* cls, LuaObj* binding);
// The same, without a binding, in a block of `blockSize` bytes: the rest
// of the block is the caller's, for a binding made there.
RuntimeObject* NewRuntimeObjectBlock(RuntimeClass* cls, size_t blockSize);
// Frees a record made by either (its binding is gone already).
void FreeRuntimeObject(RuntimeObject* obj);
// Destroys a binding, and frees it unless it lives in its object's record.
void DestroyBinding(LuaObj* binding);

// The Lua type of what the object's binding pushes; the stack is left as it
// was.  The push runs protected (a user object's first push makes its proxy,
// which may fail for memory): a failure is reported and answers LUA_TNONE.
int PushedType(lua_State* L, RuntimeObject* obj);

// The class record's address as messages print it (0 for a null object).
uintptr_t ClassAddress(const RuntimeObject* obj);
