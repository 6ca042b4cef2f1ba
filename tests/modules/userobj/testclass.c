/* A protocol module with classes of its own, for the user-object tests.
 *
 * On zovLoad it publishes one TestObject under the global "testobj".  Every
 * class callback logs its call through zovTestLog (defined by the test
 * executable; absent in other hosts) and can be made to fail, to answer a
 * result of an unknown type, or to raise, through testclass_set_knob.  The
 * exported testclass_* helpers let a test drive the module from outside, the
 * way the module itself uses the host functions.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zovModule.h"

#include "TestLog.h"

enum Callback { CB_HAS_PROPERTY, CB_HAS_METHOD, CB_GET_PROPERTY, CB_SET_PROPERTY, CB_INVOKE_DEFAULT, CB_INVOKE, CB_COUNT };

static const char* const callbackNames[CB_COUNT] = {"hasProperty", "hasMethod",     "getProperty",
                                                    "setProperty", "invokeDefault", "invoke"};

/* What a callback does instead of its normal work. */
enum Knob {
    KNOB_NORMAL = 0,
    KNOB_FAIL = 1,     /* answer 0 */
    KNOB_BAD_TYPE = 2, /* answer 1, the result Variant of type 99 */
    KNOB_RAISE = 3     /* ReportError with raise set */
};

enum { HELD_SLOTS = 8, BAD_VARIANT_TYPE = 99 };

typedef struct TestData {
    int id;
    double x;
    Variant value; /* the "value" property, owned */
} TestData;

static const RuntimeHostFuncs* host;
static int knobs[CB_COUNT];
static int liveData;
static int nextId;
static RuntimeObject* published;
static RuntimeObject* held[HELD_SLOTS];
static RuntimeObject* kept;

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result);
static int32_t Destruct(RuntimeObject* obj);
static int32_t OwnHasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);

/* Class records: the runtime fills null callbacks in place, so none is const. */
enum {
    CLASS_TEST,     /* "TestObject" */
    CLASS_TWIN,     /* another record named "TestObject" */
    CLASS_OTHER,    /* "OtherObject" */
    CLASS_NULL,     /* "NullObject", every callback null */
    CLASS_NULL2,    /* "NullObject2", every callback null */
    CLASS_PARTIAL,  /* "PartialObject", only hasMethod of its own */
    CLASS_NAMELESS, /* no name: CreateLuaObject refuses it */
    CLASS_UNTOUCHED, /* "UntouchedObject", every callback null; only refused */
    CLASS_COUNT
};

#define FULL_CLASS(name) {name, HasProperty, HasMethod, GetProperty, SetProperty, InvokeDefault, Invoke, Destruct}
static RuntimeClass classes[CLASS_COUNT] = {
    FULL_CLASS("TestObject"),
    FULL_CLASS("TestObject"),
    FULL_CLASS("OtherObject"),
    {"NullObject", NULL, NULL, NULL, NULL, NULL, NULL, NULL},
    {"NullObject2", NULL, NULL, NULL, NULL, NULL, NULL, NULL},
    {"PartialObject", NULL, OwnHasMethod, NULL, NULL, NULL, NULL, NULL},
    FULL_CLASS(NULL),
    {"UntouchedObject", NULL, NULL, NULL, NULL, NULL, NULL, NULL},
};

/* Stand-in user data for the classes whose destruct is not ours. */
static int foreignData;

static int IsTestClass(const RuntimeClass* cls) {
    return cls == &classes[CLASS_TEST] || cls == &classes[CLASS_TWIN] || cls == &classes[CLASS_OTHER];
}

static void Log(const char* entry) {
    TestLog(entry);
}

/* A short text for a name Variant: the string itself, "#n" for a number. */
static void DescribeKey(const Variant* v, char* out, size_t size) {
    const char* text = NULL;
    switch (v->type) {
    case VariantString:
        if (host->GetLuaString(v->payload.stringValue, &text) && text) {
            snprintf(out, size, "%s", text);
        } else {
            snprintf(out, size, "(dead string)");
        }
        break;
    case VariantDouble: snprintf(out, size, "#%g", v->payload.doubleValue); break;
    default: snprintf(out, size, "type%d", (int)v->type); break;
    }
}

