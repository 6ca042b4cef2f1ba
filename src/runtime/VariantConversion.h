#pragma once

#include "zovModule.h"

struct lua_State;

// Conversions between a Lua stack and Variants.  Each works on the stack it
// is given.

// How objects are made from Lua values that need a binding of an upper
// layer (table and function wrappers, proxies).  The host table's assembly
// installs them; until then every such value becomes a plain wrapper.
struct ObjectMakers {
    RuntimeObject* (*table)(lua_State* L, int index);
    RuntimeObject* (*function)(lua_State* L, int index);
    // The object of the live proxy at `index`, or null for any other value.
    RuntimeObject* (*proxyObject)(lua_State* L, int index);
};
void InstallObjectMakers(const ObjectMakers& makers);

// Fills `out` with an owning Variant of the value at `index`; the stack is
// left as it was.  For protected steps: raises on a memory error (or a
// damaged string table), having taken nothing for `out`.
void LuaToVariant(lua_State* L, int index, Variant* out);

// The same without a protected step for the values whose conversion takes
// no allocation (none, nil, booleans, numbers, strings already interned,
// proxies);
// answers false, having taken nothing, for any other value.  Never raises.
bool TryLuaToVariant(lua_State* L, int index, Variant* out);

// Whether PushVariant of `v` allocates nothing, and so cannot raise given
// a free slot: everything but a user object, whose first push makes its
// proxy.
bool PushesWithoutAllocation(const Variant* v);

// Pushes exactly one value; a Variant that cannot be pushed gives nil.  May
// raise on a memory error when it makes a proxy.
void PushVariant(lua_State* L, const Variant* v);

// Gives back what the Variant owns; its fields are left stale.  Never raises.
void ReleaseVariant(lua_State* L, Variant* v);
// The same for a Variant the runtime converted itself (never one a module
// wrote): its text is known to be a cell, so a count above one drops
// without a table read.
void ReleaseConverted(lua_State* L, Variant* v);

// Whether the type code is one PushVariant knows (Void .. Object).
inline bool IsKnownVariantType(int32_t type) { return type >= VariantVoid && type <= VariantObject; }

inline Variant MakeVoidVariant() {
    Variant v;
    v.type = VariantVoid;
    return v;
}
