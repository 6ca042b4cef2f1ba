/*
 * Builds Variant values for tests: the builders start from Typed, which fills the whole struct and
 * sets its type, and those that carry a value then write the one payload member belonging to that
 * type.
 */
#pragma once

#include <cstring>

#include "zovModule.h"

// Variants as a module builds them.  Bytes a slot should not touch are
// filled with a recognisable pattern.
inline Variant Typed(int32_t type) {
    Variant v;
    // The fill must come first, because it covers the type field as well.
    std::memset(&v, 0xab, sizeof v);
    v.type = type;
    return v;
}
inline Variant Untouched() { return Typed(-99); }
inline Variant Void() { return Typed(VariantVoid); }
inline Variant Null() { return Typed(VariantNull); }
inline Variant Bool(int32_t b) {
    Variant v = Typed(VariantBool);
    v.payload.boolValue = b;
    return v;
}
inline Variant Int(int32_t i) {
    Variant v = Typed(VariantInt32);
    v.payload.int32Value = i;
    return v;
}
inline Variant Num(double d) {
    Variant v = Typed(VariantDouble);
    v.payload.doubleValue = d;
    return v;
}
inline Variant Str(StringId id) {
    Variant v = Typed(VariantString);
    v.payload.stringValue = id;
    return v;
}
inline Variant Obj(RuntimeObject* obj) {
    Variant v = Typed(VariantObject);
    v.payload.objectValue = obj;
    return v;
}
