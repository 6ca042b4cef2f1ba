// The host script library: one Lua state and the runtime's message sink.
#include "zovScript.h"

#include <cstdio>

#include <lua.hpp>

#include "FailureReason.h"

namespace {

lua_State* state = nullptr;
zovErrorSink sink = nullptr;
void* sinkContext = nullptr;

void Deliver(const char* message) {
    if (sink != nullptr) {
        sink(message, sinkContext);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
}

}  // namespace

extern "C" {

ZOV_EXPORT lua_State* zovGetScriptContext(void) { return state; }

ZOV_EXPORT void zovDoError(const char* message) {
    // Taken before anything else can touch the system's last error.
    const char* reason = TakeFailureReason();
    Deliver(message != nullptr ? message : "(null message)");
    if (reason != nullptr) Deliver(reason);
}

ZOV_EXPORT lua_State* zovScriptOpen(void) {
    if (state == nullptr) {
        state = luaL_newstate();
        if (state != nullptr) luaL_openlibs(state);
    }
    return state;
}

ZOV_EXPORT void zovScriptClose(void) {
    if (state != nullptr) lua_close(state);
    state = nullptr;
}

ZOV_EXPORT void zovScriptSetErrorSink(zovErrorSink newSink, void* context) {
    sink = newSink;
    sinkContext = context;
}

}  // extern "C"
