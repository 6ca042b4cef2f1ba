#pragma once

#include <cstring>

#include "runtime/ModuleCall.h"
#include "runtime/ObjectLife.h"
#include "zovModule.h"

// The runtime's own classes (the wrappers of Lua values): their callbacks
// are no module code, report instead of raising and never throw, so they
// need no module edge.  A record counts as ours only while it holds what it
// was marked with: its fields are writable by modules.
void MarkOwnClass(const RuntimeClass* cls);
bool IsOwnClass(const RuntimeClass* cls);

// Whether `cls` holds all eight fields of `marked`.  The record is eight
// pointers with no padding, so the bytes compare as the fields do.
inline bool SameClassRecord(const RuntimeClass* cls, const RuntimeClass& marked) {
    return std::memcmp(cls, &marked, sizeof(RuntimeClass)) == 0;
}

// Calls one class callback of `obj` through the module edge, with the
// object kept alive for the whole call: the callback may call back into a
// script that finalises the object's proxy by hand.  Answers the callback's
// answer, or 0 when it raised or failed (`*outcome` tells which).
template <typename F>
int32_t CallClass(lua_State* L, RuntimeObject* obj, const char* callback, F f, bool keepError,
                  ModuleOutcome* outcome = nullptr) {
    bool kept = RetainObject(obj);
    if (IsOwnClass(obj->rtclass)) {
        int32_t answer = f();
        if (outcome) *outcome = ModuleOutcome::Done;
        if (kept) ReleaseObject(L, obj);
        return answer;
    }
    int32_t result = 0;
    ModuleOutcome how = CallModule(L, ModuleSite{obj->rtclass->className, callback}, f, &result, keepError);
    if (how != ModuleOutcome::Done) result = 0;
    if (outcome) *outcome = how;
    if (kept) ReleaseObject(L, obj);
    return result;
}
