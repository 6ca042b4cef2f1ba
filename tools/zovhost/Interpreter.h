#pragma once

struct lua_State;

// The pieces of running Lua code from the command line.  Errors are printed
// on stderr, after "zovhost: " unless `bare` (the interactive prompt).

// Calls the function below `nargs` arguments under a traceback handler,
// leaving `nresults` results (LUA_MULTRET: all of them).
bool Run(lua_State* L, int nargs, int nresults, bool bare = false);

// Runs what luaL_load* left: the chunk, or the error it printed.
bool RunChunk(lua_State* L, int loadStatus, bool bare = false);

// Prints the error value on the top and pops it.
void PrintError(lua_State* L, bool bare = false);

// Pushes the global `name` without running metamethods of _G (a script may
// give _G one that raises, and the caller holds no protected call).
void PushGlobal(lua_State* L, const char* name);

// require NAME; a false answer is an error after the runtime said why.
bool RequireModule(lua_State* L, const char* name);

// arg[0] is the script, arg[1..] its arguments, negative indices the rest.
void SetArgTable(lua_State* L, char** argv, int argc, int scriptIndex);

// Runs LUA_INIT_5_2, else LUA_INIT: "@FILE" runs FILE, anything else is code.
bool RunInit(lua_State* L);

// os.exit shuts the modules down first, so that their zovUnload still finds
// the state, then closes the state, so that their objects are destroyed,
// and exits as Lua's does.
void ShutDownModulesOnExit(lua_State* L);
