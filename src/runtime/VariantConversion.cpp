/*
 * Converts values between a Lua stack and Variants, and gives back what a Variant owns.
 * LuaToVariant handles every Lua type but may raise, while TryLuaToVariant takes only values that
 * need no allocation and answers false for the rest, leaving them to the full conversion. Tables,
 * functions and proxies go through the shared `makers`, which InstallObjectMakers replaces as a
 * whole. A string or object Variant filled here owns one reference, to be given back once through
 * ReleaseVariant or ReleaseConverted.
 */
#include "runtime/VariantConversion.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "runtime/LuaObj.h"
#include "runtime/LuaString.h"
#include "runtime/ObjectLife.h"

namespace {

RuntimeObject* PlainWrapper(lua_State* L, int index) { return LuaObj::CreateRuntimeObject(L, index); }
RuntimeObject* NoProxy(lua_State*, int) { return nullptr; }

// In the order table, function, proxyObject. NoProxy recognises nothing, so until others are
// installed a full userdata falls through to a plain wrapper.
ObjectMakers makers = {PlainWrapper, PlainWrapper, NoProxy};

// Takes over the caller's reference without retaining. A null obj still gives an object Variant,
// which PushObject later turns into nil.
void SetObject(Variant* out, RuntimeObject* obj) {
    out->type = VariantObject;
    out->payload.objectValue = obj;
}

// A proxy hands out its own object, one reference more; any other full
// userdata is wrapped like a light userdata.
RuntimeObject* ObjectOfUserdata(lua_State* L, int index) {
    RuntimeObject* obj = makers.proxyObject(L, index);
    // RetainObject refuses, and reports, an object whose count has already reached 0; such a proxy
    // gets a wrapper instead of its dying object.
    if (obj != nullptr && RetainObject(obj)) return obj;
    return LuaObj::CreateRuntimeObject(L, index);
}

// A null object or binding would be dereferenced: push nil instead.
void PushObject(lua_State* L, RuntimeObject* obj) {
    if (obj == nullptr || obj->binding == nullptr) {
        ErrorReporter::Instance()->Report("LuaObj.PushObj:push a nil object.");
        lua_pushnil(L);
        return;
    }
    obj->binding->PushObj(L);
}

}  // namespace

// The pointers are copied, so the caller's struct need not outlive the call. All three must be
// set, since they are called without a null check.
void InstallObjectMakers(const ObjectMakers& installed) { makers = installed; }

void LuaToVariant(lua_State* L, int index, Variant* out) {
    // A relative index would name another slot as soon as a callee pushed something: with five
    // values on the stack, -1 becomes 5 and stays right.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNONE:
            out->type = VariantVoid;
            break;
        case LUA_TNIL:
            out->type = VariantNull;
            break;
        case LUA_TBOOLEAN:
            out->type = VariantBool;
            out->payload.boolValue = lua_toboolean(L, index) ? 1 : 0;
            break;
        case LUA_TNUMBER:
            // Integers become doubles as well: 7 arrives as 7.0, never as VariantInt32.
            out->type = VariantDouble;
            out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
            break;
        case LUA_TSTRING:
            out->type = VariantString;
            // If this raises, `out` already has the string type but no payload of its own, so it
            // must not be released.
            out->payload.stringValue = LuaString::CreateFromStack(L, index);
            break;
        case LUA_TTABLE:
            SetObject(out, makers.table(L, index));
            break;
        case LUA_TFUNCTION:
            SetObject(out, makers.function(L, index));
            break;
        case LUA_TUSERDATA:
            SetObject(out, ObjectOfUserdata(L, index));
            break;
        default:  // light userdata, thread
            SetObject(out, LuaObj::CreateRuntimeObject(L, index));
            break;
    }
}

// `out` is written only once success is certain, so after false it is unchanged and nothing is
// owed for it.
bool TryLuaToVariant(lua_State* L, int index, Variant* out) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
            out->type = VariantVoid;
            return true;
        case LUA_TNIL:
            out->type = VariantNull;
            return true;
        case LUA_TBOOLEAN:
            out->type = VariantBool;
            out->payload.boolValue = lua_toboolean(L, index) ? 1 : 0;
            return true;
        case LUA_TNUMBER:
            out->type = VariantDouble;
            out->payload.doubleValue = lua_tonumberx(L, index, nullptr);
            return true;
        case LUA_TSTRING: {
            StringId id = LuaString::TryExisting(L, index);
            if (id == nullptr) return false;
            out->type = VariantString;
            out->payload.stringValue = id;
            return true;
        }
        case LUA_TUSERDATA: {
            // A proxy hands out its own object; anything else needs a wrapper.
            RuntimeObject* obj = makers.proxyObject(L, index);
            // The count is tested before RetainObject, which would report a refusal; here a dead
            // object is passed over silently.
            if (obj == nullptr || obj->refCount <= 0 || !RetainObject(obj)) return false;
            SetObject(out, obj);
            return true;
        }
        default:
            return false;
    }
}

bool PushesWithoutAllocation(const Variant* v) {
    if (v->type != VariantObject) return true;
    // For a user object AsUserObj is non-null, and the answer is false even if its proxy already
    // exists.
    const RuntimeObject* obj = v->payload.objectValue;
    // A wrapper of a Lua value pushes its registry entry (or nil).
    return obj == nullptr || obj->binding == nullptr || obj->binding->AsUserObj() == nullptr;
}

void PushVariant(lua_State* L, const Variant* v) {
    switch (v->type) {
        case VariantBool:
            lua_pushboolean(L, v->payload.boolValue);
            break;
        case VariantInt32:
            // Does not survive a round trip as a type: an int32 5 read back by LuaToVariant is a
            // VariantDouble.
            lua_pushinteger(L, v->payload.int32Value);
            break;
        case VariantDouble:
            lua_pushnumber(L, v->payload.doubleValue);
            break;
        case VariantString:
            // A dead id has been reported; nil keeps the caller's slots right.
            if (!LuaString::PushLuaString2Stack(L, v->payload.stringValue)) lua_pushnil(L);
            break;
        case VariantObject:
            PushObject(L, v->payload.objectValue);
            break;
        default:  // Void, Null, and codes no Variant may carry
            lua_pushnil(L);
            break;
    }
}

// Void, null, bool and number Variants own nothing and are skipped. The fields are not reset, so a
// second call would give back the same reference twice.
void ReleaseVariant(lua_State* L, Variant* v) {
    if (v->type == VariantObject) {
        ReleaseObject(L, v->payload.objectValue);
    } else if (v->type == VariantString) {
        LuaString::DeleteLuaString(L, v->payload.stringValue);
    }
}

// Only strings take a different way here; objects are counted the same whoever filled the Variant.
void ReleaseConverted(lua_State* L, Variant* v) {
    if (v->type == VariantString) {
        LuaString::ReleaseTaken(L, v->payload.stringValue);
        return;
    }
    ReleaseVariant(L, v);
}
