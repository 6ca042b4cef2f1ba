#pragma once

#include <cstdint>

#include "host/ScriptContext.h"
#include "runtime/VariantConversion.h"
#include "zovModule.h"

#include <lua.hpp>

// One host operation on a Lua value, run as a single protected step: every
// Lua error inside it (a failing metamethod, a foreign key, a called
// function's error, memory) is reported and answered as a failure, and
// what the step converted is given back instead of leaking.
struct WrapperCall {
    RuntimeObject* obj;
    const Variant* name;   // key or field name
    const Variant* value;  // value to write
    const Variant* args;
    uint32_t argCount;
    // Converted results, owned until handed out.
    Variant first, second;
    bool hasFirst, hasSecond;
    // Walks into the caller's arrays: `written` pairs so far.
    uint32_t count;
    Variant* keys;
    Variant* values;
    uint32_t written;
    // Plain answers.
    uint32_t number;
    int32_t flag;
    bool failed;  // the step refused and has reported why
};

WrapperCall NewWrapperCall(RuntimeObject* obj);

// Runs `step`; answers whether it succeeded.  On a Lua error the error text
// is reported and the step's converted values are released.
bool RunWrapperStep(lua_State* L, lua_CFunction step, WrapperCall* call);

// Inside a step: the function on top is called with the Variants as
// arguments and its one result converted into call->first.  Errors are
// Lua errors of the step.  `operation` names the caller in reports.
void CallWithVariants(lua_State* L, const char* operation, WrapperCall* call);

// Refuses argument runs the stack cannot take; answers whether there is room.
bool MakeRoomForArguments(lua_State* L, const char* operation, uint32_t argCount);

// Fast paths, outside any protected step.  Converts the value at `index`
// into `out`: directly when that allocates nothing, else under a protected
// step of its own.  A failure is reported; answers whether it succeeded.
bool ConvertOtherValue(lua_State* L, int index, Variant* out);
inline bool ConvertValue(lua_State* L, int index, Variant* out) {
    // A number, the commonest value, as TryLuaToVariant converts it.
    if (lua_type(L, index) == LUA_TNUMBER) {
        out->type = VariantDouble;
        out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
        return true;
    }
    return ConvertOtherValue(L, index, out);
}

// The same straight into `*out`, which is written only on success.  Field
// by field: a whole-record copy of a Variant just written in two parts
// would wait for both stores to land.
inline bool ConvertValueInto(lua_State* L, int index, Variant* out) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        out->type = VariantDouble;
        out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
        return true;
    }
    Variant converted;
    if (!ConvertOtherValue(L, index, &converted)) return false;
    out->type = converted.type;
    out->payload = converted.payload;
    return true;
}

// What a direct road answers when the call is not one it takes.
constexpr int32_t kNotDirect = -1;

// Stack room a fast call needs besides its arguments: the function, the
// result and what its conversion pushes.
constexpr int kCallRoom = 10;

// Whether every one of the `count` Variants pushes without allocating;
// false for a long run, which is not read.
inline bool PushWithoutAllocation(const Variant* args, uint32_t count) {
    // Long runs take the protected step, which also checks their room before
    // reading them.
    constexpr uint32_t kFewArguments = 16;
    if (count > kFewArguments) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (args[i].type == VariantObject && !PushesWithoutAllocation(&args[i])) return false;
    return true;
}

// PushVariant, with the numbers pushed in place.
inline void PushArgument(lua_State* L, const Variant* v) {
    if (v->type == VariantDouble) {
        lua_pushnumber(L, v->payload.doubleValue);
    } else if (v->type == VariantInt32) {
        lua_pushinteger(L, v->payload.int32Value);
    } else {
        PushVariant(L, v);
    }
}

// Reports the error value on top and pops it; answers false.
bool ReportCallFailure(lua_State* L);

// Calls the function on top by lua_pcall on it, with the Variants pushed as
// its arguments, and converts its one result into `result`.  The arguments
// must push without allocating, and their room be made.  An error is
// reported; answers whether the call succeeded.
// `script` is the script context, read by the caller.
inline bool ProtectedCallWithVariants(ScriptContext* script, lua_State* L, const Variant* args, uint32_t argCount,
                                      Variant* result) {
    for (uint32_t i = 0; i < argCount; ++i) PushArgument(L, &args[i]);  // ... function args
    // The call works on L, and a raise a module asks for inside it lands on
    // this pcall.
    ScriptContext::Saved saved = script->Enter(L);
    int status = lua_pcall(L, static_cast<int>(argCount), 1, 0);  // ... result|error
    script->Leave(saved);
    if (status != LUA_OK) return ReportCallFailure(L);
    bool done = ConvertValueInto(L, -1, result);
    lua_pop(L, 1);  // ...
    return done;
}
inline bool ProtectedCallWithVariants(lua_State* L, const Variant* args, uint32_t argCount, Variant* result) {
    return ProtectedCallWithVariants(ScriptContext::Instance(), L, args, argCount, result);
}

// Converts the value at `index` into `out`, recording that it is held.
void ConvertInto(lua_State* L, int index, Variant* out, bool* held);
