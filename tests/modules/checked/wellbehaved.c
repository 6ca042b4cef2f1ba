/* Uses the host functions correctly in ways a checked table must follow
 * without a report: each method answers 1 when every call it made
 * answered as it should, or hands out its result. */
#define MISUSE_NAME "wellbehaved"
#define MISUSE_CLASS "WellBehaved"
#include "Misuse.h"

static Variant Int(int32_t value) {
    Variant v;
    memset(&v, 0, sizeof v);
    v.type = VariantInt32;
    v.payload.int32Value = value;
    return v;
}

/* Arrays larger than the table's length: at most that many pairs are
 * written. */
static int32_t EnumerateIntoLargerArrays(void) {
    RuntimeObject* table = NULL;
    Variant key = Int(1), value, keys[4], values[4];
    StringId text = NULL;
    uint32_t length = 0;
    int32_t ok;
    memset(keys, 0, sizeof keys);
    memset(values, 0, sizeof values);
    if (!host->CreateTable(&table) || !host->CreateLuaString("walked", &text)) return 0;
    value.type = VariantString;
    value.payload.stringValue = text;
    ok = host->SetProperty(table, &key, &value) && host->DeleteLuaString(text);
    ok = ok && host->GetTableActualLength(table, &length) && length == 1;
    ok = ok && host->EnumerateAll(table, 4, keys, values) && values[0].type == VariantString;
    if (ok) ok = host->DeleteLuaString(values[0].payload.stringValue);
    return host->ReleaseObject(table) && ok;
}

/* Asks its own object for itself through the host: the reference its
 * callback hands out is the module's again, and goes back once. */
static int32_t InvokeItself(void) {
    Variant name, result;
    int32_t ok;
    memset(&result, 0, sizeof result);
    name.type = VariantString;
    if (!host->CreateLuaString("self", &name.payload.stringValue)) return 0;
    ok = host->Invoke(self, &name, NULL, 0, &result) && result.type == VariantObject &&
         result.payload.objectValue == self;
    ok = host->DeleteLuaString(name.payload.stringValue) && ok;
    return ok && host->ReleaseObject(self);
}

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    (void)args;
    (void)argCount;
    if (strcmp(what, "enumerate") == 0) return EnumerateIntoLargerArrays();
    if (strcmp(what, "self") == 0) {
        if (!host->RetainObject(self)) return 0;
        handOut->type = VariantObject;
        handOut->payload.objectValue = self;
        return 1;
    }
    if (strcmp(what, "text") == 0) {
        handOut->type = VariantString;
        return host->CreateLuaString("handed out", &handOut->payload.stringValue);
    }
    if (strcmp(what, "invokeself") == 0) return InvokeItself();
    return -1;
}
