/* A protocol module for the fuzzers, the soak and the reentry programs.
 *
 * On zovLoad it publishes one FuzzObject under the global "fz".  Its class
 * has properties (x, name, value, self), methods that hand the script's
 * tables and functions to the host functions, a default call, and a knob
 * per callback that makes it fail, answer a Variant of an unknown type,
 * raise, collect garbage or call the script's hook function (reentry).
 * Garbage is collected through zovFuzzCollect, which the host program
 * defines; other hosts (the test program) do not, and nothing is collected.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zovModule.h"

#if defined(_WIN32)
/* On Windows the GC knob and the gc method call this empty stub, so they run without collecting
   anything. */
static void zovFuzzCollect(void) {}
#define HAVE_COLLECT 1
#else
/* A weak symbol has a null address when the host program does not define it, so test HAVE_COLLECT
   before each call. */
extern void zovFuzzCollect(void) __attribute__((weak));
#define HAVE_COLLECT (zovFuzzCollect != 0)
#endif

/* The values index both knobs and callbackNames, so a new callback needs its name at the same
   position there. */
enum Callback { CB_HAS_PROPERTY, CB_HAS_METHOD, CB_GET_PROPERTY, CB_SET_PROPERTY, CB_INVOKE_DEFAULT, CB_INVOKE,
                CB_DESTRUCT, CB_COUNT };

static const char* const callbackNames[CB_COUNT] = {"hasProperty",   "hasMethod", "getProperty", "setProperty",
                                                    "invokeDefault", "invoke",    "destruct"};

/* Scripts pass these as numbers: knob("invoke", 3) makes Invoke raise. KNOB_NORMAL must stay 0,
   because load and unload reset the knobs with memset. */
enum Knob { KNOB_NORMAL, KNOB_FAIL, KNOB_BAD_TYPE, KNOB_RAISE, KNOB_GC, KNOB_REENTER, KNOB_COUNT };

enum { KEEP_SLOTS = 8, MAX_ARGS = 16, BAD_VARIANT_TYPE = 99 };

/* One per FuzzObject, allocated in NewObject and freed in Destruct. The links go both ways so that
   Destruct can unlink an entry without searching the list. */
typedef struct FuzzData {
    double x;
    Variant value; /* the "value" property, owned */
    struct FuzzData* prev;
    struct FuzzData* next;
} FuzzData;

static const RuntimeHostFuncs* host;
static int knobs[CB_COUNT];
static int liveData;
static FuzzData* liveList; /* every object's data, so that unload can break cycles */
/* Holds the creator's reference from zovLoad until ReleaseAll gives it back. */
static RuntimeObject* published;
static Variant kept[KEEP_SLOTS]; /* owned */
static Variant hook;             /* owned: the function knob REENTER calls */
/* A reentryLimit of 0 or less means no limit. The current depth goes up and down with the chain,
   while deepest only grows until limit() or a load resets it. */
static int reentryDepth, reentryLimit, deepest;

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result);
static int32_t Destruct(RuntimeObject* obj);

static RuntimeClass fuzzClass = {"FuzzObject",  HasProperty, HasMethod, GetProperty, SetProperty,
                                 InvokeDefault, Invoke,      Destruct};

/* Call this only on Variants whose reference the module holds, and only once their type is set.
   The type becomes Void afterwards, so a second call on the same Variant does nothing. */
static void ReleaseOwned(Variant* v) {
    if (v->type == VariantString) host->DeleteLuaString(v->payload.stringValue);
    if (v->type == VariantObject) host->ReleaseObject(v->payload.objectValue);
    v->type = VariantVoid;
}

