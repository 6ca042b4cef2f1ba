/* A protocol module with one test class.  Every callback logs what it was
 * handed (through the test host's zovTestLog) and answers a result of its own,
 * so a test can tell that dispatch passed arguments and results through
 * unchanged.  Its destruct can also look at the dying object through the host
 * table, to show what still exists while it runs. */
#include <stdarg.h>
#include <stdio.h>

#include "zovModule.h"

#include "TestLog.h"

static const RuntimeHostFuncs* host;
static int destructChecks;

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TestLog(line);
}

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    Log("hasProperty %p %p %p", (void*)obj, (const void*)name, (void*)has);
    if (has) *has = 1;
    return 11;
}

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    Log("hasMethod %p %p %p", (void*)obj, (const void*)name, (void*)has);
    if (has) *has = 1;
    return 12;
}

static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    Log("getProperty %p %p %p", (void*)obj, (const void*)name, (void*)value);
    if (value) {
        value->type = VariantInt32;
        value->payload.int32Value = 42;
    }
    return 13;
}

static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    Log("setProperty %p %p %p", (void*)obj, (const void*)name, (const void*)value);
    return 14;
}

static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    Log("invokeDefault %p %p %u %p", (void*)obj, (const void*)args, (unsigned)argCount, (void*)result);
    return 15;
}

static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result) {
    Log("invoke %p %p %p %u %p", (void*)obj, (const void*)name, (const void*)args, (unsigned)argCount,
        (void*)result);
    return 16;
}

static RuntimeClass probeClass;

static int32_t Destruct(RuntimeObject* obj) {
    Log("destruct refCount=%d class=%s binding=%s", (int)obj->refCount, obj->rtclass == &probeClass ? "probe" : "other",
        obj->binding ? "set" : "null");
    if (destructChecks) {
        int32_t retained = host->RetainObject(obj);
        int32_t released = host->ReleaseObject(obj);
        int32_t isFunction = -1;
        host->IsFunction(obj, &isFunction);
        Log("inside retain=%d release=%d refCount=%d isFunction=%d", (int)retained, (int)released,
            (int)obj->refCount, (int)isFunction);
    }
    return 0;  /* ignored by the runtime */
}

static RuntimeClass probeClass = {
    "ValueProbe", HasProperty, HasMethod, GetProperty, SetProperty, InvokeDefault, Invoke, Destruct,
};

ZOV_MODULE_API RuntimeClass* valueprobe_class(void) { return &probeClass; }
ZOV_MODULE_API void valueprobe_destruct_checks(int on) { destructChecks = on; }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return 1;
}
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) { return 1; }
ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
