#include "wrappers/LuaTable.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/StackGuard.h"
#include "runtime/VariantConversion.h"
#include "wrappers/LuaCall.h"

namespace {

// Room for the table, a key, a value and what a conversion pushes.
constexpr int kWorkSlots = 8;

bool Refuse(const char* message) {
    ErrorReporter::Instance()->Report(message);
    return false;
}

// The common opening: pushes the object's value and answers true with a
// table on top; otherwise reports `notTable` (a fixed format) and leaves
// nothing.
bool PushTable(lua_State* L, RuntimeObject* obj, const char* notTable) {
    if (!lua_checkstack(L, kWorkSlots)) return Refuse("LuaTable:not enough Lua stack space.");
    obj->binding->PushObj();  // ... value
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    ReportFormat(notTable, luaL_typename(L, -1));
    lua_pop(L, 1);
    return false;
}

// Variants of a code outside Void..Object push nothing a caller may use.
bool KnownTypes(const char* operation, const Variant* a, const Variant* b = nullptr) {
    const Variant* bad = !IsKnownVariantType(a->type) ? a : (b && !IsKnownVariantType(b->type)) ? b : nullptr;
    if (bad == nullptr) return true;
    ReportFormat("%s:unknown variant type %d.", operation, static_cast<int>(bad->type));
    return false;
}

bool ReportLuaError(lua_State* L) {
    char buffer[ErrorReporter::kMessageSize];
    ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    return false;
}

bool HasMetatable(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    lua_pop(L, 1);
    return true;
}

int GetStep(lua_State* L) {  // context table key
    lua_gettable(L, 2);      // context table value
    return 1;
}

int SetStep(lua_State* L) {  // context table key value
    lua_settable(L, 2);      // context table
    return 0;
}

int NextStep(lua_State* L) {  // context table key
    if (lua_next(L, 2)) return 2;  // context table key value
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
}

// With the table on top, pushes table[name]; an __index metamethod runs
// protected.  On failure reports and pushes nothing.
bool ReadField(lua_State* L, const Variant* name) {
    if (!HasMetatable(L, -1)) {
        PushVariant(name);  // ... table key
        lua_rawget(L, -2);  // ... table value
        return true;
    }
    lua_pushvalue(L, -1);  // ... table table
    PushVariant(name);     // ... table table key
    if (RunProtected(L, GetStep, nullptr, 2, 1) != LUA_OK) return ReportLuaError(L);
    return true;  // ... table value
}

// With the table on top, table[name] = value; a __newindex metamethod and
// Lua's own refusals (a nil or NaN key) run protected.
bool WriteField(lua_State* L, const Variant* name, const Variant* value) {
    lua_pushvalue(L, -1);  // ... table table
    PushVariant(name);     // ... table table key
    PushVariant(value);    // ... table table key value
    if (RunProtected(L, SetStep, nullptr, 3, 0) != LUA_OK) return ReportLuaError(L);
    return true;
}

// With the table and a key on top, replaces the key by the next pair.
// Answers false after a report when the key is not in the table.
bool Next(lua_State* L, bool* found) {
    bool direct = lua_isnil(L, -1);
    if (!direct) {
        lua_pushvalue(L, -1);  // ... table key key
        lua_rawget(L, -3);     // ... table key value|nil
        direct = !lua_isnil(L, -1);
        lua_pop(L, 1);         // ... table key
    }
    if (direct) {
        *found = lua_next(L, -2) != 0;  // ... table [key value]
        return true;
    }
    // A key whose value was cleared during the walk is still valid for
    // lua_next; anything else makes it raise.
    lua_pushvalue(L, -2);  // ... table key table
    lua_insert(L, -2);     // ... table table key
    if (RunProtected(L, NextStep, nullptr, 2, 2) != LUA_OK) return ReportLuaError(L);
    *found = !lua_isnil(L, -2);
    if (!*found) lua_pop(L, 2);  // ... table
    return true;
}

}  // namespace

RuntimeClass* LuaTable::Class() {
    static RuntimeClass* cls = [] {
        RuntimeClass* made = NewClassFromDefault();
        made->hasProperty = LuaTable::HasProperty;
        made->hasMethod = LuaTable::HasMethod;
        made->getProperty = LuaTable::GetProperty;
        made->setProperty = LuaTable::SetProperty;
        made->invoke = LuaTable::Invoke;
        made->destruct = LuaTable::Destruct;
        return made;
    }();
    return cls;
}

void LuaTable::PushObj() {
    if (ref == kNoRef) ErrorReporter::Instance()->Report("LuaTable.PushObj:push a nil object.");
    lua_rawgeti(ScriptState(), LUA_REGISTRYINDEX, ref);  // ... table|nil
}

void LuaTable::GetStackObject(int32_t index) {
    lua_State* L = ScriptState();
    if (ref != kNoRef) {
        ReleaseRegistryRef();
        ErrorReporter::Instance()->Report("LuaTable.GetStackObject:init table object which has been initialized.");
    }
    if (lua_type(L, index) != LUA_TTABLE) {
        ErrorReporter::Instance()->Report("LuaTable.GetStackObject:expect table but not.");
        return;
    }
    lua_pushvalue(L, index);               // ... table
    ref = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
}

RuntimeObject* LuaTable::CreateRuntimeObject(int32_t index) {
    index = lua_absindex(ScriptState(), index);
    RuntimeClass* cls = Class();
    auto* binding = new LuaTable();
    binding->GetStackObject(index);
    return NewRuntimeObject(cls, binding);
}