/* Copies `in` into `out` with a reference of its own. */
static void CopyOwned(Variant* out, const Variant* in) {
    *out = *in;
    /* A string gets its own reference by interning its text again, which a later DeleteLuaString
       must balance. */
    if (in->type == VariantString) {
        const char* text = NULL;
        StringId id = NULL;
        host->GetLuaString(in->payload.stringValue, &text);
        host->CreateLuaString(text ? text : "", &id);
        out->payload.stringValue = id;
        /* If no id could be made the copy becomes Null, so ReleaseOwned never sees a String
           without an id. */
        if (id == NULL) out->type = VariantNull;
    } else if (in->type == VariantObject) {
        if (!host->RetainObject(in->payload.objectValue)) out->type = VariantNull;
    } else if (in->type < VariantVoid || in->type > VariantObject) {
        /* A type code outside the known range, such as 99, is kept as Null instead of being
           stored. */
        out->type = VariantNull;
    }
}

/* Answers borrowed text, or NULL when the key is missing, is not a string or cannot be read. Is()
   treats NULL as matching nothing, so callers need no check of their own. */
static const char* KeyText(const Variant* name) {
    const char* text = NULL;
    if (name == NULL || name->type != VariantString) return NULL;
    if (!host->GetLuaString(name->payload.stringValue, &text)) return NULL;
    return text;
}

static int Is(const char* text, const char* what) { return text && strcmp(text, what) == 0; }

/* Stays NULL when the host gives no user data; callers test for that before using it. */
static FuzzData* DataOf(RuntimeObject* obj) {
    void* data = NULL;
    host->GetUserData(obj, &data);
    return (FuzzData*)data;
}

/* The caller receives the creator's reference and must release it or pass it on. The data joins
   the live list only after the host has made the object, so a failure needs just the free. */
static RuntimeObject* NewObject(double x) {
    RuntimeObject* obj = NULL;
    FuzzData* data = (FuzzData*)calloc(1, sizeof(FuzzData));
    if (data == NULL) return NULL;
    data->x = x;
    data->value.type = VariantVoid;
    host->CreateLuaObject(data, &fuzzClass, &obj);
    if (obj == NULL) {
        free(data);
        return NULL;
    }
    /* The new entry becomes the head. Its prev is NULL from calloc, which is how Destruct
       recognises the head. */
    data->next = liveList;
    if (liveList) liveList->prev = data;
    liveList = data;
    ++liveData;
    return obj;
}

static void SetNumber(Variant* v, double x) {
    v->type = VariantDouble;
    v->payload.doubleValue = x;
}

/* Takes no reference: the Variant carries whatever the caller holds. A caller that answers a
   borrowed object must retain it first, as the "self" property does. */
static void SetObject(Variant* v, RuntimeObject* obj) {
    if (obj == NULL) {
        v->type = VariantNull;
        return;
    }
    v->type = VariantObject;
    v->payload.objectValue = obj;
}

/* Calls the hook function with `self`, so that its script can come back
 * through a metamethod; counts how deep the chain went. */
static int32_t Reenter(RuntimeObject* self) {
    Variant arg, result;
    int32_t ok;
    if (hook.type != VariantObject) return 1;
    /* With limit(2), calls at depth 0 and 1 go ahead and one at depth 2 returns here, so deepest
       stops at 2. */
    if (reentryLimit > 0 && reentryDepth >= reentryLimit) return 1;
    ++reentryDepth;
    if (reentryDepth > deepest) deepest = reentryDepth;
    /* The argument is only lent for the call, so it is not retained or released here. */
    SetObject(&arg, self);
    result.type = VariantVoid;
    ok = host->InvokeDefault(hook.payload.objectValue, &arg, 1, &result);
    if (ok) ReleaseOwned(&result);
    --reentryDepth;
    /* A hook that fails does not fail the callback; Knob ignores this answer and lets the callback
       continue. */
    return 1;
}