/* "argCount:type,type" or "0:null" for a null array. */
static void DescribeArgs(const Variant* args, uint32_t argCount, char* out, size_t size) {
    size_t used = (size_t)snprintf(out, size, "%u:", (unsigned)argCount);
    if (args == NULL) {
        snprintf(out + used, size - used, "null");
        return;
    }
    for (uint32_t i = 0; i < argCount && used < size; ++i) {
        used += (size_t)snprintf(out + used, size - used, i ? ",%d" : "%d", (int)args[i].type);
    }
}

/* "<callback> <key>[ <suffix>]"; formatted only when there is a log. */
static void LogKey(const char* callback, const Variant* name, const char* suffix) {
    char entry[200], key[96];
    if (!TestLogAvailable()) return;
    DescribeKey(name, key, sizeof key);
    snprintf(entry, sizeof entry, "%s %s%s%s", callback, key, suffix ? " " : "", suffix ? suffix : "");
    Log(entry);
}

/* "<callback>[ <key>] <argCount>:<types>". */
static void LogCall(const char* callback, const Variant* name, const Variant* args, uint32_t argCount) {
    char entry[200], key[96], described[96];
    if (!TestLogAvailable()) return;
    DescribeArgs(args, argCount, described, sizeof described);
    if (name) {
        DescribeKey(name, key, sizeof key);
        snprintf(entry, sizeof entry, "%s %s %s", callback, key, described);
    } else {
        snprintf(entry, sizeof entry, "%s %s", callback, described);
    }
    Log(entry);
}

static const char* KeyText(const Variant* name) {
    const char* text = NULL;
    if (name->type != VariantString) return NULL;
    if (!host->GetLuaString(name->payload.stringValue, &text)) return NULL;
    return text;
}

static TestData* DataOf(RuntimeObject* obj) {
    void* data = NULL;
    host->GetUserData(obj, &data);
    return (TestData*)data;
}

/* Copies `in` into `out` with a reference of its own. */
static void CopyOwned(Variant* out, const Variant* in) {
    *out = *in;
    if (in->type == VariantString) {
        const char* text = NULL;
        StringId id = NULL;
        host->GetLuaString(in->payload.stringValue, &text);
        host->CreateLuaString(text ? text : "", &id);
        out->payload.stringValue = id;
    } else if (in->type == VariantObject) {
        host->RetainObject(in->payload.objectValue);
    }
}

static void ReleaseOwned(Variant* v) {
    if (v->type == VariantString) host->DeleteLuaString(v->payload.stringValue);
    if (v->type == VariantObject) host->ReleaseObject(v->payload.objectValue);
    v->type = VariantVoid;
}

/* Applies the knob of a callback; answers -1 when the callback goes on. */
static int32_t Knob(enum Callback cb, Variant* result) {
    char message[96];
    switch (knobs[cb]) {
    case KNOB_FAIL: return 0;
    case KNOB_BAD_TYPE:
        if (result) {
            result->type = BAD_VARIANT_TYPE;
            result->payload.int32Value = 0;
        }
        return 1;
    case KNOB_RAISE:
        snprintf(message, sizeof message, "testclass: %s raised", callbackNames[cb]);
        host->ReportError(message, 1);
        return 0; /* only when the raise was turned into a report */
    default: return -1;
    }
}

static RuntimeObject* NewObject(int which, double x) {
    RuntimeObject* obj = NULL;
    if (which < 0 || which >= CLASS_COUNT) return NULL;
    if (!IsTestClass(&classes[which])) {
        host->CreateLuaObject(&foreignData, &classes[which], &obj);
        return obj;
    }
    TestData* data = (TestData*)calloc(1, sizeof(TestData));
    data->id = ++nextId;
    data->x = x;
    data->value.type = VariantVoid;
    host->CreateLuaObject(data, &classes[which], &obj);
    if (obj == NULL) {
        free(data);
        return NULL;
    }
    ++liveData;
    return obj;
}

static const char* const methods[] = {"add", "count", "echo", "fail", "raise", "void",
                                      "null", "self", "get", "keep", "make", NULL};

static int IsMethodName(const char* text) {
    for (int i = 0; text && methods[i]; ++i) {
        if (strcmp(methods[i], text) == 0) return 1;
    }
    return 0;
}

static int IsPropertyName(const char* text) { return text && (strcmp(text, "x") == 0 || strcmp(text, "value") == 0); }

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    LogKey("hasProperty", name, NULL);
    int32_t knob = Knob(CB_HAS_PROPERTY, NULL);
    if (knob >= 0) return knob;
    *has = IsPropertyName(KeyText(name));
    return 1;
}

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    LogKey("hasMethod", name, NULL);
    int32_t knob = Knob(CB_HAS_METHOD, NULL);
    if (knob >= 0) return knob;
    *has = IsMethodName(KeyText(name));
    return 1;
}

