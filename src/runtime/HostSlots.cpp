/*
 * Answers a group of host calls with a refusal: every function passes its own name to one helper,
 * which reports it and gives 0. No argument is read or written, and no Lua state is touched, so
 * the calls share no state and need no order.
 */
#include "runtime/HostSlots.h"

#include "host/ErrorReporter.h"
#include "runtime/RuntimeHost.h"

// Slots whose components are not built yet answer that they are unavailable.
namespace {
// The name fills the %s, so CreateTable reports "RuntimeHost.CreateTable:not available yet." and
// its caller gets 0. Functions of the slots namespace and members of RuntimeHost are reported with
// the same prefix.
int32_t Unavailable(const char* slot) {
    ReportFormat("RuntimeHost.%s:not available yet.", slot);
    return 0;
}
}  // namespace

namespace slots {

// Out parameters keep whatever the caller put in them, here and below, so a result may be read
// only if it was set before the call.
int32_t IsUserObject(RuntimeObject*, int32_t*) { return Unavailable("IsUserObject"); }
int32_t GetUserData(RuntimeObject*, void**) { return Unavailable("GetUserData"); }
int32_t CreateLuaObject(void*, RuntimeClass*, RuntimeObject**) { return Unavailable("CreateLuaObject"); }
int32_t RegisterGlobalObject(StringId, RuntimeObject*) { return Unavailable("RegisterGlobalObject"); }
int32_t UnregisterGlobalObject(StringId, RuntimeObject*) { return Unavailable("UnregisterGlobalObject"); }
int32_t CreateTable(RuntimeObject**) { return Unavailable("CreateTable"); }
int32_t IsTable(RuntimeObject*, int32_t*) { return Unavailable("IsTable"); }
int32_t GetTableLength(RuntimeObject*, uint32_t*) { return Unavailable("GetTableLength"); }
int32_t GetTableActualLength(RuntimeObject*, uint32_t*) { return Unavailable("GetTableActualLength"); }
int32_t Enumerate(RuntimeObject*, const Variant*, Variant*, Variant*) { return Unavailable("Enumerate"); }
int32_t EnumerateAll(RuntimeObject*, uint32_t, Variant*, Variant*) { return Unavailable("EnumerateAll"); }
int32_t IsFunction(RuntimeObject*, int32_t*) { return Unavailable("IsFunction"); }
// No StringId is written, so there is nothing to hand to DeleteLuaString afterwards.
int32_t CreateLuaString(const char*, StringId*) { return Unavailable("CreateLuaString"); }
int32_t CreateLuaStrings(const char**, int32_t, StringId*) { return Unavailable("CreateLuaStrings"); }
int32_t GetLuaString(StringId, const char**) { return Unavailable("GetLuaString"); }
int32_t DeleteLuaString(StringId) { return Unavailable("DeleteLuaString"); }
int32_t DeleteLuaStrings(const StringId*, int32_t) { return Unavailable("DeleteLuaStrings"); }

}  // namespace slots

int32_t RuntimeHost::HasProperty(RuntimeObject*, const Variant*, int32_t*) { return Unavailable("HasProperty"); }
int32_t RuntimeHost::HasMethod(RuntimeObject*, const Variant*, int32_t*) { return Unavailable("HasMethod"); }
int32_t RuntimeHost::GetProperty(RuntimeObject*, const Variant*, Variant*) { return Unavailable("GetProperty"); }
int32_t RuntimeHost::SetProperty(RuntimeObject*, const Variant*, const Variant*) { return Unavailable("SetProperty"); }
int32_t RuntimeHost::InvokeDefault(RuntimeObject*, const Variant*, uint32_t, Variant*) {
    return Unavailable("InvokeDefault");
}
int32_t RuntimeHost::Invoke(RuntimeObject*, const Variant*, const Variant*, uint32_t, Variant*) {
    return Unavailable("Invoke");
}
int32_t RuntimeHost::GetClassName(RuntimeObject*, const char**) { return Unavailable("GetClassName"); }
// The object's refCount stays as it was in both of these members. They are separate from the free
// RetainObject and ReleaseObject that CallClass uses to keep an object alive.
int32_t RuntimeHost::RetainObject(RuntimeObject*) { return Unavailable("RetainObject"); }
int32_t RuntimeHost::ReleaseObject(RuntimeObject*) { return Unavailable("ReleaseObject"); }