/* Applies the knob of a callback; answers -1 when the callback goes on. */
static int32_t Knob(enum Callback cb, RuntimeObject* self, Variant* result) {
    char message[96];
    switch (knobs[cb]) {
    case KNOB_FAIL: return 0;
    case KNOB_BAD_TYPE:
        /* HasProperty, HasMethod and SetProperty have no result Variant and pass NULL; for them
           this knob just answers success. */
        if (result) {
            result->type = BAD_VARIANT_TYPE;
            result->payload.int32Value = 0;
        }
        return 1;
    case KNOB_RAISE:
        snprintf(message, sizeof message, "fuzzclass: %s raised", callbackNames[cb]);
        host->ReportError(message, 1);
        return 0;
    /* This knob and KNOB_REENTER do their side effect and then answer -1, so the callback still
       does its normal work, after a collection or a script has run in the middle of it. */
    case KNOB_GC:
        if (HAVE_COLLECT) zovFuzzCollect();
        return -1;
    case KNOB_REENTER:
        Reenter(self);
        return -1;
    default: return -1;
    }
}

static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    const char* text = KeyText(name);
    int32_t knob = Knob(CB_HAS_PROPERTY, obj, NULL);
    if (knob >= 0) return knob;
    *has = Is(text, "x") || Is(text, "name") || Is(text, "value") || Is(text, "self") || Is(text, "depth");
    return 1;
}

/* Must list the same names as the branches of Invoke; the closing NULL ends the loop in HasMethod. */
static const char* const methods[] = {"new",  "echo",  "call", "get",    "set",     "has",   "invoke", "len",
                                      "walk", "all",   "raise", "gc",    "knob",    "keep",  "kept",   "drop",
                                      "hook", "table", "class", "strings", "global", "unglobal", "fail", "limit",
                                      NULL};

static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    const char* text = KeyText(name);
    int32_t knob = Knob(CB_HAS_METHOD, obj, NULL);
    if (knob >= 0) return knob;
    *has = 0;
    /* A key that is not a string has NULL text, so the loop is skipped and the answer stays 0. */
    for (int i = 0; text && methods[i]; ++i) {
        if (strcmp(methods[i], text) == 0) *has = 1;
    }
    return 1;
}

static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    const char* text = KeyText(name);
    FuzzData* data = DataOf(obj);
    int32_t knob = Knob(CB_GET_PROPERTY, obj, value);
    if (knob >= 0) return knob;
    if (data == NULL) return 0;
    if (Is(text, "x")) {
        SetNumber(value, data->x);
    } else if (Is(text, "name")) {
        value->type = VariantString;
        if (!host->CreateLuaString("FuzzObject", &value->payload.stringValue)) value->type = VariantNull;
    } else if (Is(text, "value")) {
        /* The answer carries a reference of its own, so the property keeps the one it holds. */
        CopyOwned(value, &data->value);
    } else if (Is(text, "self")) {
        /* The answered Variant hands a reference to the host, so one is added for it. */
        host->RetainObject(obj);
        SetObject(value, obj);
    } else if (Is(text, "depth")) {
        SetNumber(value, deepest);
    } else {
        return 0;
    }
    return 1;
}

static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    const char* text = KeyText(name);
    FuzzData* data = DataOf(obj);
    int32_t knob = Knob(CB_SET_PROPERTY, obj, NULL);
    if (knob >= 0) return knob;
    if (data == NULL) return 0;
    if (Is(text, "x")) {
        if (value->type == VariantDouble) data->x = value->payload.doubleValue;
        else if (value->type == VariantInt32) data->x = value->payload.int32Value;
        else return 0;
        return 1;
    }
    if (Is(text, "value")) {
        Variant copy;
        /* Copy before releasing: if the new value is the object already stored, releasing it first
           could drop its last reference. */
        CopyOwned(&copy, value);
        ReleaseOwned(&data->value);
        data->value = copy;
        return 1;
    }
    return 0;
}

/* Answers the count just as the host passed it, without taking off a leading self as Invoke does
   through Args. */
static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
    int32_t knob = Knob(CB_INVOKE_DEFAULT, obj, result);
    (void)args;
    if (knob >= 0) return knob;
    result->type = VariantInt32;
    result->payload.int32Value = (int32_t)argCount;
    return 1;
}

