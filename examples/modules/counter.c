/* A protocol module: it never calls Lua itself, only the host functions.
 * It publishes one native object of its class "Counter" as the global
 * `counter`:
 *   counter.value          read and write the count
 *   counter:add(n)         add n (or 1), answer the new count; counter.add(n) too
 *   counter:reset()        back to 0
 *   counter()              calling the object answers the count
 */
#include <stdio.h>

#include "zovModule.h"

typedef struct Counter {
    double value;
} Counter;

static const RuntimeHostFuncs* host;
static RuntimeObject* counterObject;
static Counter state;

/* The names the module answers to, interned once: a live text has exactly
 * one StringId, so comparing ids is comparing names. */
enum { NAME_COUNTER, NAME_VALUE, NAME_ADD, NAME_RESET, NAME_COUNT };
static const char* nameTexts[NAME_COUNT] = {"counter", "value", "add", "reset"};
static StringId names[NAME_COUNT];

static int IsName(const Variant* name, int wanted) {
    return name->type == VariantString && name->payload.stringValue == names[wanted];
}

static Counter* CounterOf(RuntimeObject* obj) {
    void* data = NULL;
    host->GetUserData(obj, &data);
    return (Counter*)data;
}

static void SetNumber(Variant* v, double number) {
    v->type = VariantDouble;
    v->payload.doubleValue = number;
}

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    *has = IsName(name, NAME_VALUE);
    return 1;
}

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    *has = IsName(name, NAME_ADD) || IsName(name, NAME_RESET);
    return 1;
}

static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    (void)name;
    SetNumber(value, CounterOf(obj)->value);
    return 1;
}

static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    (void)name;
    if (value->type == VariantDouble) {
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
    uint32_t first = (argCount > 0 && args[0].type == VariantObject && args[0].payload.objectValue == obj) ? 1 : 0;
    if (IsName(name, NAME_RESET)) {
        counter->value = 0;
    } else {
        double step = 1;
        if (argCount > first) {
            if (args[first].type != VariantDouble) return 0;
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

/* Gives back what zovLoad made; also the way out of a failed load, so that
 * nothing is left behind when the host or a script tries again. */
static void ReleaseAll(void) {
    if (counterObject) host->ReleaseObject(counterObject); /* the script's proxy may keep it a while */
    counterObject = NULL;
    host->DeleteLuaStrings(names, NAME_COUNT);
    for (int i = 0; i < NAME_COUNT; ++i) names[i] = NULL;
}

ZOV_MODULE_API int32_t zovLoad(void) {
    state.value = 0;
    if (!host->CreateLuaStrings(nameTexts, NAME_COUNT, names)) return 0;
    host->CreateLuaObject(&state, &counterClass, &counterObject);
    if (counterObject == NULL || !host->RegisterGlobalObject(names[NAME_COUNTER], counterObject)) {
        ReleaseAll();
        return 0;
    }
    printf("counter: loaded, published the global 'counter'\n");
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    host->UnregisterGlobalObject(names[NAME_COUNTER], counterObject);
    ReleaseAll();
    printf("counter: unloaded\n");
    return 1;
}
