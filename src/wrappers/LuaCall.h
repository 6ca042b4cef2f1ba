#pragma once

#include <cstdint>

#include "zovModule.h"

struct lua_State;

// Calls the function on the top of the script state's stack with the
// Variants as arguments, protected, with exactly one result.  The function
// is consumed on every path.  On success the result is converted into
// `*result`; on failure the error text is reported and 0 answered.
// `operation` names the caller in the too-many-arguments report.
int32_t CallWithVariants(lua_State* L, const char* operation, const Variant* args, uint32_t argCount,
                         Variant* result);

// Refuses argument runs the stack cannot take; answers whether there is room.
bool MakeRoomForArguments(lua_State* L, const char* operation, uint32_t argCount);
