#pragma once

struct lua_State;

// The interactive prompt: reads statements with line editing and history,
// runs each, prints what an expression gives, until end of input.
void RunInteractive(lua_State* L);
