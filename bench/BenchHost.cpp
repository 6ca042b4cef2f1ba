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

// Ends the way a host should: modules unloaded while the state is open.
// Made after the runtime's own singletons, so it goes first at exit.
struct Closer {
    ~Closer() {
        zovModuleShutdown();
        lua_close(state);
        state = nullptr;
    }
};

lua_State* BenchState() {
    if (state != nullptr) return state;
    state = luaL_newstate();
    luaL_openlibs(state);
    zovModuleInit(ZOV_TEST_MODULE_DIR "/");
    static Closer closer;
    return state;
}

long BenchErrors() { return errors; }
