/* Built by the C compiler of the target: the record layouts as a module
 * sees them, every host function slot at its place.  Compiling it is the
 * check; loading it shows the module is usable. */
#include "zovModule.h"

/* Offsets are counted in pointer widths, so one list serves both 32-bit and 64-bit targets: slot
   14 must sit at byte 56 with 4-byte pointers and at 112 with 8-byte ones. The stringised name
   puts the failing slot into the compile error. */
#define SLOT(name, k) ZOV_STATIC_ASSERT(offsetof(RuntimeHostFuncs, name) == (k) * sizeof(void*), #name " slot")

SLOT(HasProperty, 0);
SLOT(HasMethod, 1);
SLOT(GetProperty, 2);
SLOT(SetProperty, 3);
SLOT(InvokeDefault, 4);
SLOT(Invoke, 5);
SLOT(IsUserObject, 6);
SLOT(GetUserData, 7);
SLOT(GetClassName, 8);
SLOT(CreateLuaObject, 9);
SLOT(RetainObject, 10);
SLOT(ReleaseObject, 11);
SLOT(RegisterGlobalObject, 12);
SLOT(UnregisterGlobalObject, 13);
SLOT(ReportError, 14);
SLOT(CreateTable, 15);
SLOT(IsTable, 16);
SLOT(GetTableLength, 17);
SLOT(GetTableActualLength, 18);
SLOT(Enumerate, 19);
SLOT(EnumerateAll, 20);
SLOT(IsFunction, 21);
SLOT(CreateLuaString, 22);
SLOT(CreateLuaStrings, 23);
SLOT(GetLuaString, 24);
SLOT(DeleteLuaString, 25);
/* Inserting, removing or widening a slot shifts those after it, so their checks fail too. */
SLOT(DeleteLuaStrings, 26);

ZOV_STATIC_ASSERT(offsetof(RuntimeClass, className) == 0, "className first");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, hasProperty) == 1 * sizeof(void*), "hasProperty");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, hasMethod) == 2 * sizeof(void*), "hasMethod");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, getProperty) == 3 * sizeof(void*), "getProperty");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, setProperty) == 4 * sizeof(void*), "setProperty");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, invokeDefault) == 5 * sizeof(void*), "invokeDefault");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, invoke) == 6 * sizeof(void*), "invoke");
ZOV_STATIC_ASSERT(offsetof(RuntimeClass, destruct) == 7 * sizeof(void*), "destruct");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Slots 0 to 26 make 27 pointers, 27 * 4 = 108. The total also catches a slot appended after the
   last one, which no offset check would notice. */
ZOV_STATIC_ASSERT(sizeof(RuntimeHostFuncs) == 108, "108 bytes of slots");
ZOV_STATIC_ASSERT(sizeof(RuntimeClass) == 32, "RuntimeClass is 32 bytes");
ZOV_STATIC_ASSERT(sizeof(RuntimeObject) == 12, "RuntimeObject is 12 bytes");
#else
/* The same 27 slots at 8 bytes each. */
ZOV_STATIC_ASSERT(sizeof(RuntimeHostFuncs) == 216, "216 bytes of slots");
ZOV_STATIC_ASSERT(sizeof(RuntimeClass) == 64, "RuntimeClass is 64 bytes");
ZOV_STATIC_ASSERT(sizeof(RuntimeObject) == 24, "RuntimeObject is 24 bytes");
#endif
/* Holds for both pointer widths, hence outside the conditional. Callbacks index arguments as a
   Variant array, so both sides must agree on the 16-byte stride. */
ZOV_STATIC_ASSERT(sizeof(Variant) == 16 && ZOV_ALIGNOF(Variant) == 8, "Variant is 16 bytes aligned to 8");
ZOV_STATIC_ASSERT(offsetof(Variant, payload) == 8, "payload at 8");

/* Only tests the pointer and does not keep it, since nothing here calls the host. */
ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) { return funcs != NULL; }
ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}
ZOV_MODULE_API int32_t zovLoad(void) { return 1; }
ZOV_MODULE_API int32_t zovUnload(void) { return 1; }
