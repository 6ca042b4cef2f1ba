#pragma once

#include <lua.hpp>

#include "zovModule.h"

// The benchmark program is the host: one Lua state with the standard
// libraries and the runtime initialised on the test module directory, made
// on first use and kept for the process.
lua_State* BenchState();

// Messages the runtime reported (the first one is printed).
long BenchErrors();
