#pragma once

#include "runtime/LuaObj.h"

class ScriptContext;

// The binding of a table wrapper: a registry reference to a Lua table.
struct LuaTable : LuaObj {
    void PushObj(lua_State* L) override;
    void GetStackObject(lua_State* L, int32_t index) override;

    static RuntimeObject* CreateRuntimeObject(lua_State* L, int32_t index);
    static RuntimeClass* Class();

    // Host operations on any object whose binding pushes a table.
    static RuntimeObject* CreateTable(lua_State* L);
    static bool IsTable(lua_State* L, RuntimeObject* obj);
    static bool GetTableLength(lua_State* L, RuntimeObject* obj, uint32_t* length);
    static bool GetTableActualLength(lua_State* L, RuntimeObject* obj, uint32_t* count);
    static bool Enumerate(lua_State* L, RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue);
    static bool EnumerateAll(lua_State* L, RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values);
    // The pairs the last EnumerateAll that answered true wrote: the places
    // after them are the caller's, untouched.
    static uint32_t LastWalkLength();

    // The host's road for GetProperty on a table wrapper of ours, its class
    // record as marked, whose table has no metatable, by a key that pushes
    // without allocating: the dispatch's checks and the callback's in one,
    // with no retain around a read that runs no Lua code.  Answers
    // kNotDirect, having done and reported nothing, for any other call;
    // otherwise the slot's answer.  `script` has a state.
    static int32_t GetPropertyDirect(ScriptContext* script, RuntimeObject* obj, const Variant* name, Variant* value);

    // Class callbacks.
    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result);
    static int32_t Destruct(RuntimeObject* obj);
};
