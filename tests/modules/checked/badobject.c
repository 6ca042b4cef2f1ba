/* Passes object pointers that are not live: released to zero, never made
 * by the runtime, and kept from an earlier Lua state. */
#define MISUSE_NAME "badobject"
#define MISUSE_CLASS "BadObject"
#include "Misuse.h"

static RuntimeObject* kept; /* survives the state while the library stays mapped */

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    RuntimeObject* table = NULL;
    RuntimeObject forged = {0, 0, 1};
    int32_t is = 0;
    (void)args;
    (void)argCount;
    if (strcmp(what, "released") == 0) {
        host->CreateTable(&table);
        host->ReleaseObject(table);
        return host->IsTable(table, &is);
    }
    if (strcmp(what, "forged") == 0) return host->IsTable(&forged, &is);
    if (strcmp(what, "keep") == 0) return host->CreateTable(&kept);
    if (strcmp(what, "kept") == 0) return host->IsTable(kept, &is);
    return -1;
}
