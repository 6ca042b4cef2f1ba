/* sum: a protocol module that publishes one callable object, `sum`. */
#include "zovModule.h"

static const RuntimeHostFuncs* host;
static RuntimeObject* sum;
static StringId name;

/* sum(...): args[0] is the object itself, the script's arguments follow. */
static int32_t Add(RuntimeObject* self, const Variant* args, uint32_t count, Variant* result) {
    (void)self;
    double total = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (args[i].type != VariantDouble) return 0; /* a Lua error in the script */
        total += args[i].payload.doubleValue;
    }
    result->type = VariantDouble;
    result->payload.doubleValue = total;
    return 1;
}
static int32_t Destruct(RuntimeObject* self) { (void)self; return 1; }
static RuntimeClass sumClass = {"Sum", NULL, NULL, NULL, NULL, Add, NULL, Destruct};

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) { host = funcs; return 1; }
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) {
    host->CreateLuaString("sum", &name);
    host->CreateLuaObject(&sumClass, &sumClass, &sum); /* user data: any non-null pointer */
    return sum != NULL && host->RegisterGlobalObject(name, sum);
}
ZOV_MODULE_API int32_t zovUnload(void) {
    host->UnregisterGlobalObject(name, sum);
    host->ReleaseObject(sum);
    host->DeleteLuaString(name);
    return 1;
}
