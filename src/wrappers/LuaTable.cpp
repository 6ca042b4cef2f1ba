#include "wrappers/LuaTable.h"

#include <climits>
#include <new>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/ClassCall.h"
#include "runtime/LuaString.h"
#include "runtime/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "runtime/StackGuard.h"
#include "runtime/VariantConversion.h"
#include "wrappers/LuaCall.h"

namespace {

// Room for the step's function and context, the table, a key, a value and
// what a conversion pushes.
constexpr int kWorkSlots = 10;

bool HasRoom(lua_State* L) {
    return lua_checkstack(L, kWorkSlots) || Refuse("LuaTable:not enough Lua stack space.") != 0;
}

// Variants of a code outside Void..Object push nothing a caller may use.
bool KnownTypes(const char* operation, const Variant* a, const Variant* b = nullptr) {
    const Variant* bad = !IsKnownVariantType(a->type) ? a : (b && !IsKnownVariantType(b->type)) ? b : nullptr;
    if (bad == nullptr) return true;
    ReportFormat("%s:unknown variant type %d.", operation, static_cast<int>(bad->type));
    return false;
}

// The common opening of a step: pushes the object's value and answers true
// with a table on top; otherwise reports `notTable` (a fixed format) and
// marks the call failed.
bool PushTable(lua_State* L, WrapperCall* call, const char* notTable) {
    call->obj->binding->PushObj(L);  // ... value
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    ReportFormat(notTable, luaL_typename(L, -1));
    call->failed = true;
    return false;
}

// With the table on top, pushes table[name], __index honoured.
void ReadField(lua_State* L, const Variant* name) {
    PushVariant(L, name);    // ... table key
    lua_gettable(L, -2);  // ... table value
}

int LengthStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.GetTableLength:expect table, got %s.")) return 0;
    call->number = static_cast<uint32_t>(lua_rawlen(L, -1));
    return 0;
}

int ActualLengthStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.GetTableActualLength:expect table, got %s.")) return 0;
    uint32_t n = 0;
    lua_pushnil(L);            // ... table nil
    while (lua_next(L, -2)) {  // ... table key value
        ++n;
        lua_pop(L, 1);         // ... table key
    }
    call->number = n;
    return 0;
}

int EnumerateStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.Enumerate:expect table, got %s.")) return 0;
    PushVariant(L, call->name);  // ... table key
    // A key that is not in the table makes lua_next raise: a failure here.
    if (!lua_next(L, -2)) return 0;  // ... table
    ConvertInto(L, -2, &call->first, &call->hasFirst);  // ... table key value
    ConvertInto(L, -1, &call->second, &call->hasSecond);
    return 0;
}

// A walk over the whole table.  Its strings are interned with no protected
// step of their own inside the walk's: `pending` names a fresh text's cell
// while its entries go in, for the caller to take back when the step fails.
struct WalkCall {
    WrapperCall call;  // first: the step's context is the walk itself
    StringIdCell* pending;
};

void ConvertWalked(lua_State* L, int index, Variant* out, bool* held, StringIdCell** pending) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            out->type = VariantDouble;
            out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
            break;
        case LUA_TSTRING:
            out->payload.stringValue = LuaString::InternHeld(L, index, pending);
            out->type = VariantString;
            break;
        default:
            return ConvertInto(L, index, out, held);
    }
    *held = true;
}

int EnumerateAllStep(lua_State* L) {
    auto* walk = StepContext<WalkCall>(L);
    WrapperCall* call = &walk->call;
    if (!PushTable(L, call, "LuaTable.EnumerateAll:expect table, got %s.")) return 0;
    int table = lua_gettop(L);
    lua_pushnil(L);                                  // ... table nil
    while (call->written < call->count && lua_next(L, table)) {  // ... table key value
        // Held by the call until both are made: a raise converting the value
        // gives the key back too.
        ConvertWalked(L, table + 1, &call->first, &call->hasFirst, &walk->pending);
        ConvertWalked(L, table + 2, &call->second, &call->hasSecond, &walk->pending);
        call->keys[call->written] = call->first;
        call->values[call->written] = call->second;
        call->hasFirst = call->hasSecond = false;
        ++call->written;
        lua_pop(L, 1);                               // ... table key
    }
    return 0;
}

