/* Counts and arrays that do not agree: a negative CreateLuaStrings count,
 * Invoke with an argument count and no array. */
#define MISUSE_NAME "badcount"
#define MISUSE_CLASS "BadCount"
#include "Misuse.h"

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    RuntimeObject* table = NULL;
    Variant result;
    const char* texts[1] = {"unused"};
    StringId ids[1] = {NULL};
    int32_t ok = -1;
    (void)args;
    (void)argCount;
    if (strcmp(what, "strings") == 0) return host->CreateLuaStrings(texts, -1, ids);
    host->CreateTable(&table);
    if (strcmp(what, "invoke") == 0) {
        Variant name;
        memset(&name, 0, sizeof name);
        name.type = VariantInt32;
        ok = host->Invoke(table, &name, NULL, 2, &result);
    }
    host->ReleaseObject(table);
    return ok;
}
