/* Releases once too often, releases a borrowed argument, releases what it
 * handed out in a result, hands out a borrowed argument, and retains an
 * object from its own destruct. */
#define MISUSE_NAME "badrelease"
#define MISUSE_CLASS "BadRelease"
#include "Misuse.h"

static int32_t RetainsWhileDying(RuntimeObject* obj) { return host->RetainObject(obj); }

static RuntimeClass dyingClass = {"Dying", 0, 0, 0, 0, 0, 0, RetainsWhileDying};
static int dyingData;

static int32_t ReleaseTwice(void) {
    RuntimeObject* table = NULL;
    host->CreateTable(&table);
    host->ReleaseObject(table);
    return host->ReleaseObject(table);
}

/* The same from outside any callback (the test calls it). */
ZOV_MODULE_API int32_t badrelease_twice(void) { return ReleaseTwice(); }

/* Publishes an object and releases it twice, outside any callback: the
 * reference left is the proxy's, not the module's. */
ZOV_MODULE_API int32_t badrelease_published(void) {
    RuntimeObject* obj = NULL;
    StringId name = NULL;
    host->CreateLuaObject(&misuseData, &misuseClass, &obj);
    host->CreateLuaString("published", &name);
    host->RegisterGlobalObject(name, obj);
    host->DeleteLuaString(name);
    host->ReleaseObject(obj);
    return host->ReleaseObject(obj);
}

static RuntimeObject* handedOut;

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    if (strcmp(what, "twice") == 0) return ReleaseTwice();
    if (strcmp(what, "raise") == 0) return host->ReportError("badrelease raised", 1);
    if (strcmp(what, "dying") == 0) {
        RuntimeObject* dying = NULL;
        host->CreateLuaObject(&dyingData, &dyingClass, &dying);
        return host->ReleaseObject(dying);
    }
    /* Its only reference goes out with the result. */
    if (strcmp(what, "handout") == 0) {
        host->CreateLuaObject(&misuseData, &misuseClass, &handedOut);
        handOut->type = VariantObject;
        handOut->payload.objectValue = handedOut;
        return 1;
    }
    if (strcmp(what, "again") == 0) return host->ReleaseObject(handedOut);
    /* The last argument, lent, goes out unretained. */
    if (strcmp(what, "handlent") == 0 && argCount > 0) {
        *handOut = args[argCount - 1];
        return 1;
    }
    /* The last argument: a table the script passed. */
    if (strcmp(what, "borrowed") == 0 && argCount > 0 && args[argCount - 1].type == VariantObject)
        return host->ReleaseObject(args[argCount - 1].payload.objectValue);
    return -1;
}
