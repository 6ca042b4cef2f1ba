/*
 * Declares the functions that HostTable.cpp wraps in its edges and stores in the host function
 * table. Each edge deduces its parameters from the function given to it, so a signature changed
 * here must still match the field of RuntimeHostFuncs it is assigned to.
 */
#pragma once

#include "zovModule.h"

// The slots of the host function table that belong to the value, table,
// function, string and user-object components.
namespace slots {

int32_t IsUserObject(RuntimeObject* obj, int32_t* isUser);
int32_t GetUserData(RuntimeObject* obj, void** userData);
int32_t CreateLuaObject(void* userData, RuntimeClass* cls, RuntimeObject** obj);
int32_t RegisterGlobalObject(StringId name, RuntimeObject* obj);
int32_t UnregisterGlobalObject(StringId name, RuntimeObject* owner);
int32_t CreateTable(RuntimeObject** table);
int32_t IsTable(RuntimeObject* obj, int32_t* isTable);
int32_t GetTableLength(RuntimeObject* obj, uint32_t* length);
int32_t GetTableActualLength(RuntimeObject* obj, uint32_t* count);
int32_t Enumerate(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue);
int32_t EnumerateAll(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values);
int32_t IsFunction(RuntimeObject* obj, int32_t* isFunction);
int32_t CreateLuaString(const char* text, StringId* id);
// For a positive count, ids needs room for count entries, since each one is written.
int32_t CreateLuaStrings(const char** texts, int32_t count, StringId* ids);
int32_t GetLuaString(StringId id, const char** text);
int32_t DeleteLuaString(StringId id);
int32_t DeleteLuaStrings(const StringId* ids, int32_t count);

}  // namespace slots
