/* Unloads after badlate (module names unload in byte order) and calls the
 * function it was given from its own zovUnload. */
#include <stddef.h>

#include "zovModule.h"

typedef int32_t (*LateCall)(void);
static LateCall late;

ZOV_MODULE_API void badlatz_set(LateCall call) { late = call; }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) { return funcs != NULL; }
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) { return 1; }

ZOV_MODULE_API int32_t zovUnload(void) {
    if (late) late();
    late = NULL;
    return 1;
}
