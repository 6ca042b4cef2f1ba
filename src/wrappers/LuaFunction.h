#pragma once

#include "runtime/LuaObj.h"

// The binding of a function wrapper: a registry reference to a Lua function.
struct LuaFunction : LuaObj {
    void PushObj(lua_State* L) override;
    void GetStackObject(lua_State* L, int32_t index) override;

    static RuntimeObject* CreateRuntimeObject(lua_State* L, int32_t index);
    static bool IsFunction(lua_State* L, RuntimeObject* obj);
    static RuntimeClass* Class();

    // Class callbacks.
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    static int32_t Destruct(RuntimeObject* obj);
};
