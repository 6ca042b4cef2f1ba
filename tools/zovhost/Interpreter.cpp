#include "Interpreter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "zovModule.h"

namespace {

// lua_pcall calls this before the stack unwinds, so the failing frames are still there to list.
int Traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

// Ctrl-C while Lua code runs: as the interpreter does, the signal only
// sets a hook, and the hook raises the error at the next call, return or
// count, where raising is safe.
lua_State* running = nullptr;

void StopHook(lua_State* L, lua_Debug*) {
    lua_sethook(L, nullptr, 0, 0);
    luaL_error(L, "interrupted!");
}

extern "C" void OnInterrupt(int signal) {
    std::signal(signal, SIG_DFL);  // a second Ctrl-C ends the process at once
    lua_sethook(running, StopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

}  // namespace

void PrintError(lua_State* L, bool bare) {
    const char* message = lua_tostring(L, -1);
    if (message == nullptr) message = "(error object is not a string)";
    std::fprintf(stderr, "%s%s\n", bare ? "" : "zovhost: ", message);
    std::fflush(stderr);
    lua_pop(L, 1);
}

bool Run(lua_State* L, int nargs, int nresults, bool bare) {
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    lua_State* outer = running;
    running = L;
    std::signal(SIGINT, OnInterrupt);
    int status = lua_pcall(L, nargs, nresults, base);
    std::signal(SIGINT, SIG_DFL);
    running = outer;
    lua_remove(L, base);
    if (status == LUA_OK) return true;
    PrintError(L, bare);
    return false;
}

bool RunChunk(lua_State* L, int loadStatus, bool bare) {
    if (loadStatus != LUA_OK) {
        PrintError(L, bare);
        return false;
    }
    return Run(L, 0, 0, bare);
}

void PushGlobal(lua_State* L, const char* name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);  // ... _G
    lua_pushstring(L, name);                              // ... _G name
    lua_rawget(L, -2);                                    // ... _G value
    lua_remove(L, -2);                                    // ... value
}

bool RequireModule(lua_State* L, const char* name) {
    PushGlobal(L, "require");
    lua_pushstring(L, name);
    if (!Run(L, 1, 1)) return false;
    bool loaded = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!loaded) std::fprintf(stderr, "zovhost: module '%s' not loaded\n", name);
    return loaded;
}

void SetArgTable(lua_State* L, char** argv, int argc, int scriptIndex) {
    lua_createtable(L, argc - scriptIndex, scriptIndex + 1);
    for (int i = 0; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        // For `zovhost -i a.lua x` scriptIndex is 2, so the keys run from -2 to 1.
        lua_rawseti(L, -2, i - scriptIndex);
    }
    lua_setglobal(L, "arg");
}

bool RunInit(lua_State* L) {
    const char* name = "=LUA_INIT_5_2";
    // The '=' tells Lua to show the rest as the chunk name unchanged; name + 1 skips it to give
    // the variable's name.
    const char* init = std::getenv(name + 1);
    if (init == nullptr) {
        name = "=LUA_INIT";
        init = std::getenv(name + 1);
    }
    if (init == nullptr) return true;
    if (init[0] == '@') return RunChunk(L, luaL_loadfile(L, init + 1));
    return RunChunk(L, luaL_loadbuffer(L, init, std::strlen(init), name));
}

namespace {

// The state is closed too, with or without the second argument, so that
// the proxies' finalisers destroy the modules' objects before the end.
int ExitAfterShutdown(lua_State* L) {  // code?   (Lua's os.exit is upvalue 1)
    zovModuleShutdown();
    lua_settop(L, 1);                       // code
    lua_pushvalue(L, lua_upvalueindex(1));  // code exit
    lua_insert(L, 1);                       // exit code
    lua_pushboolean(L, 1);                  // exit code true
    lua_call(L, 2, 0);                      // does not return
    return 0;
}

}  // namespace

void ShutDownModulesOnExit(lua_State* L) {
    PushGlobal(L, "os");  // os?
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "exit");  // os exit?
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, ExitAfterShutdown, 1);  // os wrapped
            lua_setfield(L, -2, "exit");                // os
        } else {
            lua_pop(L, 1);  // os
        }
    }
    lua_pop(L, 1);
}
