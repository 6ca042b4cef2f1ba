#pragma once

#include "zovModule.h"

// Conversions between the Lua stack of the script state and Variants.

// Fills `out` with an owning Variant of the value at `index`; the stack is
// left as it was.  Never raises.
void LuaToVariant(int index, Variant* out);

// Pushes exactly one value; a Variant that cannot be pushed gives nil.
void PushVariant(const Variant* v);

// Gives back what the Variant owns; its fields are left stale.
void ReleaseVariant(Variant* v);

// Whether the type code is one PushVariant knows (Void .. Object).
inline bool IsKnownVariantType(int32_t type) { return type >= VariantVoid && type <= VariantObject; }

inline Variant MakeVoidVariant() {
    Variant v;
    v.type = VariantVoid;
    return v;
}
