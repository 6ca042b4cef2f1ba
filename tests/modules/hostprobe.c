/* Keeps the host table it is handed, so tests can call the slots exactly as
 * a module does. */
#include "zovModule.h"

static const RuntimeHostFuncs* host;

ZOV_MODULE_API const RuntimeHostFuncs* hostprobe_funcs(void) { return host; }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return 1;
}
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) { return 1; }
ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
