#include "BenchHost.h"

#include <cstdio>

namespace {

lua_State* state = nullptr;
long errors = 0;

}  // namespace

extern "C" {
ZOV_EXPORT lua_State* zovGetScriptContext(void) { return state; }
ZOV_EXPORT void zovDoError(const char* message) {
    if (errors++ == 0) std::fprintf(stderr, "zovDoError: %s\n", message ? message : "(null)");
}
}

lua_State* BenchState() {
    if (state != nullptr) return state;
    state = luaL_newstate();
    luaL_openlibs(state);
    zovModuleInit(ZOV_TEST_MODULE_DIR "/");
    return state;
}

long BenchErrors() { return errors; }
