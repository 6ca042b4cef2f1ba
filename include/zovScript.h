/* zovScript: the host script library.  Owns the one Lua state that scripts
 * run on and carries the runtime's error messages to the host. */
#ifndef ZOV_SCRIPT_H
#define ZOV_SCRIPT_H

#include "zovModule.h"

#if defined(ZOV_BUILDING_SCRIPT)
#define ZOV_SCRIPT_API ZOV_EXPORT
#else
#define ZOV_SCRIPT_API ZOV_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

/* Receives each message; `context` is what the host passed with the sink. */
typedef void (*zovErrorSink)(const char* message, void* context);

/* The two functions the runtime imports.  A host may define them itself. */
ZOV_SCRIPT_API struct lua_State* zovGetScriptContext(void);
ZOV_SCRIPT_API void zovDoError(const char* message);

/* Opens the state (standard libraries loaded) on first call; later calls
 * return the same state until zovScriptClose. */
ZOV_SCRIPT_API struct lua_State* zovScriptOpen(void);
ZOV_SCRIPT_API void zovScriptClose(void);

/* Null sink: messages go to stderr. */
ZOV_SCRIPT_API void zovScriptSetErrorSink(zovErrorSink sink, void* context);

#ifdef __cplusplus
}
#endif

#endif /* ZOV_SCRIPT_H */
