#pragma once

struct lua_State;

// zovhost --inspect FILE: whether FILE loads, which kind of module it is
// (its luaopen_ export, or which of the four protocol exports it has), and
// what loading it publishes: new globals and the classes of their objects.
// Answers the exit status.
int InspectModule(lua_State* L, const char* path);
