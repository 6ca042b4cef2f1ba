#include "runtime/ObjectLife.h"

#include <cinttypes>

#include "host/ErrorReporter.h"
#include "runtime/LiveObjects.h"
#include "runtime/LuaObj.h"
#include "runtime/ModuleCall.h"

bool RetainObject(RuntimeObject* obj) {
    if (obj == nullptr || obj->refCount <= 0) {
        ReportFormat("RuntimeHost.RetainObject:retain object failed:0x%" PRIxPTR, ClassAddress(obj));
        return false;
    }
    ++obj->refCount;
    return true;
}

bool ReleaseObject(lua_State* L, RuntimeObject* obj) {
    if (obj == nullptr || obj->refCount <= 0) {
        ReportFormat("RuntimeHost.ReleaseObject:release object failed:0x%" PRIxPTR, ClassAddress(obj));
        return false;
    }
    if (--obj->refCount > 0) return true;
    // Destroyed in this order: the class sees its object whole one last time.
    if (obj->rtclass && obj->rtclass->destruct) {
        bool ran = false;
        auto destruct = [obj, &ran] {
            ran = true;
            return obj->rtclass->destruct(obj);
        };
        int32_t ignored = 0;
        ModuleSite site{obj->rtclass->className, "destruct"};
        CallModule(L, site, destruct, &ignored, false);
        // No memory for the protected call itself: destruct runs anyway, with
        // a raise it asks for turned into a report.  Nothing else would tell
        // the module that its object is gone.
        if (!ran) CallModule(nullptr, site, destruct, &ignored, false);
    }
    if (obj->binding) obj->binding->Release(L);
    if (obj->binding && obj->binding->OutlivedByLuaValues()) {
        live_objects::Remove(obj);  // dead: its count stays 0, and no quarantine frees it under a proxy
        return true;
    }
    FreeObjectRecord(obj);
    return true;
}

void FreeObjectRecord(RuntimeObject* obj) {
    DestroyBinding(obj->binding);
    if (!live_objects::Retire(obj)) FreeRuntimeObject(obj);
}
