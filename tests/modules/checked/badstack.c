/* A method that leaves a value pushed on the Lua stack it does not own. */
#include <lua.h>

#define MISUSE_NAME "badstack"
#define MISUSE_CLASS "BadStack"
#include "Misuse.h"

lua_State* zovGetScriptContext(void); /* the host's */

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    (void)args;
    (void)argCount;
    if (strcmp(what, "push") != 0) return -1;
    lua_pushboolean(zovGetScriptContext(), 1);
    return 1;
}