/* The arguments after the object itself (colon calls pass it first). */
static const Variant* Args(RuntimeObject* obj, const Variant* args, uint32_t* count) {
    /* For fz:echo(5) the host passes (fz, 5) with a count of 2; this answers a pointer to the 5
       and a count of 1. An explicit first argument that is the object itself is dropped in the
       same way. */
    if (*count > 0 && args[0].type == VariantObject && args[0].payload.objectValue == obj) {
        --*count;
        return args + 1;
    }
    return args;
}

/* The answer is borrowed from the argument array; it is NULL when the argument is missing or not
   an object. */
static RuntimeObject* ObjectArg(const Variant* args, uint32_t count, uint32_t i) {
    return i < count && args[i].type == VariantObject ? args[i].payload.objectValue : NULL;
}

static double NumberArg(const Variant* args, uint32_t count, uint32_t i, double otherwise) {
    if (i >= count) return otherwise;
    if (args[i].type == VariantDouble) return args[i].payload.doubleValue;
    if (args[i].type == VariantInt32) return args[i].payload.int32Value;
    return otherwise;
}

static int SlotArg(const Variant* args, uint32_t count, uint32_t i) {
    double slot = NumberArg(args, count, i, -1);
    /* The fraction is cut off, so 7.9 is slot 7, while 8, negative numbers and NaN give -1. A
       missing argument also gives -1. */
    return slot >= 0 && slot < KEEP_SLOTS ? (int)slot : -1;
}

/* Walks the table with Enumerate; answers the entries seen. */
static double Walk(RuntimeObject* table) {
    Variant key, nextKey, nextValue;
    double seen = 0;
    /* A Null key asks Enumerate for the first entry. */
    key.type = VariantNull;
    /* The bound ends the walk even if the enumeration never reaches a Null key. */
    for (int guard = 0; guard < 10000; ++guard) {
        if (!host->Enumerate(table, &key, &nextKey, &nextValue)) break;
        /* The previous key was needed as input to Enumerate and can be given back only now. */
        ReleaseOwned(&key);
        if (nextKey.type == VariantNull) {
            ReleaseOwned(&nextValue);
            break;
        }
        ++seen;
        ReleaseOwned(&nextValue);
        /* Ownership moves from nextKey to key, so nextKey is not released separately. */
        key = nextKey;
    }
    /* Frees the key still held when Enumerate failed or the bound was reached; after a normal end
       it is already Void. */
    ReleaseOwned(&key);
    return seen;
}

/* EnumerateAll into a small array; answers the entries filled. */
static double WalkAll(RuntimeObject* table, uint32_t want) {
    Variant keys[MAX_ARGS], values[MAX_ARGS];
    uint32_t count = 0;
    double filled = 0;
    if (want > MAX_ARGS) want = MAX_ARGS;
    /* Void marks a slot as unfilled, which the count and ReleaseOwned below both rely on. */
    for (uint32_t i = 0; i < want; ++i) keys[i].type = values[i].type = VariantVoid;
    /* Never asks for more than the table holds: want 4 on a table of 2 entries becomes 2. */
    if (host->GetTableActualLength(table, &count) && count < want) want = count;
    /* -1 tells a failed call from an empty table, which gives 0. */
    if (!host->EnumerateAll(table, want, keys, values)) return -1;
    for (uint32_t i = 0; i < want; ++i) {
        if (keys[i].type != VariantVoid) ++filled;
        ReleaseOwned(&keys[i]);
        ReleaseOwned(&values[i]);
    }
    return filled;
}

/* Interns and deletes the string arguments in one batch each. */
static double Strings(const Variant* args, uint32_t count) {
    const char* texts[MAX_ARGS];
    StringId ids[MAX_ARGS];
    int32_t n = 0;
    /* Arguments past the first 16 are ignored, as the arrays have MAX_ARGS places. */
    for (uint32_t i = 0; i < count && n < MAX_ARGS; ++i) texts[n++] = KeyText(&args[i]);
    host->CreateLuaStrings(texts, n, ids);
    return host->DeleteLuaStrings(ids, n);
}

