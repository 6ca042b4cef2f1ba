/* The frame of the misbehaving modules of the checked-table tests.  Each
 * publishes one object under the global MISUSE_NAME; a script's call of
 * any method on it runs the module's Misuse() with the method's name, and
 * the method answers Misuse()'s answer.  What the module takes here it
 * gives back at unload, so only the misuse itself is reported. */
#ifndef ZOV_TEST_MISUSE_H
#define ZOV_TEST_MISUSE_H

#include <string.h>

#include "zovModule.h"

static const RuntimeHostFuncs* host;
static RuntimeObject* self;
static StringId globalName;

/* Defined by each module: runs the misuse `what`; answers the method's result. */
static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount);

/* The method's result while Misuse() runs: one that writes it hands its
 * own value out, and the answer is not used. */
static Variant* handOut;

static int32_t MisuseHasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    (void)name;
    *has = 1;
    return 1;
}

static int32_t MisuseHasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    (void)name;
    *has = 0;
    return 1;
}

static int32_t MisuseInvoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                            Variant* result) {
    const char* what = NULL;
    int32_t answer;
    (void)obj;
    if (name->type != VariantString || !host->GetLuaString(name->payload.stringValue, &what)) return 0;
    handOut = result;
    result->type = VariantVoid;
    answer = Misuse(what, args, argCount);
    if (result->type == VariantVoid) {
        result->type = VariantInt32;
        result->payload.int32Value = answer;
    }
    return 1;
}

static int32_t MisuseDestruct(RuntimeObject* obj) {
    (void)obj;
    return 1;
}

static RuntimeClass misuseClass = {MISUSE_CLASS, MisuseHasProperty, MisuseHasMethod, 0, 0, 0, MisuseInvoke,
                                   MisuseDestruct};
static int misuseData;

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return 1;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    if (!host->CreateLuaObject(&misuseData, &misuseClass, &self)) return 0;
    if (!host->CreateLuaString(MISUSE_NAME, &globalName)) return 0;
    return host->RegisterGlobalObject(globalName, self);
}

ZOV_MODULE_API int32_t zovUnload(void) {
    host->UnregisterGlobalObject(globalName, self);
    host->ReleaseObject(self);
    host->DeleteLuaString(globalName);
    return 1;
}

#endif /* ZOV_TEST_MISUSE_H */
