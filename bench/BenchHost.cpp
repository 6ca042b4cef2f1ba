/*
 * Sets up the process-wide Lua state and runtime that the benchmarks share, and fetches host
 * function tables from probe modules loaded through that runtime. Everything starts from
 * BenchState, which the other functions call as needed, so no explicit set-up call is required.
 * Held tables pair a runtime object with a registry reference to the same Lua table, found by
 * writing a marker through the object and searching the registry for it.
 */
#include "BenchHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

lua_State* state = nullptr;
long errors = 0;

// A table object made with CreateTable lives only in the registry: mark it
// through the object and find it there; pushes it, or nothing.
bool PushTableOf(const RuntimeHostFuncs* host, RuntimeObject* obj) {
    lua_State* L = BenchState();
    const double mark = 161803.5;
    Variant key = Number(1), value = Number(mark);
    if (!host->SetProperty(obj, &key, &value)) return false;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {  // ... key value
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 1);  // ... key value value[1]
            // The type test comes first because lua_tonumber would also accept a numeric string.
            bool found = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == mark;
            lua_pop(L, 1);  // ... key value
            if (found) {
                lua_remove(L, -2);  // ... table
                // Clears the marker, so the caller gets the table with slot 1 empty again.
                lua_pushnil(L);
                lua_rawseti(L, -2, 1);
                return true;
            }
        }
        lua_pop(L, 1);  // ... key
    }
    return false;
}

}  // namespace

extern "C" {
ZOV_EXPORT lua_State* zovGetScriptContext(void) { return state; }
ZOV_EXPORT void zovDoError(const char* message) {
    if (errors++ == 0) std::fprintf(stderr, "zovDoError: %s\n", message ? message : "(null)");
}
}

// Ends the way a host should: modules unloaded while the state is open.
// Made after the runtime's own singletons, so it goes first at exit.
struct Closer {
    // `state` is reset only after lua_close, so zovGetScriptContext still answers with the open
    // state while modules shut down.
    ~Closer() {
        zovModuleShutdown();
        lua_close(state);
        state = nullptr;
    }
};

lua_State* BenchState() {
    if (state != nullptr) return state;
    // Assigned before zovModuleInit, so a request for the script context during initialisation
    // already gets this state.
    state = luaL_newstate();
    luaL_openlibs(state);
    zovModuleInit(ZOV_TEST_MODULE_DIR "/");
    static Closer closer;
    return state;
}

long BenchErrors() { return errors; }

const RuntimeHostFuncs* BenchHostFuncs() {
    // The static keeps the first result, null included: a failed load is not tried again.
    static const RuntimeHostFuncs* host = [] {
        BenchState();
        const char* path = ZOV_TEST_MODULE_DIR "/hostprobe.dll";
        if (!zovModuleRequire(path)) return static_cast<const RuntimeHostFuncs*>(nullptr);
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the probe
        // asked is the copy zovModuleRequire loaded.
        void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        auto probe = library ? reinterpret_cast<const RuntimeHostFuncs* (*)()>(dlsym(library, "hostprobe_funcs"))
                             : nullptr;
        return probe ? probe() : nullptr;
    }();
    return host;
}

const RuntimeHostFuncs* BenchCheckedFuncs() {
    static const RuntimeHostFuncs* host = [] {
        const char* check = std::getenv("ZOV_CHECK");
        if (BenchHostFuncs() == nullptr || check == nullptr || std::strcmp(check, "checkprobe") != 0)
            return static_cast<const RuntimeHostFuncs*>(nullptr);
        const char* path = ZOV_TEST_MODULE_DIR "/checkprobe.dll";
        if (!zovModuleRequire(path)) return static_cast<const RuntimeHostFuncs*>(nullptr);
        void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        auto probe = library ? reinterpret_cast<const RuntimeHostFuncs* (*)()>(dlsym(library, "hostprobe_funcs"))
                             : nullptr;
        const RuntimeHostFuncs* funcs = probe ? probe() : nullptr;
        // Getting the same pointer as the ordinary table means no separate checked table was
        // handed out, which counts as null.
        return funcs != BenchHostFuncs() ? funcs : nullptr;
    }();
    return host;
}

HeldTable MakeHeldTable(const RuntimeHostFuncs* host) {
    HeldTable table;
    if (!host->CreateTable(&table.obj) || table.obj == nullptr) return table;
    if (!PushTableOf(host, table.obj)) {  // ... table
        // Without a reference the raw side could not reach the table, so the object is given back
        // and both fields stay empty.
        host->ReleaseObject(table.obj);
        table.obj = nullptr;
        return table;
    }
    table.ref = luaL_ref(BenchState(), LUA_REGISTRYINDEX);  // ...
    return table;
}

void DropHeldTable(const RuntimeHostFuncs* host, HeldTable& table) {
    if (table.obj) host->ReleaseObject(table.obj);
    if (table.ref != LUA_NOREF) luaL_unref(BenchState(), LUA_REGISTRYINDEX, table.ref);
    // Resetting both fields makes a second drop of the same table do nothing.
    table = HeldTable();
}