static int32_t GlobalCall(const Variant* nameArg, RuntimeObject* obj, int add) {
    const char* text = KeyText(nameArg);
    StringId id = NULL;
    int32_t ok;
    if (text == NULL) return 0;
    if (!host->CreateLuaString(text, &id)) return 0;
    ok = add ? host->RegisterGlobalObject(id, obj) : host->UnregisterGlobalObject(id, obj);
    /* The id serves only this one call and is given back whether or not the host accepted the
       object. */
    host->DeleteLuaString(id);
    return ok;
}

static int32_t SetKnob(const Variant* args, uint32_t count) {
    const char* text = count > 0 ? KeyText(&args[0]) : NULL;
    double mode = NumberArg(args, count, 1, 0);
    /* A missing mode counts as 0, which is KNOB_NORMAL, so knob("all") resets all callbacks. The
       range check keeps the cast within the enum. */
    if (mode < 0 || mode >= KNOB_COUNT) return 0;
    for (int i = 0; i < CB_COUNT; ++i) {
        /* An unknown callback name changes nothing, yet SetKnob still answers success. */
        if (Is(text, callbackNames[i]) || Is(text, "all")) knobs[i] = (int)mode;
    }
    return 1;
}

static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                      Variant* result) {
    const char* text = KeyText(name);
    /* The knob comes before the method lookup and so covers "knob" itself: once invoke is set to
       fail, answer a bad type or raise, no script call can reset it, only a load or unload. */
    int32_t knob = Knob(CB_INVOKE, obj, result);
    uint32_t n = argCount;
    const Variant* a;
    RuntimeObject* target;
    int32_t flag = 0;
    if (knob >= 0) return knob;
    a = Args(obj, args, &n);
    target = ObjectArg(a, n, 0);
    if (Is(text, "new")) {
        /* The creator's reference passes to the result. If the object could not be made, the
           result is Null and the call fails. */
        SetObject(result, NewObject(NumberArg(a, n, 0, 0)));
        return result->type == VariantObject;
    }
    if (Is(text, "echo")) {
        if (n > 0) CopyOwned(result, &a[0]);
        return 1;
    }
    if (Is(text, "call")) { /* call(f, ...): f's default call with the rest */
        if (target == NULL) return 0;
        return host->InvokeDefault(target, n > 1 ? a + 1 : NULL, n > 1 ? n - 1 : 0, result);
    }
    if (Is(text, "invoke")) { /* invoke(t, name, ...) */
        if (target == NULL || n < 2) return 0;
        /* For invoke(t, "m", 1, 2), n is 4, so the two arguments from a + 2 on are passed. */
        return host->Invoke(target, &a[1], n > 2 ? a + 2 : NULL, n - 2, result);
    }
    if (Is(text, "get")) {
        if (target == NULL || n < 2) return 0;
        return host->GetProperty(target, &a[1], result);
    }
    if (Is(text, "set")) {
        Variant none;
        none.type = VariantNull;
        if (target == NULL || n < 2) return 0;
        /* set(t, key) without a value hands the host a Null. */
        return host->SetProperty(target, &a[1], n > 2 ? &a[2] : &none);
    }
    if (Is(text, "has")) {
        int32_t method = 0, ok;
        if (target == NULL || n < 2) return 0;
        /* HasMethod is asked only when the HasProperty call itself succeeded; otherwise method
           keeps its 0. */
        ok = host->HasProperty(target, &a[1], &flag) && host->HasMethod(target, &a[1], &method);
        result->type = VariantBool;
        result->payload.boolValue = flag || method;
        return ok;
    }
    if (Is(text, "len")) {
        uint32_t length = 0, actual = 0;
        if (!host->GetTableLength(target, &length)) return 0;
        if (!host->GetTableActualLength(target, &actual)) return 0;
        /* Packs both lengths into one number: length 3 and actual length 5 give 3 + 5/65536. The
           two stay separable while the actual length is below 65536. */
        SetNumber(result, (double)length + (double)actual / 65536.0);
        return 1;
    }
    if (Is(text, "walk")) {
        SetNumber(result, Walk(target));
        return 1;
    }
    if (Is(text, "all")) {
        double want = NumberArg(a, n, 1, 4);
        /* The range is tested before the cast because converting a negative or too large double to
           uint32_t is undefined. Without a number all() asks for 4 entries; one out of range gives
           16. */
        SetNumber(result, WalkAll(target, want >= 0 && want <= MAX_ARGS ? (uint32_t)want : MAX_ARGS));
        return 1;
    }
    if (Is(text, "raise")) {
        const char* message = n > 0 ? KeyText(&a[0]) : NULL;
        host->ReportError(message ? message : "fuzzclass: raise called", 1);
        return 0;
    }
    if (Is(text, "gc")) {
        if (HAVE_COLLECT) zovFuzzCollect();
        return 1;
    }
    if (Is(text, "fail")) return 0;
    if (Is(text, "knob")) return SetKnob(a, n);
    if (Is(text, "limit")) {
        reentryLimit = (int)NumberArg(a, n, 0, 0);
        /* Starts a new measurement. reentryDepth is left alone, since this call may itself run
           inside a chain that still has to count back down. */
        deepest = 0;
        return 1;
    }
    if (Is(text, "keep")) { /* keep(slot, value) */
        int slot = SlotArg(a, n, 0);
        Variant copy;
        if (slot < 0 || n < 2) return 0;
        /* Copied before the old content is released, for the same reason as in SetProperty: both
           may be the same object. */
        CopyOwned(&copy, &a[1]);
        ReleaseOwned(&kept[slot]);
        kept[slot] = copy;
        return 1;
    }
    if (Is(text, "kept")) {
        int slot = SlotArg(a, n, 0);
        if (slot < 0) return 0;
        /* An empty slot answers Void, and the slot keeps its own reference. */
        CopyOwned(result, &kept[slot]);
        return 1;
    }
    if (Is(text, "drop")) {
        int slot = SlotArg(a, n, 0);
        if (slot < 0) return 0;
        /* Leaves the slot Void, so dropping it again has nothing to release. */
        ReleaseOwned(&kept[slot]);
        return 1;
    }
    if (Is(text, "hook")) {
        Variant copy;
        if (n > 0) CopyOwned(&copy, &a[0]);
        else copy.type = VariantVoid;
        /* hook() without an argument clears the hook. Reenter calls only a hook of type Object, so
           any other value switches reentry off as well. */
        ReleaseOwned(&hook);
        hook = copy;
        return 1;
    }
    if (Is(text, "table")) {
        RuntimeObject* table = NULL;
        host->CreateTable(&table);
        SetObject(result, table);
        return table != NULL;
    }
    if (Is(text, "class")) { /* a number made of the answers of the query slots */
        const char* className = NULL;
        void* data = NULL;
        int32_t isUser = 0, isTable = 0, isFunction = 0;
        host->IsUserObject(target, &isUser);
        host->IsTable(target, &isTable);
        host->IsFunction(target, &isFunction);
        host->GetUserData(target, &data);
        host->GetClassName(target, &className);
        /* Each answer has its own bit: a user object with data and a class name gives 1 + 8 + 16 =
           25. */
        SetNumber(result, isUser + 2 * isTable + 4 * isFunction + 8 * (data != NULL) + 16 * (className != NULL));
        return 1;
    }
    if (Is(text, "strings")) {
        SetNumber(result, Strings(a, n));
        return 1;
    }
    /* Without a second argument the object itself is registered; a second argument that is not an
       object is passed on as NULL. */
    if (Is(text, "global")) return n > 0 && GlobalCall(&a[0], n > 1 ? ObjectArg(a, n, 1) : obj, 1);
    if (Is(text, "unglobal")) return n > 0 && GlobalCall(&a[0], n > 1 ? ObjectArg(a, n, 1) : obj, 0);
    return 0;
}

