#pragma once

#include "runtime/LuaObj.h"

class ScriptContext;

// The binding of a function wrapper: a registry reference to a Lua function.
struct LuaFunction : LuaObj {
    void PushObj(lua_State* L) override;
    void GetStackObject(lua_State* L, int32_t index) override;

    static RuntimeObject* CreateRuntimeObject(lua_State* L, int32_t index);
    static bool IsFunction(lua_State* L, RuntimeObject* obj);
    static RuntimeClass* Class();

    // The host's road for InvokeDefault on a function wrapper of ours, its
    // class record as marked, with arguments that push without allocating:
    // the dispatch's checks, the retain around the call (nothing touches
    // the object after the call) and the callback's own checks in one.
    // Answers kNotDirect, having done and reported nothing, for any other
    // call; otherwise the slot's answer.  `script` has a state.
    static int32_t InvokeDirect(ScriptContext* script, RuntimeObject* obj, const Variant* args, uint32_t argCount,
                                Variant* result);

    // Class callbacks.
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    static int32_t Destruct(RuntimeObject* obj);
};
