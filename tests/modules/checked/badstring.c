/* Uses a StringId after its last DeleteLuaString (before and after a fresh
 * text is made), and one never made; deletes a text it was lent, and hands
 * one out in its result. */
#define MISUSE_NAME "badstring"
#define MISUSE_CLASS "BadString"
#include "Misuse.h"

static StringId dropped;

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    StringId id = NULL;
    const char* text = NULL;
    static int forged;
    if (strcmp(what, "lent") == 0 && argCount > 0 && args[argCount - 1].type == VariantString)
        return host->DeleteLuaString(args[argCount - 1].payload.stringValue);
    if (strcmp(what, "handlent") == 0 && argCount > 0 && args[argCount - 1].type == VariantString) {
        *handOut = args[argCount - 1];
        return 1;
    }
    if (strcmp(what, "deleted") == 0) {
        host->CreateLuaString("short-lived", &id);
        host->DeleteLuaString(id);
        return host->GetLuaString(id, &text);
    }
    /* Its cell is freed once the call is over; fresh texts come after. */
    if (strcmp(what, "drop") == 0) {
        host->CreateLuaString("short-lived", &dropped);
        return host->DeleteLuaString(dropped);
    }
    if (strcmp(what, "stale") == 0) {
        StringId fresh = NULL;
        int32_t ok;
        host->CreateLuaString("made after", &fresh);
        ok = host->GetLuaString(dropped, &text);
        host->DeleteLuaString(fresh);
        return ok;
    }
    if (strcmp(what, "forged") == 0) return host->GetLuaString((StringId)&forged, &text);
    return -1;
}
