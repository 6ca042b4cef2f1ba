/* Calls the host after its unload: badlate_call is an export the test (or
 * the badlatz module, during the shutdown) calls when the runtime is done
 * with this module. */
#define MISUSE_NAME "badlate"
#define MISUSE_CLASS "BadLate"
#include "Misuse.h"

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    (void)what;
    (void)args;
    (void)argCount;
    return -1;
}

ZOV_MODULE_API int32_t badlate_call(void) {
    StringId id = NULL;
    if (!host->CreateLuaString("late", &id)) return 0;
    return host->DeleteLuaString(id);
}
