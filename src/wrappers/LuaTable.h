#pragma once

#include "runtime/LuaObj.h"

// The binding of a table wrapper: a registry reference to a Lua table.
struct LuaTable : LuaObj {
    void PushObj() override;
    void GetStackObject(int32_t index) override;

    static RuntimeObject* CreateRuntimeObject(int32_t index);
    static RuntimeClass* Class();

    // Host operations on any object whose binding pushes a table.
    static RuntimeObject* CreateTable();
    static bool IsTable(RuntimeObject* obj);
    static bool GetTableLength(RuntimeObject* obj, uint32_t* length);
    static bool GetTableActualLength(RuntimeObject* obj, uint32_t* count);
    static bool Enumerate(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue);
    static bool EnumerateAll(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values);

    // Class callbacks.
    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result);
    static int32_t Destruct(RuntimeObject* obj);
};