static int32_t OwnHasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    (void)obj;
    (void)name;
    Log("partial hasMethod");
    *has = 0;
    return 1;
}

static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    LogKey("getProperty", name, NULL);
    int32_t knob = Knob(CB_GET_PROPERTY, value);
    if (knob >= 0) return knob;
    TestData* data = DataOf(obj);
    const char* text = KeyText(name);
    if (data == NULL || text == NULL) return 0;
    if (strcmp(text, "x") == 0) {
        value->type = VariantDouble;
        value->payload.doubleValue = data->x;
        return 1;
    }
    if (strcmp(text, "value") == 0) {
        CopyOwned(value, &data->value);
        return 1;
    }
    return 0;
}

static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    char type[16];
    snprintf(type, sizeof type, "%d", (int)value->type);
    LogKey("setProperty", name, type);
    int32_t knob = Knob(CB_SET_PROPERTY, NULL);
    if (knob >= 0) return knob;
    TestData* data = DataOf(obj);
    const char* text = KeyText(name);
    if (data == NULL || text == NULL) return 0;
    if (strcmp(text, "x") == 0) {
        if (value->type == VariantDouble) data->x = value->payload.doubleValue;
        else if (value->type == VariantInt32) data->x = value->payload.int32Value;
        else return 0; /* x holds numbers only */
        return 1;
    }
    if (strcmp(text, "value") == 0) {
        Variant copy;
        CopyOwned(&copy, value);
        ReleaseOwned(&data->value);
        data->value = copy;
        return 1;
    }
    return 0;
}

static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    (void)obj;
    LogCall("invokeDefault", NULL, args, argCount);
    int32_t knob = Knob(CB_INVOKE_DEFAULT, result);
    if (knob >= 0) return knob;
    result->type = VariantInt32;
    result->payload.int32Value = (int32_t)argCount;
    return 1;
}

/* The first argument that is not the object itself (colon calls pass it). */
static const Variant* FirstArg(RuntimeObject* obj, const Variant* args, uint32_t argCount) {
    for (uint32_t i = 0; i < argCount; ++i) {
        if (args[i].type == VariantObject && args[i].payload.objectValue == obj) continue;
        return &args[i];
    }
    return NULL;
}

static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result) {
    LogCall("invoke", name, args, argCount);
    int32_t knob = Knob(CB_INVOKE, result);
    if (knob >= 0) return knob;
    TestData* data = DataOf(obj);
    const char* text = KeyText(name);
    const Variant* first = FirstArg(obj, args, argCount);
    if (data == NULL || text == NULL) return 0;
    if (strcmp(text, "add") == 0) {
        for (uint32_t i = 0; i < argCount; ++i) {
            if (args[i].type == VariantDouble) data->x += args[i].payload.doubleValue;
            if (args[i].type == VariantInt32) data->x += args[i].payload.int32Value;
        }
        result->type = VariantDouble;
        result->payload.doubleValue = data->x;
        return 1;
    }
    if (strcmp(text, "count") == 0) {
        result->type = VariantInt32;
        result->payload.int32Value = (int32_t)argCount;
        return 1;
    }
    if (strcmp(text, "echo") == 0) {
        if (argCount > 0) CopyOwned(result, &args[0]);
        return 1; /* no argument: the result stays Void */
    }
    if (strcmp(text, "fail") == 0) return 0;
    if (strcmp(text, "raise") == 0) {
        host->ReportError("testclass: raise called", 1);
        return 0;
    }
    if (strcmp(text, "void") == 0) return 1;
    if (strcmp(text, "null") == 0) {
        result->type = VariantNull;
        return 1;
    }
    if (strcmp(text, "self") == 0) {
        host->RetainObject(obj);
        result->type = VariantObject;
        result->payload.objectValue = obj;
        return 1;
    }
    if (strcmp(text, "get") == 0) {
        int slot = (first && first->type == VariantDouble) ? (int)first->payload.doubleValue : -1;
        if (slot < 0 || slot >= HELD_SLOTS || held[slot] == NULL) {
            result->type = VariantNull;
            return 1;
        }
        host->RetainObject(held[slot]);
        result->type = VariantObject;
        result->payload.objectValue = held[slot];
        return 1;
    }
    if (strcmp(text, "keep") == 0) {
        if (first == NULL || first->type != VariantObject) return 0;
        if (kept) host->ReleaseObject(kept);
        kept = first->payload.objectValue;
        host->RetainObject(kept);
        result->type = VariantBool;
        result->payload.boolValue = 1;
        return 1;
    }
    if (strcmp(text, "make") == 0) {
        double x = (first && first->type == VariantDouble) ? first->payload.doubleValue : 0;
        RuntimeObject* made = NewObject(CLASS_TEST, x);
        if (made == NULL) return 0;
        result->type = VariantObject; /* hands the creator's reference to the caller */
        result->payload.objectValue = made;
        return 1;
    }
    return 0;
}

