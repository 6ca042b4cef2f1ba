/* Publishes its object, then refuses to load: the object stays in Lua, and
 * its class's calls still go through the table the module was handed.  Its
 * method releases a table twice. */
#include <stddef.h>

#include "zovModule.h"

static const RuntimeHostFuncs* host;
static RuntimeObject* self;
static int data;

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    (void)name;
    *has = 1;
    return 1;
}

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    (void)name;
    *has = 0;
    return 1;
}

static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result) {
    RuntimeObject* table = NULL;
    (void)obj;
    (void)name;
    (void)args;
    (void)argCount;
    host->CreateTable(&table);
    host->ReleaseObject(table);
    result->type = VariantInt32;
    result->payload.int32Value = host->ReleaseObject(table);
    return 1;
}

static int32_t Destruct(RuntimeObject* obj) {
    (void)obj;
    return 1;
}

static RuntimeClass loadClass = {"BadLoad", HasProperty, HasMethod, 0, 0, 0, Invoke, Destruct};

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return 1;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    StringId name = NULL;
    host->CreateLuaObject(&data, &loadClass, &self);
    host->CreateLuaString("badload", &name);
    host->RegisterGlobalObject(name, self);
    host->DeleteLuaString(name);
    host->ReleaseObject(self); /* the global's proxy keeps it */
    return 0;
}

ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