// hasProperty (flag 0) and hasMethod (flag 1).
int HasStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    const char* notTable = call->flag ? "LuaTable.HasMethod:expect table, got %s."
                                      : "LuaTable.HasProperty:expect table, got %s.";
    bool wantFunction = call->flag != 0;
    if (!PushTable(L, call, notTable)) return 0;
    ReadField(L, call->name);
    call->flag = wantFunction ? lua_type(L, -1) == LUA_TFUNCTION : !lua_isnil(L, -1);
    return 0;
}

int GetStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.GetProperty:expect table, got %s.")) return 0;
    ReadField(L, call->name);
    ConvertInto(L, -1, &call->first, &call->hasFirst);
    return 0;
}

int SetStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.SetProperty:expect table, got %s.")) return 0;
    PushVariant(L, call->name);   // ... table key
    PushVariant(L, call->value);  // ... table key value
    lua_settable(L, -3);       // ... table   (a nil or NaN key raises)
    return 0;
}

int InvokeStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    if (!PushTable(L, call, "LuaTable.Invoke:expect table, got %s.")) return 0;
    ReadField(L, call->name);  // ... table value
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        ReportFormat("LuaTable.Invoke:call a '%s'.", luaL_typename(L, -1));
        call->failed = true;
        return 0;
    }
    CallWithVariants(L, "LuaTable.Invoke", call);  // a plain call: the table is no argument
    return 0;
}

int CreateStep(lua_State* L) {
    WrapperCall* call = StepContext<WrapperCall>(L);
    lua_createtable(L, 0, 0);  // ... table
    call->obj = LuaTable::CreateRuntimeObject(L, -1);
    return 0;
}

// Runs a table operation's step with the stack put back afterwards.
bool RunTableStep(lua_State* L, lua_CFunction step, WrapperCall* call) {
    if (!HasRoom(L)) return false;
    StackGuard guard(L);
    return RunWrapperStep(L, step, call);
}

bool ValidObject(const RuntimeObject* obj) { return obj && obj->binding; }

// The fast read: a table wrapper of ours on a table without a metatable,
// read by a name that pushes without allocating, needs no protected step:
// a raw read gives what an ordinary one would, and raises nothing.  Pushes
// table[name] above the table and answers true; otherwise pushes nothing
// and answers false, for the protected step to do it all.
bool RawReadField(lua_State* L, RuntimeObject* obj, const Variant* name) {
    if (obj->rtclass != LuaTable::Class() || !PushesWithoutAllocation(name) || !lua_checkstack(L, kWorkSlots))
        return false;
    int top = lua_gettop(L);
    if (!obj->binding->PushIfCurrent(L)) return false;  // ... table
    if (lua_type(L, -1) != LUA_TTABLE || lua_getmetatable(L, -1)) {  // ... value [meta]
        lua_settop(L, top);  // ...
        return false;
    }
    PushVariant(L, name);  // ... table key
    lua_rawget(L, -2);     // ... table value
    return true;
}

// Whether the number key of a walk names an array slot, read by index: the
// same raw read of the same slot as by the number.
bool IntegralKey(const Variant* key, int* index) {
    if (key->type == VariantInt32) {
        *index = key->payload.int32Value;
        return true;
    }
    if (key->type != VariantDouble) return false;
    double number = key->payload.doubleValue;
    if (!(number >= INT_MIN && number <= INT_MAX)) return false;
    *index = static_cast<int>(number);
    return static_cast<double>(*index) == number;
}

// With the table at `table`, pushes a spare value and `key` when the key is
// nil or still in the table, and answers true; otherwise pushes nothing and
// answers false.
bool PushPresentKey(lua_State* L, int table, const Variant* key) {
    int index = 0;
    if (IntegralKey(key, &index)) {
        lua_rawgeti(L, table, index);  // ... value
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);  // ...
            return false;
        }
        lua_pushnumber(L, index);  // ... value key
        return true;
    }
    PushVariant(L, key);  // ... key   (a dead id has been reported and pushes nil, as in the step)
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, -1);  // ... key key
        lua_rawget(L, table);  // ... key value
        if (lua_isnil(L, -1)) {
            lua_pop(L, 2);  // ...
            return false;
        }
        lua_pop(L, 1);  // ... key
    }
    lua_pushvalue(L, -1);  // ... key key
    return true;
}

// A fresh text a walk step read, interned under a step of its own that
// finds it as its argument.
struct FreshText {
    StringId id;
    StringIdCell* pending;  // its cell while its entries go in
};

int FreshTextStep(lua_State* L) {  // context text
    auto* fresh = StepContext<FreshText>(L);
    fresh->id = LuaString::InternHeld(L, 2, &fresh->pending);
    return 0;
}

