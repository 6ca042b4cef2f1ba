/* Uses a StringId after its last DeleteLuaString, and one never made. */
#define MISUSE_NAME "badstring"
#define MISUSE_CLASS "BadString"
#include "Misuse.h"

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    StringId id = NULL;
    const char* text = NULL;
    /* Only the address matters: a non-null pointer that no CreateLuaString call returned. */
    static int forged;
    (void)args;
    (void)argCount;
    if (strcmp(what, "deleted") == 0) {
        host->CreateLuaString("short-lived", &id);
        /* This gives back the one reference taken above; the id keeps its old pointer value for
           the next call. */
        host->DeleteLuaString(id);
        return host->GetLuaString(id, &text);
    }
    if (strcmp(what, "forged") == 0) return host->GetLuaString((StringId)&forged, &text);
    return -1;
}