static int32_t Destruct(RuntimeObject* obj) {
    FuzzData* data = DataOf(obj);
    if (data) {
        /* The entry is unlinked before its value is released, because that release may destroy
           other objects, whose own Destruct changes the same list. */
        if (data->prev) data->prev->next = data->next;
        else liveList = data->next;
        if (data->next) data->next->prev = data->prev;
        ReleaseOwned(&data->value);
        free(data);
        --liveData;
    }
    /* Destruct does not go through Knob: only the raise and collect settings act here, after the
       data is gone, and the others have no effect. */
    if (knobs[CB_DESTRUCT] == KNOB_RAISE) host->ReportError("fuzzclass: destruct raised", 1);
    if (knobs[CB_DESTRUCT] == KNOB_GC && HAVE_COLLECT) zovFuzzCollect();
    return 1;
}

/* An object whose value holds itself, or a ring of them, holds references
 * no one else can give back: unload empties every value, one at a time, as
 * each release may destroy objects further down the list. */
static void BreakCycles(void) {
    for (;;) {
        /* Each round starts again from the head, because the last release may have freed the entry
           a saved pointer would refer to. */
        FuzzData* data = liveList;
        Variant value;
        while (data && data->value.type != VariantObject && data->value.type != VariantString) data = data->next;
        if (data == NULL) return;
        value = data->value;
        /* The slot is emptied before the release: that release may destroy this very object, and
           its Destruct would otherwise release the same value a second time. */
        data->value.type = VariantVoid;
        ReleaseOwned(&value);
    }
}