// The string at `index` as a fast conversion makes it, with the step pushed
// before its argument: the walk has made room for both.
bool ConvertText(lua_State* L, int index, Variant* out) {
    StringId id = LuaString::TryExisting(L, index);
    if (id == nullptr) {
        FreshText fresh{nullptr, nullptr};
        PushStep(L, FreshTextStep, &fresh);  // ... step context
        lua_pushvalue(L, index);             // ... step context text
        if (CallStep(L, 1, 0) != LUA_OK) {   // ... error
            LuaString::AbandonPending(L, fresh.pending);
            char buffer[ErrorReporter::kMessageSize];
            ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
            lua_pop(L, 1);  // ...
            return false;
        }
        id = fresh.id;
    }
    out->type = VariantString;
    out->payload.stringValue = id;
    return true;
}

// Converts what a walk step read: a number directly, a string with a step
// of its own only when fresh, anything else as a fast conversion does.
bool ConvertRead(lua_State* L, int index, Variant* out) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            out->type = VariantDouble;
            out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
            return true;
        case LUA_TSTRING:
            return ConvertText(L, index, out);
        default:
            return ConvertValue(L, index, out);
    }
}

// The body of EnumerateFast, with the stack put back by its caller.
int WalkOneStep(lua_State* L, RuntimeObject* obj, int table, const Variant* key, Variant* nextKey,
                Variant* nextValue) {
    if (!obj->binding->PushIfCurrent(L) || lua_type(L, table) != LUA_TTABLE) return -1;  // ... table
    if (!PushPresentKey(L, table, key)) return -1;                                      // ... table spare key
    if (!lua_next(L, table)) {  // ... table spare
        nextKey->type = VariantNull;
        nextValue->type = VariantNull;
        return 1;
    }
    // ... table spare key value; the key is read already: nextKey may be key.
    Variant k, v;
    if (!ConvertRead(L, table + 2, &k)) return 0;
    if (!ConvertRead(L, table + 3, &v)) {
        ReleaseVariant(L, &k);
        return 0;
    }
    *nextKey = k;
    *nextValue = v;
    return 1;
}

// One step of a walk with no protected step: lua_next cannot raise for a
// key that is still in the table, or nil, which starts the walk.  A key set
// to nil during the walk misses the raw lookup and takes the step, as does
// anything else this cannot do.  Answers -1 then, having pushed nothing;
// otherwise the answer (1, or 0 after a report).
int EnumerateFast(lua_State* L, RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue) {
    static RuntimeClass* const tableClass = LuaTable::Class();
    if (obj->rtclass != tableClass || !PushesWithoutAllocation(key) || !lua_checkstack(L, kWorkSlots)) return -1;
    int top = lua_gettop(L);
    int table = top + 1;
    int answer = WalkOneStep(L, obj, table, key, nextKey, nextValue);
    lua_settop(L, top);  // ...
    return answer;
}

}  // namespace

namespace {

// The class record, and the fields it was marked with (see Class()).
RuntimeClass tableClass;
RuntimeClass markedTableClass;

}  // namespace

RuntimeClass* LuaTable::Class() {
    // Made on first use inside a protected step: it must not allocate.
    static bool marked = [] {
        tableClass = ClassFromDefault();
        tableClass.hasProperty = LuaTable::HasProperty;
        tableClass.hasMethod = LuaTable::HasMethod;
        tableClass.getProperty = LuaTable::GetProperty;
        tableClass.setProperty = LuaTable::SetProperty;
        tableClass.invoke = LuaTable::Invoke;
        tableClass.destruct = LuaTable::Destruct;
        MarkOwnClass(&tableClass);
        // Left zero, it matches no record: the direct road is for a marked class only.
        if (IsOwnClass(&tableClass)) markedTableClass = tableClass;
        return true;
    }();
    (void)marked;
    return &tableClass;
}

void LuaTable::PushObj(lua_State* L) {
    if (ref != kNoRef && !RefIsCurrent(L)) {
        LuaObj::PushObj(L);  // reports the state that is gone, pushes nil
        return;
    }
    if (ref == kNoRef) ErrorReporter::Instance()->Report("LuaTable.PushObj:push a nil object.");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... table|nil
}

