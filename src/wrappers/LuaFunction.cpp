#include "wrappers/LuaFunction.h"

#include <new>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/ClassCall.h"
#include "runtime/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/StackGuard.h"
#include "wrappers/LuaCall.h"

namespace {

int InvokeStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    call->obj->binding->PushObj(L);  // ... value
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        ReportFormat("LuaFunction.InvokeDefault:call a '%s'.", luaL_typename(L, -1));
        call->failed = true;
        return 0;
    }
    CallWithVariants(L, "LuaFunction.InvokeDefault", call);
    return 0;
}

// The whole call as one protected step: any wrapper, any arguments.
int32_t FallBack(lua_State* L, RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    StackGuard guard(L);
    WrapperCall call = NewWrapperCall(obj);
    call.args = args;
    call.argCount = argCount;
    if (!RunWrapperStep(L, InvokeStep, &call)) return 0;
    *result = call.first;
    return 1;
}

}  // namespace

namespace {

// The class record, and the fields it was marked with (see Class()).
RuntimeClass functionClass;
RuntimeClass markedFunctionClass;

}  // namespace

RuntimeClass* LuaFunction::Class() {
    // Made on first use inside a protected step: it must not allocate.
    static bool marked = [] {
        functionClass = ClassFromDefault();
        functionClass.invokeDefault = LuaFunction::InvokeDefault;
        functionClass.destruct = LuaFunction::Destruct;
        MarkOwnClass(&functionClass);
        // Left zero, it matches no record: the direct road is for a marked class only.
        if (IsOwnClass(&functionClass)) markedFunctionClass = functionClass;
        return true;
    }();
    (void)marked;
    return &functionClass;
}

void LuaFunction::PushObj(lua_State* L) {
    if (ref != kNoRef && !RefIsCurrent(L)) {
        LuaObj::PushObj(L);  // reports the state that is gone, pushes nil
        return;
    }
    if (ref == kNoRef) ErrorReporter::Instance()->Report("LuaFunction.PushObj:push a nil object.");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... function|nil
}

void LuaFunction::GetStackObject(lua_State* L, int32_t index) {
    if (ref != kNoRef) {
        ReleaseRegistryRef(L);
        ErrorReporter::Instance()->Report(
            "LuaFunction.GetStackObject:init function object which has been initialized.");
    }
    if (lua_type(L, index) != LUA_TFUNCTION) {
        ErrorReporter::Instance()->Report("LuaFunction.GetStackObject:expect function but not.");
        return;
    }
    lua_pushvalue(L, index);                // ... function
    Adopt(luaL_ref(L, LUA_REGISTRYINDEX));  // ...
}

RuntimeObject* LuaFunction::CreateRuntimeObject(lua_State* L, int32_t index) {
    return NewWrapper(L, index, Class(), []() -> LuaObj* { return new (std::nothrow) LuaFunction(); });
}

bool LuaFunction::IsFunction(lua_State* L, RuntimeObject* obj) {
    if (obj == nullptr || obj->binding == nullptr) {
        ErrorReporter::Instance()->Report("LuaFunction.IsFunction:arguments exists nullptr");
        return false;
    }
    return PushedType(L, obj) == LUA_TFUNCTION;
}

int32_t LuaFunction::InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    if (obj == nullptr || obj->binding == nullptr || (argCount != 0 && args == nullptr) || result == nullptr) {
        ErrorReporter::Instance()->Report("LuaFunction.InvokeDefault:arguments exists nullptr");
        return 0;
    }
    lua_State* L = ScriptState();
    StackGuard guard(L);
    // A wrapper of ours whose arguments push without allocating: the call is
    // lua_pcall on the function itself, with no step around it.
    // (A few arguments only, so the room below cannot overflow.)
    if (obj->rtclass == Class() && PushWithoutAllocation(args, argCount) &&
        lua_checkstack(L, static_cast<int>(argCount) + kCallRoom)) {
        if (!obj->binding->PushIfCurrent(L)) return FallBack(L, obj, args, argCount, result);  // ... function
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            ReportFormat("LuaFunction.InvokeDefault:call a '%s'.", luaL_typename(L, -1));
            return 0;
        }
        return ProtectedCallWithVariants(L, args, argCount, result) ? 1 : 0;
    }
    return FallBack(L, obj, args, argCount, result);
}

int32_t LuaFunction::InvokeDirect(ScriptContext* script, RuntimeObject* obj, const Variant* args, uint32_t argCount,
                                  Variant* result) {
    // What the dispatch would refuse or report, a record a module wrote
    // over (its calls take the module edge), a dead count: the ordinary road.
    if (obj == nullptr || obj->rtclass != &functionClass || obj->binding == nullptr || obj->refCount <= 0 ||
        (argCount != 0 && args == nullptr) || result == nullptr ||
        !SameClassRecord(&functionClass, markedFunctionClass) || !PushWithoutAllocation(args, argCount))
        return kNotDirect;
    lua_State* L = script->GetState();
    if (!lua_checkstack(L, static_cast<int>(argCount) + kCallRoom)) return kNotDirect;
    if (!obj->binding->PushIfCurrent(L, script->Generation())) return kNotDirect;  // ... function
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);  // ...
        return kNotDirect;
    }
    // Nothing reads obj from here on: the function may release it.
    return ProtectedCallWithVariants(script, L, args, argCount, result) ? 1 : 0;  // ...
}

int32_t LuaFunction::Destruct(RuntimeObject*) { return 1; }