static void ReleaseAll(void) {
    BreakCycles();
    for (int i = 0; i < KEEP_SLOTS; ++i) ReleaseOwned(&kept[i]);
    ReleaseOwned(&hook);
    if (published) host->ReleaseObject(published);
    /* Cleared so that fuzzclass_published answers NULL after the unload. */
    published = NULL;
}

/* ---- helpers for the programs that drive the module from outside ---- */

ZOV_MODULE_API const RuntimeHostFuncs* fuzzclass_host(void) { return host; }
ZOV_MODULE_API RuntimeClass* fuzzclass_class(void) { return &fuzzClass; }
/* A new object with the creator's reference, or null. */
ZOV_MODULE_API RuntimeObject* fuzzclass_new(double x) { return NewObject(x); }
/* Borrowed: no reference is added, so the caller must retain the object to keep it past the
   unload. */
ZOV_MODULE_API RuntimeObject* fuzzclass_published(void) { return published; }
/* FuzzObject data still allocated. */
ZOV_MODULE_API int32_t fuzzclass_live(void) { return liveData; }
/* The deepest reentry chain since the last limit() call. */
ZOV_MODULE_API int32_t fuzzclass_deepest(void) { return deepest; }
/* A copy of keep slot `slot` with a reference of its own. */
ZOV_MODULE_API void fuzzclass_kept(int32_t slot, Variant* out) {
    /* A slot number out of range leaves the answer Void. */
    out->type = VariantVoid;
    if (slot >= 0 && slot < KEEP_SLOTS) CopyOwned(out, &kept[slot]);
}

/* ---- the module protocol ---- */

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != NULL;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    StringId name = NULL;
    /* Statics keep their values when the library stays mapped between loads, so every load sets
       its starting state here. */
    memset(knobs, 0, sizeof knobs);
    reentryDepth = reentryLimit = deepest = 0;
    /* Only the types are set, with no release: the previous unload has already given back what the
       slots held. */
    for (int i = 0; i < KEEP_SLOTS; ++i) kept[i].type = VariantVoid;
    hook.type = VariantVoid;
    published = NewObject(0);
    if (published == NULL) return 0;
    /* If the name cannot be made the load still succeeds; the object then has no global but can be
       reached through fuzzclass_published. */
    if (host->CreateLuaString("fz", &name)) {
        host->RegisterGlobalObject(name, published);
        host->DeleteLuaString(name);
    }
    return 1;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    /* Reset before the releases, so that the destructors they run neither raise nor collect during
       the unload. */
    memset(knobs, 0, sizeof knobs);
    ReleaseAll();
    return 1;
}