static int32_t Destruct(RuntimeObject* obj) {
    char entry[64];
    TestData* data = DataOf(obj);
    snprintf(entry, sizeof entry, "destruct %d", data ? data->id : -1);
    Log(entry);
    if (data) {
        ReleaseOwned(&data->value);
        free(data);
        --liveData;
    }
    return 1;
}

static void ReleaseAll(void) {
    for (int i = 0; i < HELD_SLOTS; ++i) {
        if (held[i]) host->ReleaseObject(held[i]);
        held[i] = NULL;
    }
    if (kept) host->ReleaseObject(kept);
    kept = NULL;
    if (published) host->ReleaseObject(published);
    published = NULL;
}

/* ---- helpers for the tests ---- */

ZOV_MODULE_API const RuntimeHostFuncs* testclass_host(void) { return host; }

ZOV_MODULE_API RuntimeClass* testclass_class(int which) {
    return (which >= 0 && which < CLASS_COUNT) ? &classes[which] : NULL;
}

/* A new object with the creator's reference, or null. */
ZOV_MODULE_API RuntimeObject* testclass_new(int which, double x) { return NewObject(which, x); }

ZOV_MODULE_API int32_t testclass_release(RuntimeObject* obj) { return host->ReleaseObject(obj); }

ZOV_MODULE_API RuntimeObject* testclass_published(void) { return published; }

/* Native x of a test object, read through GetUserData. */
ZOV_MODULE_API double testclass_x(RuntimeObject* obj) {
    TestData* data = DataOf(obj);
    return data ? data->x : -1;
}

ZOV_MODULE_API int32_t testclass_id(RuntimeObject* obj) {
    TestData* data = DataOf(obj);
    return data ? data->id : -1;
}

/* Interns the name, calls RegisterGlobalObject, gives the name back. */
ZOV_MODULE_API int32_t testclass_register(const char* name, RuntimeObject* obj) {
    StringId id = NULL;
    host->CreateLuaString(name, &id);
    int32_t result = host->RegisterGlobalObject(id, obj);
    host->DeleteLuaString(id);
    return result;
}

ZOV_MODULE_API int32_t testclass_unregister(const char* name, RuntimeObject* owner) {
    StringId id = NULL;
    host->CreateLuaString(name, &id);
    int32_t result = host->UnregisterGlobalObject(id, owner);
    host->DeleteLuaString(id);
    return result;
}

ZOV_MODULE_API int32_t testclass_set_knob(const char* callback, int32_t mode) {
    for (int i = 0; i < CB_COUNT; ++i) {
        if (strcmp(callbackNames[i], callback) == 0) {
            knobs[i] = mode;
            return 1;
        }
    }
    return 0;
}

/* Keeps a reference of its own in a slot that the "get" method hands out. */
ZOV_MODULE_API void testclass_hold(int32_t slot, RuntimeObject* obj) {
    if (slot < 0 || slot >= HELD_SLOTS) return;
    if (obj) host->RetainObject(obj);
    if (held[slot]) host->ReleaseObject(held[slot]);
    held[slot] = obj;
}

/* The object of the last "keep" call (the module holds one reference). */
ZOV_MODULE_API RuntimeObject* testclass_kept(void) { return kept; }

ZOV_MODULE_API void testclass_release_kept(void) {
    if (kept) host->ReleaseObject(kept);
    kept = NULL;
}

/* Test objects whose data is still allocated. */
ZOV_MODULE_API int32_t testclass_live(void) { return liveData; }

/* ---- the module protocol ---- */

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != NULL;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    memset(knobs, 0, sizeof knobs);
    published = NewObject(CLASS_TEST, 0);
    if (published) testclass_register("testobj", published);
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    ReleaseAll();
    memset(knobs, 0, sizeof knobs);
    return 1;
}
