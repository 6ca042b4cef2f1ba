/* A protocol module that logs every call it receives as "<name>:<export>".
 * One source, built under several names; compile definitions make the
 * variants: OMIT_<export> leaves an export out, <EXPORT>_ANSWER sets what an
 * entry point answers, WITH_LUAOPEN adds luaopen_<name>, RAISE_IN_LOAD makes
 * zovLoad ask the host for a raise. */
#include "zovModule.h"

#define QUOTE(x) #x
#define EXPAND_QUOTE(x) QUOTE(x)
#define MODULE EXPAND_QUOTE(MODULE_NAME)

#ifndef REGISTER_HOST_ANSWER
#define REGISTER_HOST_ANSWER 1
#endif
#ifndef LOAD_ANSWER
#define LOAD_ANSWER 1
#endif
#ifndef UNLOAD_ANSWER
#define UNLOAD_ANSWER 1
#endif

/* Defined by the test executable; absent under other hosts. */
#include "TestLog.h"

static const RuntimeHostFuncs* host;

static void Log(const char* entry) {
    TestLog(entry);
}

/* The record this module was handed, for the tests to compare. */
ZOV_MODULE_API const RuntimeHostFuncs* recorder_host(void) { return host; }

#ifndef OMIT_REGISTER_HOST
ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    Log(MODULE ":zovRegisterHostFuncs");
    host = funcs;
    return REGISTER_HOST_ANSWER;
}
#endif

#ifndef OMIT_REGISTER_MODULE
ZOV_MODULE_API void zovRegisterModuleFuncs(void) { Log(MODULE ":zovRegisterModuleFuncs"); }
#endif

#ifndef OMIT_LOAD
ZOV_MODULE_API int32_t zovLoad(void) {
    Log(MODULE ":zovLoad");
#ifdef RAISE_IN_LOAD
    host->ReportError(MODULE ": refused to load", 1);
    Log(MODULE ":zovLoad went on after the raise");
#endif
    return LOAD_ANSWER;
}
#endif

#ifndef OMIT_UNLOAD
ZOV_MODULE_API int32_t zovUnload(void) {
    Log(MODULE ":zovUnload");
    return UNLOAD_ANSWER;
}
#endif

#ifdef WITH_LUAOPEN
struct lua_State;
#define OPEN_NAME(name) luaopen_##name
#define OPEN(name) OPEN_NAME(name)
ZOV_MODULE_API int OPEN(MODULE_NAME)(struct lua_State* L) {
    (void)L;
    Log(MODULE ":luaopen");
    return 0;
}
#endif
