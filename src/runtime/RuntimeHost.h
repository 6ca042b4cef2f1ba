/*
 * Declares static functions alone, with no object state, so each can serve as a plain function
 * pointer. What they work on comes in as arguments, and values are handed back through pointer
 * parameters beside the int32_t answer.
 */
#pragma once

#include "zovModule.h"

// The object operations behind the dispatch, counting and error slots of
// the host function table.
class RuntimeHost {
public:
    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has);
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value);
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value);
    // `args` may be null only when `argCount` is 0; `result` must not be null.
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result);
    static int32_t GetClassName(RuntimeObject* obj, const char** name);
    static int32_t RetainObject(RuntimeObject* obj);
    static int32_t ReleaseObject(RuntimeObject* obj);
    static int32_t ReportError(const char* message, int32_t raise);
};
