#pragma once

#include "runtime/LuaObj.h"

// The binding of a function wrapper: a registry reference to a Lua function.
struct LuaFunction : LuaObj {
    ~LuaFunction() override;
    void PushObj() override;
    void GetStackObject(int32_t index) override;

    static RuntimeObject* CreateRuntimeObject(int32_t index);
    static bool IsFunction(RuntimeObject* obj);
    static RuntimeClass* Class();

    // Class callbacks.
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    static int32_t Destruct(RuntimeObject* obj);
};
