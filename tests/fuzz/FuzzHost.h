#pragma once

#include <cstddef>

#include <lua.hpp>

#include "zovModule.h"

// The host side both fuzz targets share: a fresh Lua state per input with
// a capped heap, the runtime initialised on it and the fuzz module loaded.
// A broken promise (an unbalanced stack, a Lua panic, an object left alive,
// a message past its buffer) aborts, which the fuzzer records as a crash.

struct FuzzModule {
    const RuntimeHostFuncs* host;
    RuntimeClass* (*cls)();
    RuntimeObject* (*make)(double);
    RuntimeObject* (*published)();
    int32_t (*live)();
    void (*kept)(int32_t, Variant*);
};

// Opens the state: safe standard libraries only (no io, os or debug; load
// takes text chunks only), the runtime, the fuzz module.  Null when the
// state could not be made.
lua_State* FuzzOpen();
// From here on an allocation past `bytes` more than the heap holds now fails.
void FuzzCapHeap(std::size_t bytes);
// Gives the script a fresh budget of instructions (loops end as Lua errors).
void FuzzLimitInstructions(lua_State* L);
// The heap's size now.
std::size_t FuzzHeapInUse();
// The fuzz module's helpers (valid after FuzzOpen).
const FuzzModule& Module();
// Messages the runtime reported since FuzzOpen.
long FuzzMessages();
// Shuts the runtime down and closes the state, checking that the stack is
// back at `top` after the shutdown and that no fuzz object outlives the state.
void FuzzClose(lua_State* L, int top);
// Prints what broke and aborts.
[[noreturn]] void FuzzFail(const char* what);