RuntimeObject* LuaTable::CreateTable() {
    lua_State* L = ScriptState();
    lua_createtable(L, 0, 0);                     // ... table
    RuntimeObject* table = CreateRuntimeObject(-1);
    lua_pop(L, 1);                                // ...
    return table;
}

bool LuaTable::IsTable(RuntimeObject* obj) {
    if (obj == nullptr || obj->binding == nullptr) return Refuse("LuaTable.IsTable:arguments exists nullptr");
    lua_State* L = ScriptState();
    StackGuard guard(L);
    obj->binding->PushObj();
    bool isTable = lua_type(L, -1) == LUA_TTABLE;
    lua_pop(L, 1);
    return isTable;
}

bool LuaTable::GetTableLength(RuntimeObject* obj, uint32_t* length) {
    if (!obj || !obj->binding || !length) return Refuse("LuaTable.GetTableLength:arguments exists nullptr");
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.GetTableLength:expect table, got %s.")) return false;
    *length = static_cast<uint32_t>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaTable::GetTableActualLength(RuntimeObject* obj, uint32_t* count) {
    if (!obj || !obj->binding || !count) return Refuse("LuaTable.GetTableActualLength:arguments exists nullptr");
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.GetTableActualLength:expect table, got %s.")) return false;
    uint32_t n = 0;
    lua_pushnil(L);               // ... table nil
    while (lua_next(L, -2)) {     // ... table key value
        ++n;
        lua_pop(L, 1);            // ... table key
    }
    lua_pop(L, 1);                // ...
    *count = n;
    return true;
}

bool LuaTable::Enumerate(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue) {
    if (!obj || !obj->binding || !key || !nextKey || !nextValue)
        return Refuse("LuaTable.Enumerate:arguments exists nullptr");
    if (!KnownTypes("LuaTable.Enumerate", key)) return false;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.Enumerate:expect table, got %s.")) return false;
    PushVariant(key);  // ... table key
    bool found = false;
    if (!Next(L, &found)) {
        lua_pop(L, 1);
        return false;
    }
    if (!found) {  // ... table
        lua_pop(L, 1);
        nextKey->type = VARIANT_NULL;
        nextValue->type = VARIANT_NULL;
        return true;
    }
    Variant k, v;  // ... table key value
    LuaToVariant(-2, &k);
    LuaToVariant(-1, &v);
    *nextKey = k;
    *nextValue = v;
    lua_pop(L, 3);
    return true;
}

bool LuaTable::EnumerateAll(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values) {
    if (!obj || !obj->binding || !keys || !values || count == 0)
        return Refuse("LuaTable.EnumerateAll:arguments exists nullptr");
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.EnumerateAll:expect table, got %s.")) return false;
    int top = lua_gettop(L);
    uint32_t n = 0;
    lua_pushnil(L);                          // ... table nil
    while (n < count && lua_next(L, top)) {  // ... table key value
        LuaToVariant(-2, &keys[n]);
        LuaToVariant(-1, &values[n]);
        ++n;
        lua_pop(L, 1);                       // ... table key
    }
    lua_settop(L, top - 1);                  // ...
    return true;
}

int32_t LuaTable::HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!obj || !obj->binding || !name || !has) return Refuse("LuaTable.HasProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.HasProperty", name)) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.HasProperty:expect table, got %s.") || !ReadField(L, name)) return 0;
    *has = lua_isnil(L, -1) ? 0 : 1;
    lua_pop(L, 2);
    return 1;
}

int32_t LuaTable::HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    if (!obj || !obj->binding || !name || !has) return Refuse("LuaTable.HasMethod:arguments exists nullptr");
    if (!KnownTypes("LuaTable.HasMethod", name)) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.HasMethod:expect table, got %s.") || !ReadField(L, name)) return 0;
    *has = lua_type(L, -1) == LUA_TFUNCTION ? 1 : 0;
    lua_pop(L, 2);
    return 1;
}

int32_t LuaTable::GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    if (!obj || !obj->binding || !name || !value) return Refuse("LuaTable.GetProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.GetProperty", name)) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.GetProperty:expect table, got %s.") || !ReadField(L, name)) return 0;
    Variant read;
    LuaToVariant(-1, &read);
    *value = read;
    lua_pop(L, 2);
    return 1;
}

int32_t LuaTable::SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    if (!obj || !obj->binding || !name || !value) return Refuse("LuaTable.SetProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.SetProperty", name, value)) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.SetProperty:expect table, got %s.")) return 0;
    bool written = WriteField(L, name, value);
    lua_pop(L, 1);
    return written ? 1 : 0;
}

int32_t LuaTable::Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                         Variant* result) {
    if (!obj || !obj->binding || !name || !result || (argCount != 0 && !args))
        return Refuse("LuaTable.Invoke:arguments exists nullptr");
    if (!KnownTypes("LuaTable.Invoke", name)) return 0;
    lua_State* L = ScriptState();
    StackGuard guard(L);
    if (!PushTable(L, obj, "LuaTable.Invoke:expect table, got %s.") || !ReadField(L, name)) return 0;
    lua_remove(L, -2);  // ... value
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        ReportFormat("LuaTable.Invoke:call a '%s'.", luaL_typename(L, -1));
        lua_pop(L, 1);
        return 0;
    }
    return CallWithVariants(L, "LuaTable.Invoke", args, argCount, result);
}

int32_t LuaTable::Destruct(RuntimeObject*) { return 1; }
