/* zovModule: the native module protocol.
 *
 * A host drives the runtime through the three exports below.  A protocol
 * module exports zovRegisterHostFuncs, zovRegisterModuleFuncs, zovLoad and
 * zovUnload, receives the RuntimeHostFuncs record and works with Lua values
 * only through it.  Usable from C and C++; every record layout is pinned by
 * static assertions so modules built by another compiler agree with us.
 */
#ifndef ZOV_MODULE_H
#define ZOV_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "zovVersion.h"

#if defined(_WIN32)
#define ZOV_EXPORT __declspec(dllexport)
#define ZOV_IMPORT __declspec(dllimport)
#else
#define ZOV_EXPORT __attribute__((visibility("default")))
#define ZOV_IMPORT
#endif

#if defined(ZOV_BUILDING_RUNTIME)
#define ZOV_RUNTIME_API ZOV_EXPORT
#else
#define ZOV_RUNTIME_API ZOV_IMPORT
#endif

/* Marks the protocol exports (or luaopen_<name>) of a module library; in
 * C++ it gives them C linkage too, so that the loader finds them by name. */
#ifdef __cplusplus
#define ZOV_MODULE_API extern "C" ZOV_EXPORT
#else
#define ZOV_MODULE_API ZOV_EXPORT
#endif

#if defined(_MSC_VER)
#define ZOV_ALIGN8 __declspec(align(8))
#else
#define ZOV_ALIGN8 __attribute__((aligned(8)))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimeClass RuntimeClass;
typedef struct RuntimeObject RuntimeObject;
typedef struct Variant Variant;
struct LuaObj; /* the runtime's own binding; opaque to modules */

/* Handle of an interned string; opaque, pointer-sized, never null when live. */
typedef struct StringIdCell* StringId;

/* Variant type codes (the `type` field of a Variant).  Named Variant*
 * rather than VARIANT_*, which <windows.h> already uses. */
typedef enum VariantType {
    VariantVoid = 0,   /* no value (e.g. past the top of the stack) */
    VariantNull = 1,   /* Lua nil */
    VariantBool = 2,   /* payload.boolValue: 0 false, else true */
    VariantInt32 = 3,  /* payload.int32Value */
    VariantDouble = 4, /* payload.doubleValue */
    VariantString = 5, /* payload.stringValue: one counted StringId */
    VariantObject = 6  /* payload.objectValue: one counted RuntimeObject */
} VariantType;

/* 16 bytes on every target: type at offset 0, payload at offset 8. */
struct Variant {
    int32_t type;
    union ZOV_ALIGN8 {
        int32_t boolValue;
        int32_t int32Value;
        double doubleValue;
        StringId stringValue;
        RuntimeObject* objectValue;
        unsigned char bytes[8];
    } payload;
};

/* Class callbacks: 0 is failure, any other value success. */
typedef int32_t (*RuntimeHasPropertyFunc)(RuntimeObject* obj, const Variant* name, int32_t* has);
typedef int32_t (*RuntimeHasMethodFunc)(RuntimeObject* obj, const Variant* name, int32_t* has);
typedef int32_t (*RuntimeGetPropertyFunc)(RuntimeObject* obj, const Variant* name, Variant* value);
typedef int32_t (*RuntimeSetPropertyFunc)(RuntimeObject* obj, const Variant* name, const Variant* value);
typedef int32_t (*RuntimeInvokeDefaultFunc)(RuntimeObject* obj, const Variant* args, uint32_t argCount,
                                            Variant* result);
typedef int32_t (*RuntimeInvokeFunc)(RuntimeObject* obj, const Variant* name, const Variant* args,
                                     uint32_t argCount, Variant* result);
typedef int32_t (*RuntimeDestructFunc)(RuntimeObject* obj);

struct RuntimeClass {
    const char* className;
    RuntimeHasPropertyFunc hasProperty;
    RuntimeHasMethodFunc hasMethod;
    RuntimeGetPropertyFunc getProperty;
    RuntimeSetPropertyFunc setProperty;
    RuntimeInvokeDefaultFunc invokeDefault;
    RuntimeInvokeFunc invoke;
    RuntimeDestructFunc destruct;
};

/* Allocated and freed by the runtime only; modules hold pointers. */
struct RuntimeObject {
    RuntimeClass* rtclass;
    struct LuaObj* binding;
    int32_t refCount;
};

