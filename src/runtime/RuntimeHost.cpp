#include "runtime/RuntimeHost.h"

#include <cinttypes>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/ClassCall.h"
#include "runtime/LuaObj.h"
#include "runtime/ObjectLife.h"

// Any non-zero `raise` counts as true. A null message is swapped for a fixed text first, so Raise
// is handed a string in either case.
int32_t RuntimeHost::ReportError(const char* message, int32_t raise) {
    if (message == nullptr) message = "(null message)";
    ErrorReporter::Instance()->Raise(message, raise != 0);
    return 1;
}

namespace {

// The order matters: a null obj ends the test before its fields are read. An object without a
// binding is refused too, although the callbacks are reached through rtclass alone.
bool CanDispatch(const RuntimeObject* obj) { return obj && obj->rtclass && obj->binding; }

// Null argument arrays are accepted only with a count of 0.
bool ArgsValid(const Variant* args, uint32_t argCount) { return argCount == 0 || args != nullptr; }

// A module's callback answered `ok` with its result: the caller holds it
// now.  The class record outlives the object, which the call may have freed.
int32_t HandedOut(const RuntimeClass* cls, int32_t ok, const Variant* result) {
    if (ok && !IsOwnClass(cls)) TookClassResult(cls, result);
    return ok;
}

}  // namespace

int32_t RuntimeHost::HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!CanDispatch(obj) || !name || !has) return Refuse("RuntimeHost.HasProperty:arguments exist nullptr.");
    return CallClass(
        ScriptState(), obj, "hasProperty", [&] { return obj->rtclass->hasProperty(obj, name, has); }, false);
}

int32_t RuntimeHost::HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!CanDispatch(obj) || !name || !has) return Refuse("RuntimeHost.HasMethod:arguments exist nullptr.");
    return CallClass(ScriptState(), obj, "hasMethod", [&] { return obj->rtclass->hasMethod(obj, name, has); }, false);
}

int32_t RuntimeHost::GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    if (!CanDispatch(obj) || !name || !value) return Refuse("RuntimeHost.GetProperty:arguments exist nullptr.");
    const RuntimeClass* cls = obj->rtclass;
    int32_t ok = CallClass(
        ScriptState(), obj, "getProperty", [&] { return obj->rtclass->getProperty(obj, name, value); }, false);
    return HandedOut(cls, ok, value);
}

int32_t RuntimeHost::SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    if (!CanDispatch(obj) || !name || !value) return Refuse("RuntimeHost.SetProperty:arguments exist nullptr.");
    return CallClass(
        ScriptState(), obj, "setProperty", [&] { return obj->rtclass->setProperty(obj, name, value); }, false);
}

int32_t RuntimeHost::InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    if (!CanDispatch(obj) || !ArgsValid(args, argCount) || !result)
        return Refuse("RuntimeHost.InvokeDefault:arguments exist nullptr.");
    const RuntimeClass* cls = obj->rtclass;
    int32_t ok = CallClass(
        ScriptState(), obj, "invokeDefault", [&] { return obj->rtclass->invokeDefault(obj, args, argCount, result); },
        false);
    return HandedOut(cls, ok, result);
}

int32_t RuntimeHost::Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                            Variant* result) {
    if (!CanDispatch(obj) || !name || !ArgsValid(args, argCount) || !result)
        return Refuse("RuntimeHost.Invoke:arguments exist nullptr.");
    const RuntimeClass* cls = obj->rtclass;
    int32_t ok = CallClass(
        ScriptState(), obj, "invoke", [&] { return obj->rtclass->invoke(obj, name, args, argCount, result); }, false);
    return HandedOut(cls, ok, result);
}

// Read straight from the class record: no callback runs, so neither a binding nor a Lua state is
// needed. The caller gets the class's own pointer, not a copy, and must not free it.
int32_t RuntimeHost::GetClassName(RuntimeObject* obj, const char** name) {
    if (!obj || !obj->rtclass || !name) return Refuse("RuntimeHost.GetClassName:arguments exist nullptr.");
    if (obj->rtclass->className == nullptr) return Refuse("RuntimeHost.GetClassName:class name is null.");
    *name = obj->rtclass->className;
    return 1;
}

// The leading :: selects the free function; without it this method would call itself without end.
int32_t RuntimeHost::RetainObject(RuntimeObject* obj) { return ::RetainObject(obj) ? 1 : 0; }

// Answers 1 both when the count drops from 2 to 1 and when it drops from 1 to 0 and the object is
// destroyed, so a caller must not use obj after giving up its own reference.
int32_t RuntimeHost::ReleaseObject(RuntimeObject* obj) { return ::ReleaseObject(ScriptState(), obj) ? 1 : 0; }
