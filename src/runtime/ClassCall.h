#pragma once

#include "runtime/ModuleCall.h"
#include "runtime/ObjectLife.h"
#include "zovModule.h"

// Calls one class callback of `obj` through the module edge, with the
// object kept alive for the whole call: the callback may call back into a
// script that finalises the object's proxy by hand.  Answers the callback's
// answer, or 0 when it raised or failed (`*outcome` tells which).
template <typename F>
int32_t CallClass(lua_State* L, RuntimeObject* obj, const char* callback, F f, bool keepError,
                  ModuleOutcome* outcome = nullptr) {
    bool kept = RetainObject(obj);
    int32_t result = 0;
    ModuleOutcome how = CallModule(L, ModuleSite{obj->rtclass->className, callback}, f, &result, keepError);
    if (how != ModuleOutcome::Done) result = 0;
    if (outcome) *outcome = how;
    if (kept) ReleaseObject(L, obj);
    return result;
}
