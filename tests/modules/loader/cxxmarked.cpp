// A protocol module written in C++ whose exports carry the marker alone,
// with no extern "C" block of their own.
#include "zovModule.h"

namespace {
const RuntimeHostFuncs* host = nullptr;
int loads = 0;
}  // namespace

ZOV_MODULE_API int32_t cxxmarked_loads(void) { return loads; }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return host != nullptr;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    ++loads;
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
