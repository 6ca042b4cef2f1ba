/* Hands SetProperty Variants a slot cannot take: an unknown type code, a
 * String with a null id, an Object with a null pointer. */
#define MISUSE_NAME "badvariant"
#define MISUSE_CLASS "BadVariant"
#include "Misuse.h"

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    RuntimeObject* table = NULL;
    Variant key, value;
    int32_t ok;
    (void)args;
    (void)argCount;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    key.type = VariantInt32;
    key.payload.int32Value = 1;
    value.type = VariantBool;
    if (strcmp(what, "code") == 0) value.type = 99;
    else if (strcmp(what, "string") == 0) value.type = VariantString;
    else if (strcmp(what, "object") == 0) value.type = VariantObject;
    else return -1;
    host->CreateTable(&table);
    ok = host->SetProperty(table, &key, &value);
    host->ReleaseObject(table);
    return ok;
}
