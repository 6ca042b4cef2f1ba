#pragma once

#include <cstring>

#include "zovModule.h"

// Variants as a module builds them.  Bytes a slot should not touch are
// filled with a recognisable pattern.
inline Variant Typed(int32_t type) {
    Variant v;
    std::memset(&v, 0xab, sizeof v);
    v.type = type;
    return v;
}
inline Variant Untouched() { return Typed(-99); }
inline Variant Void() { return Typed(VARIANT_VOID); }
inline Variant Null() { return Typed(VARIANT_NULL); }
inline Variant Bool(int32_t b) {
    Variant v = Typed(VARIANT_BOOL);
    v.payload.boolValue = b;
    return v;
}
inline Variant Int(int32_t i) {
    Variant v = Typed(VARIANT_INT32);
    v.payload.int32Value = i;
    return v;
}
inline Variant Num(double d) {
    Variant v = Typed(VARIANT_DOUBLE);
    v.payload.doubleValue = d;
    return v;
}
inline Variant Str(StringId id) {
    Variant v = Typed(VARIANT_STRING);
    v.payload.stringValue = id;
    return v;
}
inline Variant Obj(RuntimeObject* obj) {
    Variant v = Typed(VARIANT_OBJECT);
    v.payload.objectValue = obj;
    return v;
}
