#include "runtime/RuntimeHost.h"

#include <cassert>
#include <cinttypes>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/HostSlots.h"
#include "runtime/LuaObj.h"

namespace {

RuntimeHostFuncs FillRecord() {
    RuntimeHostFuncs funcs{};
    funcs.HasProperty = RuntimeHost::HasProperty;
    funcs.HasMethod = RuntimeHost::HasMethod;
    funcs.GetProperty = RuntimeHost::GetProperty;
    funcs.SetProperty = RuntimeHost::SetProperty;
    funcs.InvokeDefault = RuntimeHost::InvokeDefault;
    funcs.Invoke = RuntimeHost::Invoke;
    funcs.IsUserObject = slots::IsUserObject;
    funcs.GetUserData = slots::GetUserData;
    funcs.GetClassName = RuntimeHost::GetClassName;
    funcs.CreateLuaObject = slots::CreateLuaObject;
    funcs.RetainObject = RuntimeHost::RetainObject;
    funcs.ReleaseObject = RuntimeHost::ReleaseObject;
    funcs.RegisterGlobalObject = slots::RegisterGlobalObject;
    funcs.UnregisterGlobalObject = slots::UnregisterGlobalObject;
    funcs.ReportError = RuntimeHost::ReportError;
    funcs.CreateTable = slots::CreateTable;
    funcs.IsTable = slots::IsTable;
    funcs.GetTableLength = slots::GetTableLength;
    funcs.GetTableActualLength = slots::GetTableActualLength;
    funcs.Enumerate = slots::Enumerate;
    funcs.EnumerateAll = slots::EnumerateAll;
    funcs.IsFunction = slots::IsFunction;
    funcs.CreateLuaString = slots::CreateLuaString;
    funcs.CreateLuaStrings = slots::CreateLuaStrings;
    funcs.GetLuaString = slots::GetLuaString;
    funcs.DeleteLuaString = slots::DeleteLuaString;
    funcs.DeleteLuaStrings = slots::DeleteLuaStrings;
    return funcs;
}

}  // namespace

const RuntimeHostFuncs* RuntimeHost::Instance() {
    static const RuntimeHostFuncs record = FillRecord();
    return &record;
}

int32_t RuntimeHost::ReportError(const char* message, int32_t raise) {
    if (message == nullptr) message = "(null message)";
    ErrorReporter::Instance()->Raise(message, raise != 0);
    return 1;
}

namespace {

// Calls module code; in debug builds checks that it left the Lua stack as it
// was.  Trivial locals only: the callback may raise.
template <typename Callback, typename... Args>
int32_t CallClass(Callback callback, Args... args) {
    lua_State* L = ScriptState();
    int top = L ? lua_gettop(L) : 0;
    int32_t result = callback(args...);
    assert(L == nullptr || lua_gettop(L) == top);
    (void)top;
    return result;
}

bool CanDispatch(const RuntimeObject* obj) { return obj && obj->rtclass && obj->binding; }

int32_t Refuse(const char* message) {
    ErrorReporter::Instance()->Report(message);
    return 0;
}

// Null argument arrays are accepted only with a count of 0.
bool ArgsValid(const Variant* args, uint32_t argCount) { return argCount == 0 || args != nullptr; }

}  // namespace

int32_t RuntimeHost::HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!CanDispatch(obj) || !name || !has) return Refuse("RuntimeHost.HasProperty:arguments exist nullptr.");
    return CallClass(obj->rtclass->hasProperty, obj, name, has);
}

int32_t RuntimeHost::HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!CanDispatch(obj) || !name || !has) return Refuse("RuntimeHost.HasMethod:arguments exist nullptr.");
    return CallClass(obj->rtclass->hasMethod, obj, name, has);
}

int32_t RuntimeHost::GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    if (!CanDispatch(obj) || !name || !value) return Refuse("RuntimeHost.GetProperty:arguments exist nullptr.");
    return CallClass(obj->rtclass->getProperty, obj, name, value);
}

int32_t RuntimeHost::SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    if (!CanDispatch(obj) || !name || !value) return Refuse("RuntimeHost.SetProperty:arguments exist nullptr.");
    return CallClass(obj->rtclass->setProperty, obj, name, value);
}

int32_t RuntimeHost::InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    if (!CanDispatch(obj) || !ArgsValid(args, argCount) || !result)
        return Refuse("RuntimeHost.InvokeDefault:arguments exist nullptr.");
    return CallClass(obj->rtclass->invokeDefault, obj, args, argCount, result);
}

int32_t RuntimeHost::Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                            Variant* result) {
    if (!CanDispatch(obj) || !name || !ArgsValid(args, argCount) || !result)
        return Refuse("RuntimeHost.Invoke:arguments exist nullptr.");
    return CallClass(obj->rtclass->invoke, obj, name, args, argCount, result);
}

int32_t RuntimeHost::GetClassName(RuntimeObject* obj, const char** name) {
    if (!obj || !obj->rtclass || !name) return Refuse("RuntimeHost.GetClassName:arguments exist nullptr.");
    if (obj->rtclass->className == nullptr) return Refuse("RuntimeHost.GetClassName:class name is null.");
    *name = obj->rtclass->className;
    return 1;
}

int32_t RuntimeHost::RetainObject(RuntimeObject* obj) {
    if (obj == nullptr || obj->refCount <= 0) {
        ReportFormat("RuntimeHost.RetainObject:retain object failed:0x%" PRIxPTR, ClassAddress(obj));
        return 0;
    }
    ++obj->refCount;
    return 1;
}

int32_t RuntimeHost::ReleaseObject(RuntimeObject* obj) {
    if (obj == nullptr || obj->refCount <= 0) {
        ReportFormat("RuntimeHost.ReleaseObject:release object failed:0x%" PRIxPTR, ClassAddress(obj));
        return 0;
    }
    if (--obj->refCount > 0) return 1;
    // Destroyed in this order: the class sees its object whole one last time.
    CallClass(obj->rtclass->destruct, obj);
    delete obj->binding;
    delete obj;
    return 1;
}