void LuaTable::GetStackObject(lua_State* L, int32_t index) {
    if (ref != kNoRef) {
        ReleaseRegistryRef(L);
        ErrorReporter::Instance()->Report("LuaTable.GetStackObject:init table object which has been initialized.");
    }
    if (lua_type(L, index) != LUA_TTABLE) {
        ErrorReporter::Instance()->Report("LuaTable.GetStackObject:expect table but not.");
        return;
    }
    lua_pushvalue(L, index);                // ... table
    Adopt(luaL_ref(L, LUA_REGISTRYINDEX));  // ...
}

RuntimeObject* LuaTable::CreateRuntimeObject(lua_State* L, int32_t index) {
    return NewWrapper(L, index, Class(), []() -> LuaObj* { return new (std::nothrow) LuaTable(); });
}

RuntimeObject* LuaTable::CreateTable(lua_State* L) {
    WrapperCall call = NewWrapperCall(nullptr);
    if (!RunTableStep(L, CreateStep, &call)) return nullptr;
    return call.obj;
}

bool LuaTable::IsTable(lua_State* L, RuntimeObject* obj) {
    if (!ValidObject(obj)) return Refuse("LuaTable.IsTable:arguments exists nullptr");
    return PushedType(L, obj) == LUA_TTABLE;
}

bool LuaTable::GetTableLength(lua_State* L, RuntimeObject* obj, uint32_t* length) {
    if (!ValidObject(obj) || !length) return Refuse("LuaTable.GetTableLength:arguments exists nullptr");
    WrapperCall call = NewWrapperCall(obj);
    if (!RunTableStep(L, LengthStep, &call)) return false;
    *length = call.number;
    return true;
}

bool LuaTable::GetTableActualLength(lua_State* L, RuntimeObject* obj, uint32_t* count) {
    if (!ValidObject(obj) || !count) return Refuse("LuaTable.GetTableActualLength:arguments exists nullptr");
    WrapperCall call = NewWrapperCall(obj);
    if (!RunTableStep(L, ActualLengthStep, &call)) return false;
    *count = call.number;
    return true;
}

bool LuaTable::Enumerate(lua_State* L, RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue) {
    if (!ValidObject(obj) || !key || !nextKey || !nextValue)
        return Refuse("LuaTable.Enumerate:arguments exists nullptr");
    if (!KnownTypes("LuaTable.Enumerate", key)) return false;
    int fast = EnumerateFast(L, obj, key, nextKey, nextValue);
    if (fast >= 0) return fast != 0;
    WrapperCall call = NewWrapperCall(obj);
    call.name = key;
    if (!RunTableStep(L, EnumerateStep, &call)) return false;
    // The key is read before anything is written: nextKey may be key.
    if (!call.hasFirst) {
        nextKey->type = VariantNull;
        nextValue->type = VariantNull;
        return true;
    }
    *nextKey = call.first;
    *nextValue = call.second;
    return true;
}

namespace {
uint32_t lastWalkLength = 0;
}  // namespace

bool LuaTable::EnumerateAll(lua_State* L, RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values) {
    if (!ValidObject(obj) || !keys || !values || count == 0)
        return Refuse("LuaTable.EnumerateAll:arguments exists nullptr");
    WalkCall walk{NewWrapperCall(obj), nullptr};
    walk.call.count = count;
    walk.call.keys = keys;
    walk.call.values = values;
    if (RunTableStep(L, EnumerateAllStep, &walk.call)) {
        lastWalkLength = walk.call.written;
        return true;
    }
    LuaString::AbandonPending(L, walk.pending);
    return false;
}

uint32_t LuaTable::LastWalkLength() { return lastWalkLength; }

int32_t LuaTable::HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    lua_State* L = ScriptState();  // a class callback: the working stack
    if (!ValidObject(obj) || !name || !has) return Refuse("LuaTable.HasProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.HasProperty", name)) return 0;
    if (RawReadField(L, obj, name)) {  // ... table value
        *has = !lua_isnil(L, -1);
        lua_pop(L, 2);  // ...
        return 1;
    }
    WrapperCall call = NewWrapperCall(obj);
    call.name = name;
    call.flag = 0;
    if (!RunTableStep(L, HasStep, &call)) return 0;
    *has = call.flag;
    return 1;
}

int32_t LuaTable::HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    lua_State* L = ScriptState();  // a class callback: the working stack
    if (!ValidObject(obj) || !name || !has) return Refuse("LuaTable.HasMethod:arguments exists nullptr");
    if (!KnownTypes("LuaTable.HasMethod", name)) return 0;
    if (RawReadField(L, obj, name)) {  // ... table value
        *has = lua_type(L, -1) == LUA_TFUNCTION;
        lua_pop(L, 2);  // ...
        return 1;
    }
    WrapperCall call = NewWrapperCall(obj);
    call.name = name;
    call.flag = 1;
    if (!RunTableStep(L, HasStep, &call)) return 0;
    *has = call.flag;
    return 1;
}

