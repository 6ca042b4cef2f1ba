#pragma once

#include <lua.hpp>

#include "zovModule.h"

// The benchmark program is the host: one Lua state with the standard
// libraries and the runtime initialised on the test module directory, made
// on first use and kept for the process.
lua_State* BenchState();

// Messages the runtime reported (the first one is printed).
long BenchErrors();

// The host table as a module gets it (through the probe module), or null
// when the runtime or the probe did not load.
const RuntimeHostFuncs* BenchHostFuncs();

// The table the probe loaded as `checkprobe` gets: a checked one when
// ZOV_CHECK names checkprobe (zov_bench run so), else null.
const RuntimeHostFuncs* BenchCheckedFuncs();

// Inline, as a module writes them: the raw side's pushes are inline too.
inline Variant Number(double d) {
    Variant v;
    v.type = VariantDouble;
    v.payload.doubleValue = d;
    return v;
}

inline Variant Text(StringId id) {
    Variant v;
    v.type = VariantString;
    v.payload.stringValue = id;
    return v;
}

inline Variant Object(RuntimeObject* obj) {
    Variant v;
    v.type = VariantObject;
    v.payload.objectValue = obj;
    return v;
}

// Gives back what a Variant written by a slot owns.
inline void Release(const RuntimeHostFuncs* host, const Variant& v) {
    if (v.type == VariantString) host->DeleteLuaString(v.payload.stringValue);
    if (v.type == VariantObject) host->ReleaseObject(v.payload.objectValue);
}

// A table made with CreateTable, as the object a module holds and as a
// registry reference for the raw side to reach the same table.
struct HeldTable {
    RuntimeObject* obj = nullptr;
    int ref = LUA_NOREF;
};

// Makes one, or leaves both fields empty.
HeldTable MakeHeldTable(const RuntimeHostFuncs* host);
void DropHeldTable(const RuntimeHostFuncs* host, HeldTable& table);
