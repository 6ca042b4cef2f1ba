/* A protocol module: it never calls Lua itself, only the host functions.
 * It publishes one native object of its class "Counter" as the global
 * `counter`:
 *   counter.value          read and write the count
 *   counter:add(n)         add n (or 1), answer the new count; counter.add(n) too
 *   counter:reset()        back to 0
 *   counter()              calling the object answers the count
 */
#include <stdio.h>
#include <string.h>

#include "zovModule.h"

typedef struct Counter {
    double value;
} Counter;

static const RuntimeHostFuncs* host;
static RuntimeObject* counterObject;
static StringId globalName;
static Counter state;

/* The text of a String Variant, or NULL. */
static const char* NameOf(const Variant* name) {
    const char* text = NULL;
    if (name->type != VARIANT_STRING || !host->GetLuaString(name->payload.stringValue, &text)) return NULL;
    return text;
}

static int IsName(const Variant* name, const char* wanted) {
    const char* text = NameOf(name);
    return text != NULL && strcmp(text, wanted) == 0;
}

static Counter* CounterOf(RuntimeObject* obj) {
    void* data = NULL;
    host->GetUserData(obj, &data);
    return (Counter*)data;
}

static void SetNumber(Variant* v, double number) {
    v->type = VARIANT_DOUBLE;
    v->payload.doubleValue = number;
}

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    *has = IsName(name, "value");
    return 1;
}

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    *has = IsName(name, "add") || IsName(name, "reset");
    return 1;
}

static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    (void)name;
    SetNumber(value, CounterOf(obj)->value);
    return 1;
}

static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    (void)name;
    if (value->type == VARIANT_DOUBLE) {
        CounterOf(obj)->value = value->payload.doubleValue;
        return 1;
    }
    host->ReportError("Counter.value takes a number", 0);
    return 0;
}

static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    (void)args;
    (void)argCount;
    SetNumber(result, CounterOf(obj)->value);
    return 1;
}

/* Both call syntaxes: with ':' the object itself comes first. */
static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result) {
    Counter* counter = CounterOf(obj);
    uint32_t first = (argCount > 0 && args[0].type == VARIANT_OBJECT && args[0].payload.objectValue == obj) ? 1 : 0;
    if (IsName(name, "reset")) {
        counter->value = 0;
    } else {
        double step = 1;
        if (argCount > first) {
            if (args[first].type != VARIANT_DOUBLE) return 0;
            step = args[first].payload.doubleValue;
        }
        counter->value += step;
    }
    SetNumber(result, counter->value);
    return 1;
}

static int32_t Destruct(RuntimeObject* obj) {
    (void)obj;
    printf("counter: object destroyed\n");
    return 1;
}

static RuntimeClass counterClass = {"Counter", HasProperty, HasMethod, GetProperty, SetProperty,
                                    InvokeDefault, Invoke, Destruct};

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != NULL;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    state.value = 0;
    host->CreateLuaObject(&state, &counterClass, &counterObject);
    if (counterObject == NULL || !host->CreateLuaString("counter", &globalName)) return 0;
    if (!host->RegisterGlobalObject(globalName, counterObject)) return 0;
    printf("counter: loaded, published the global 'counter'\n");
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    host->UnregisterGlobalObject(globalName, counterObject);
    host->DeleteLuaString(globalName);
    host->ReleaseObject(counterObject); /* the script's proxy may keep it a while */
    counterObject = NULL;
    printf("counter: unloaded\n");
    return 1;
}