int32_t LuaTable::GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    lua_State* L = ScriptState();  // a class callback: the working stack
    if (!ValidObject(obj) || !name || !value) return Refuse("LuaTable.GetProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.GetProperty", name)) return 0;
    if (RawReadField(L, obj, name)) {  // ... table value
        bool done = ConvertValueInto(L, -1, value);
        lua_pop(L, 2);  // ...
        return done ? 1 : 0;
    }
    WrapperCall call = NewWrapperCall(obj);
    call.name = name;
    if (!RunTableStep(L, GetStep, &call)) return 0;
    *value = call.first;
    return 1;
}

namespace {

// Pushes the key of a direct read: a held id's text straight from the
// string table (the table stays below it), anything else as PushVariant
// does.  Answers how many values it pushed.
int PushKey(lua_State* L, const Variant* name) {
    if (name->type == VariantString && LuaString::PushCachedText(L, name->payload.stringValue)) return 2;
    PushArgument(L, name);  // ... key
    return 1;
}

}  // namespace

int32_t LuaTable::GetPropertyDirect(ScriptContext* script, RuntimeObject* obj, const Variant* name, Variant* value) {
    // What the dispatch or the callback would refuse or report, a record a
    // module wrote over (its calls take the module edge), a dead count: the
    // ordinary road.
    if (obj == nullptr || obj->rtclass != &tableClass || obj->binding == nullptr || obj->refCount <= 0 ||
        name == nullptr || value == nullptr || !SameClassRecord(&tableClass, markedTableClass) ||
        !IsKnownVariantType(name->type) || !PushesWithoutAllocation(name))
        return kNotDirect;
    lua_State* L = script->GetState();
    if (!lua_checkstack(L, kWorkSlots)) return kNotDirect;
    if (!obj->binding->PushIfCurrent(L, script->Generation())) return kNotDirect;  // ... table
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);  // ...
        return kNotDirect;
    }
    if (lua_getmetatable(L, -1)) {  // ... table meta
        lua_pop(L, 2);              // ...
        return kNotDirect;
    }
    // No metatable: a raw read gives what an ordinary one would, and raises
    // nothing.  A dead id has been reported and reads nil, as in the step.
    int pushed = PushKey(L, name);  // ... table [strings] key
    lua_rawget(L, -1 - pushed);     // ... table [strings] value
    bool done = ConvertValueInto(L, -1, value);
    lua_pop(L, 1 + pushed);  // ...
    return done ? 1 : 0;
}

int32_t LuaTable::SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    lua_State* L = ScriptState();  // a class callback: the working stack
    if (!ValidObject(obj) || !name || !value) return Refuse("LuaTable.SetProperty:arguments exists nullptr");
    if (!KnownTypes("LuaTable.SetProperty", name, value)) return 0;
    WrapperCall call = NewWrapperCall(obj);
    call.name = name;
    call.value = value;
    return RunTableStep(L, SetStep, &call) ? 1 : 0;
}

int32_t LuaTable::Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                         Variant* result) {
    lua_State* L = ScriptState();  // a class callback: the working stack
    if (!ValidObject(obj) || !name || !result || (argCount != 0 && !args))
        return Refuse("LuaTable.Invoke:arguments exists nullptr");
    if (!KnownTypes("LuaTable.Invoke", name)) return 0;
    StackGuard guard(L);
    if (PushWithoutAllocation(args, argCount) && RawReadField(L, obj, name)) {  // ... table value
        lua_remove(L, -2);  // ... value
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            ReportFormat("LuaTable.Invoke:call a '%s'.", luaL_typename(L, -1));
            return 0;
        }
        if (!MakeRoomForArguments(L, "LuaTable.Invoke", argCount)) return 0;
        return ProtectedCallWithVariants(L, args, argCount, result) ? 1 : 0;
    }
    WrapperCall call = NewWrapperCall(obj);
    call.name = name;
    call.args = args;
    call.argCount = argCount;
    if (!RunTableStep(L, InvokeStep, &call)) return 0;
    *result = call.first;
    return 1;
}

int32_t LuaTable::Destruct(RuntimeObject*) { return 1; }
