#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

#include "zovModule.h"

// The host of the soak and reentry programs: one Lua state with the
// standard libraries, the runtime initialised on the test module directory
// and the fuzz module loaded.  Messages are kept for the program to read.
struct SoakHost {
    lua_State* L = nullptr;
    const RuntimeHostFuncs* host = nullptr;
    RuntimeObject* (*make)(double) = nullptr;
    int32_t (*live)() = nullptr;
    int32_t (*deepest)() = nullptr;
    void (*kept)(int32_t, Variant*) = nullptr;
};

// Opens the state and loads the module; exits the program on failure.
SoakHost& OpenSoakHost();
void CloseSoakHost();
std::vector<std::string>& SoakMessages();

// Runs a chunk; answers "" or the error text.
std::string RunLua(lua_State* L, const char* code);
// Entries of a registry table by its field name (-1 when there is none), and
// of the registry itself (its free list of references included).
long TableSize(lua_State* L, const char* registryField);
long RegistrySize(lua_State* L);
// Resident memory of the process, in KiB.
long ResidentKiB();
