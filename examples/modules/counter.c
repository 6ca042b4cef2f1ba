/* A protocol module: it never calls Lua itself, only the host functions. */
#include <stdio.h>

#include "zovModule.h"

static const RuntimeHostFuncs* host;

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != NULL;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    printf("counter: loaded, host table at %p\n", (const void*)host);
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    printf("counter: unloaded\n");
    return 1;
}