/* The 27 host functions, in slot order. */
typedef struct RuntimeHostFuncs {
    /* 0 */ int32_t (*HasProperty)(RuntimeObject* obj, const Variant* name, int32_t* has);
    /* 1 */ int32_t (*HasMethod)(RuntimeObject* obj, const Variant* name, int32_t* has);
    /* 2 */ int32_t (*GetProperty)(RuntimeObject* obj, const Variant* name, Variant* value);
    /* 3 */ int32_t (*SetProperty)(RuntimeObject* obj, const Variant* name, const Variant* value);
    /* 4 */ int32_t (*InvokeDefault)(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result);
    /* 5 */ int32_t (*Invoke)(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                              Variant* result);
    /* 6 */ int32_t (*IsUserObject)(RuntimeObject* obj, int32_t* isUser);
    /* 7 */ int32_t (*GetUserData)(RuntimeObject* obj, void** userData);
    /* 8 */ int32_t (*GetClassName)(RuntimeObject* obj, const char** name);
    /* 9 */ int32_t (*CreateLuaObject)(void* userData, RuntimeClass* cls, RuntimeObject** obj);
    /* 10 */ int32_t (*RetainObject)(RuntimeObject* obj);
    /* 11 */ int32_t (*ReleaseObject)(RuntimeObject* obj);
    /* 12 */ int32_t (*RegisterGlobalObject)(StringId name, RuntimeObject* obj);
    /* 13 */ int32_t (*UnregisterGlobalObject)(StringId name, RuntimeObject* owner);
    /* 14 */ int32_t (*ReportError)(const char* message, int32_t raise);
    /* 15 */ int32_t (*CreateTable)(RuntimeObject** table);
    /* 16 */ int32_t (*IsTable)(RuntimeObject* obj, int32_t* isTable);
    /* 17 */ int32_t (*GetTableLength)(RuntimeObject* obj, uint32_t* length);
    /* 18 */ int32_t (*GetTableActualLength)(RuntimeObject* obj, uint32_t* count);
    /* 19 */ int32_t (*Enumerate)(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue);
    /* 20 */ int32_t (*EnumerateAll)(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values);
    /* 21 */ int32_t (*IsFunction)(RuntimeObject* obj, int32_t* isFunction);
    /* 22 */ int32_t (*CreateLuaString)(const char* text, StringId* id);
    /* 23 */ int32_t (*CreateLuaStrings)(const char** texts, int32_t count, StringId* ids);
    /* 24 */ int32_t (*GetLuaString)(StringId id, const char** text);
    /* 25 */ int32_t (*DeleteLuaString)(StringId id);
    /* 26 */ int32_t (*DeleteLuaStrings)(const StringId* ids, int32_t count);
} RuntimeHostFuncs;

#define ZOV_HOST_FUNC_COUNT 27

/* Exports of a protocol module library. */
typedef int32_t (*zovRegisterHostFuncsFunc)(const RuntimeHostFuncs* funcs);
typedef void (*zovRegisterModuleFuncsFunc)(void); /* required export; never called */
typedef int32_t (*zovLoadFunc)(void);
typedef int32_t (*zovUnloadFunc)(void);

/* Exports of the runtime library, for the host. */
ZOV_RUNTIME_API int32_t zovModuleInit(const char* dir);
ZOV_RUNTIME_API int32_t zovModuleRequire(const char* path);
ZOV_RUNTIME_API int32_t zovModuleShutdown(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: pointer-sized fields follow the target's pointer width. */
#ifdef __cplusplus
#define ZOV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define ZOV_ALIGNOF(type) alignof(type)
#else
#define ZOV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define ZOV_ALIGNOF(type) _Alignof(type)
#endif

ZOV_STATIC_ASSERT(sizeof(Variant) == 16, "Variant is 16 bytes");
ZOV_STATIC_ASSERT(offsetof(Variant, type) == 0, "Variant.type at 0");
ZOV_STATIC_ASSERT(offsetof(Variant, payload) == 8, "Variant.payload at 8");
ZOV_STATIC_ASSERT(sizeof(StringId) == sizeof(void*), "StringId is pointer-sized");
ZOV_STATIC_ASSERT(sizeof(RuntimeClass) == 8 * sizeof(void*), "RuntimeClass is 8 pointers");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, destruct) == 7 * sizeof(void*), "RuntimeClass.destruct is last");
ZOV_STATIC_ASSERT(offsetof(RuntimeObject, rtclass) == 0, "RuntimeObject.rtclass at 0");
ZOV_STATIC_ASSERT(offsetof(RuntimeObject, binding) == sizeof(void*), "RuntimeObject.binding second");
ZOV_STATIC_ASSERT(offsetof(RuntimeObject, refCount) == 2 * sizeof(void*), "RuntimeObject.refCount third");
ZOV_STATIC_ASSERT(sizeof(RuntimeObject) == (sizeof(void*) == 4 ? 12 : 24), "RuntimeObject is 12 or 24 bytes");
ZOV_STATIC_ASSERT(sizeof(RuntimeHostFuncs) == ZOV_HOST_FUNC_COUNT * sizeof(void*), "27 host function slots");
ZOV_STATIC_ASSERT(offsetof(RuntimeHostFuncs, CreateLuaObject) == 9 * sizeof(void*), "CreateLuaObject is slot 9");
ZOV_STATIC_ASSERT(offsetof(RuntimeHostFuncs, DeleteLuaStrings) == 26 * sizeof(void*), "DeleteLuaStrings is slot 26");
ZOV_STATIC_ASSERT(ZOV_ALIGNOF(Variant) == 8, "Variant is aligned to 8");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit hosts (Windows): the figures every module compiler must agree on. */
ZOV_STATIC_ASSERT(sizeof(RuntimeHostFuncs) == 108, "RuntimeHostFuncs is 108 bytes");
ZOV_STATIC_ASSERT(sizeof(RuntimeClass) == 32, "RuntimeClass is 32 bytes");
ZOV_STATIC_ASSERT(sizeof(RuntimeObject) == 12, "RuntimeObject is 12 bytes");
ZOV_STATIC_ASSERT(offsetof(RuntimeObject, refCount) == 8, "RuntimeObject.refCount at 8");
#endif

#endif /* ZOV_MODULE_H */
