/* Takes what a leak report should find and never gives it back: an object
 * of class Leaky with two references, a string counted twice, a table.  A
 * string given back in time must not show.  The handles stay in statics,
 * so memory checkers see them reachable. */
#include "zovModule.h"

static const RuntimeHostFuncs* host;
static RuntimeClass leakyClass = {"Leaky", 0, 0, 0, 0, 0, 0, 0};
static RuntimeObject* object;
static RuntimeObject* table;
static StringId texts[2];

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return 1;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    StringId tidy = 0;
    host->CreateLuaObject(&leakyClass, &leakyClass, &object);
    host->RetainObject(object);
    host->CreateLuaString("leaked text", &texts[0]);
    host->CreateLuaString("leaked text", &texts[1]);
    host->CreateTable(&table);
    host->CreateLuaString("given back", &tidy);
    host->DeleteLuaString(tidy);
    return object != 0 && table != 0;
}

ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
