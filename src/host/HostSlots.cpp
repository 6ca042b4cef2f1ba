/*
 * Adapts the runtime's C++ operations to the C shape of the host table: an int32_t answer, with
 * results written through out-parameters. A call arrives through the Edge wrapper in
 * HostTable.cpp, which refuses it when a needed Lua state is absent and catches exceptions, so the
 * functions here do neither. Those that work on Lua take the stack from ScriptState(), which is a
 * coroutine's while one of its calls runs.
 */
#include "host/HostSlots.h"

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/LuaString.h"
#include "userobj/GlobalObjects.h"
#include "userobj/LuaUserObj.h"
#include "wrappers/LuaFunction.h"
#include "wrappers/LuaTable.h"

// The slots are thin: check what the operation cannot, call it, shape the
// answer the way the slot's contract says.
namespace slots {

int32_t IsUserObject(RuntimeObject* obj, int32_t* isUser) {
    if (isUser == nullptr) return Refuse("LuaUserObj.IsUserObject:arguments exist nullptr");
    *isUser = LuaUserObj::IsUserObject(ScriptState(), obj) ? 1 : 0;
    return 1;
}

// Reads a native record and takes no Lua state, which is why the host table lets it run without
// one.
int32_t GetUserData(RuntimeObject* obj, void** userData) {
    if (userData == nullptr) return Refuse("LuaUserObj.IsUserObject:arguments exist nullptr");
    *userData = LuaUserObj::GetUserData(obj);
    return 1;
}

// Answers 1 whenever obj can be written, even if no object was made: a caller must test *obj, not
// the answer.
int32_t CreateLuaObject(void* userData, RuntimeClass* cls, RuntimeObject** obj) {
    if (obj == nullptr) return Refuse("LuaUserObj.CreateLuaObject:arguments exist nullptr.");
    *obj = LuaUserObj::CreateLuaObject(ScriptState(), userData, cls);
    return 1;
}

int32_t RegisterGlobalObject(StringId name, RuntimeObject* obj) {
    return GlobalObjects::RegisterGlobalObject(ScriptState(), name, obj);
}

int32_t UnregisterGlobalObject(StringId name, RuntimeObject* owner) {
    return GlobalObjects::UnregisterGlobalObject(ScriptState(), name, owner);
}

// As with CreateLuaObject, a null in *table tells the failure, while the answer stays 1.
int32_t CreateTable(RuntimeObject** table) {
    if (table == nullptr) return Refuse("LuaTable.CreateTable:arguments exists nullptr");
    *table = LuaTable::CreateTable(ScriptState());
    return 1;
}

int32_t IsTable(RuntimeObject* obj, int32_t* isTable) {
    if (isTable == nullptr) return Refuse("LuaTable.IsTable:arguments exists nullptr");
    *isTable = LuaTable::IsTable(ScriptState(), obj) ? 1 : 0;
    return 1;
}

// No check of length here: the pointer goes on as it came, and the operation's own answer is
// returned.
int32_t GetTableLength(RuntimeObject* obj, uint32_t* length) {
    return LuaTable::GetTableLength(ScriptState(), obj, length);
}

int32_t GetTableActualLength(RuntimeObject* obj, uint32_t* count) {
    return LuaTable::GetTableActualLength(ScriptState(), obj, count);
}

int32_t Enumerate(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue) {
    return LuaTable::Enumerate(ScriptState(), obj, key, nextKey, nextValue);
}

int32_t EnumerateAll(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values) {
    return LuaTable::EnumerateAll(ScriptState(), obj, count, keys, values);
}

int32_t IsFunction(RuntimeObject* obj, int32_t* isFunction) {
    if (isFunction == nullptr) return Refuse("LuaFunction.IsFunction:arguments exists nullptr");
    *isFunction = LuaFunction::IsFunction(ScriptState(), obj) ? 1 : 0;
    return 1;
}

// Unlike the object makers, this answers 0 on failure. A null text also clears *id, so the caller
// is not left with a stale id.
int32_t CreateLuaString(const char* text, StringId* id) {
    if (id == nullptr || text == nullptr) {
        if (id != nullptr) *id = nullptr;
        return Refuse("LuaString.CreateLuaString:arguments exist nullptr.");
    }
    *id = LuaString::CreateLuaString(ScriptState(), text);
    return *id != nullptr;
}

// An empty batch succeeds before the pointers are looked at, so null arrays are fine with a count
// of 0.
int32_t CreateLuaStrings(const char** texts, int32_t count, StringId* ids) {
    if (count <= 0) return 1;
    if (texts == nullptr || ids == nullptr) return Refuse("LuaString.CreateLuaStrings:arguments exist nullptr.");
    for (int32_t i = 0; i < count; ++i) ids[i] = nullptr;  // whatever stops the loop, each place holds an id or null
    // A null text costs only its own place: for "a", null, "b" the middle id stays null with one
    // report, the third is still tried, and the answer is 1. Callers must check each id.
    for (int32_t i = 0; i < count; ++i) {
        if (texts[i] == nullptr) {
            ids[i] = nullptr;
            ErrorReporter::Instance()->Report("LuaString.CreateLuaString:arguments exist nullptr.");
            continue;
        }
        ids[i] = LuaString::CreateLuaString(ScriptState(), texts[i]);
    }
    return 1;
}

// The answer follows the text: 0 with null in *text when the id yields none.
int32_t GetLuaString(StringId id, const char** text) {
    if (text == nullptr) return Refuse("LuaString.GetLuaString:arguments exist nullptr.");
    *text = LuaString::GetLuaString(ScriptState(), id);
    return *text != nullptr;
}

int32_t DeleteLuaString(StringId id) { return LuaString::DeleteLuaString(ScriptState(), id) ? 1 : 0; }

int32_t DeleteLuaStrings(const StringId* ids, int32_t count) {
    if (count <= 0) return 1;
    if (ids == nullptr) return Refuse("LuaString.DeleteLuaStrings:arguments exist nullptr.");
    bool all = true;
    // The delete stands left of &&, so it runs even after an earlier failure. If the second of
    // three ids fails, the third is still deleted and the answer is 0; swapped operands would skip
    // it.
    for (int32_t i = 0; i < count; ++i) all = LuaString::DeleteLuaString(ScriptState(), ids[i]) && all;
    return all ? 1 : 0;
}

}  // namespace slots
