/* A host that embeds the runtime with zovScript: one Lua state, modules from
 * one directory, messages collected by a sink of its own.
 *   host MODULE_DIR [MODULE_PATH] */
#include <stdio.h>

#include <lauxlib.h>

#include "zovScript.h"

static void ShowMessage(const char* message, void* context) {
    fprintf(stderr, "%s: %s\n", (const char*)context, message);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    lua_State* L = zovScriptOpen();             /* the state exists first */
    zovScriptSetErrorSink(ShowMessage, "host");
    zovModuleInit(argv[1]);                     /* require now loads from argv[1] */
    if (argc > 2 && !zovModuleRequire(argv[2])) /* a path, used as it is */
        return 1;
    int failed = luaL_dostring(L, "print(require 'sum' and sum(1, 2, 3))");
    if (failed) fprintf(stderr, "%s\n", lua_tostring(L, -1));
    zovModuleShutdown();                        /* zovUnload runs; the state is still open */
    zovScriptClose();
    return failed;
}
