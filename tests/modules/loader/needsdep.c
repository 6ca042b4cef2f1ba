/* A protocol module that imports from a library the system cannot find:
 * mapping it fails although the file itself is there. */
#include "zovModule.h"

int absentdep_answer(void);

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) { return funcs != NULL; }
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) { return absentdep_answer(); }
ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
