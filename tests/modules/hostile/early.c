/* A protocol module whose zovLoad uses the host functions at once, as a
 * module loaded by the host before the runtime has a Lua state would. */
#include <stddef.h>

#include "zovModule.h"

static const RuntimeHostFuncs* host;
static int32_t answers;

/* The sum of what the host functions answered during zovLoad. */
ZOV_MODULE_API int32_t early_answers(void) { return answers; }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != NULL;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    static const char* texts[2] = {"one", "two"};
    StringId ids[2] = {NULL, NULL};
    StringId id = NULL;
    RuntimeObject* table = NULL;
    answers = host->CreateLuaStrings(texts, 2, ids);
    answers += host->CreateLuaString("three", &id);
    answers += host->CreateTable(&table);
    answers += host->DeleteLuaStrings(ids, 2);
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
