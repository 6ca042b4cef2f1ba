/*
 * Runs one Lua state for the soak programs and answers the runtime's requests for that state and
 * its error reports. OpenSoakHost comes first: it fills the single static record that the exported
 * functions and the callers share, and CloseSoakHost ends its use. The other functions run chunks
 * and take counts that a program can compare before and after its work.
 */
#include "SoakHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

SoakHost soak;
std::vector<std::string> messages;

template <typename F>
void Resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (out == nullptr) {
        std::fprintf(stderr, "fuzzclass.dll has no %s\n", name);
        std::exit(2);
    }
}

// The index is made absolute because the pushed key would shift a relative one. Popping just the
// value leaves the key that lua_next needs, and its last call pops that key, so the stack ends
// balanced.
long CountEntries(lua_State* L, int index) {
    long count = 0;
    index = lua_absindex(L, index);
    lua_pushnil(L);  // ... nil
    while (lua_next(L, index) != 0) {
        ++count;
        lua_pop(L, 1);  // ... key
    }
    return count;
}

}  // namespace

extern "C" {
ZOV_EXPORT lua_State* zovGetScriptContext(void) { return soak.L; }
ZOV_EXPORT void zovDoError(const char* message) {
    // The cap keeps a run that reports errors in every cycle from growing the log without end.
    if (messages.size() < 1000) messages.push_back(message ? message : "(null)");
}
ZOV_EXPORT void zovFuzzCollect(void) {
    if (soak.L != nullptr) lua_gc(soak.L, LUA_GCCOLLECT, 0);
}
}

std::vector<std::string>& SoakMessages() { return messages; }

SoakHost& OpenSoakHost() {
    soak.L = luaL_newstate();
    luaL_openlibs(soak.L);
    zovModuleInit(ZOV_TEST_MODULE_DIR "/");
    const char* path = ZOV_TEST_MODULE_DIR "/fuzzclass.dll";
    if (zovModuleRequire(path) != 1) {
        std::fprintf(stderr, "cannot load %s\n", path);
        std::exit(2);
    }
    // RTLD_NOLOAD gives a handle to the copy zovModuleRequire mapped, or null, and never loads the
    // library afresh.
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) std::exit(2);
    const RuntimeHostFuncs* (*host)() = nullptr;
    Resolve(library, "fuzzclass_host", host);
    Resolve(library, "fuzzclass_new", soak.make);
    Resolve(library, "fuzzclass_live", soak.live);
    Resolve(library, "fuzzclass_deepest", soak.deepest);
    Resolve(library, "fuzzclass_kept", soak.kept);
    soak.host = host();
    return soak;
}

void CloseSoakHost() {
    // The runtime shuts down while zovGetScriptContext still answers an open state.
    zovModuleShutdown();
    lua_close(soak.L);
    soak.L = nullptr;
}

std::string RunLua(lua_State* L, const char* code) {
    int top = lua_gettop(L);
    std::string error;
    // A failed load and a failed call each leave one error value on top, which lua_settop drops
    // after the text is copied.
    if (luaL_loadstring(L, code) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        error = text ? text : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}

long TableSize(lua_State* L, const char* registryField) {
    lua_getfield(L, LUA_REGISTRYINDEX, registryField);  // ... table?
    long size = lua_istable(L, -1) ? CountEntries(L, -1) : -1;
    lua_pop(L, 1);  // ...
    return size;
}

long RegistrySize(lua_State* L) { return CountEntries(L, LUA_REGISTRYINDEX); }

long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(statm);
    // Pages to KiB: with 4096-byte pages, 300 resident pages give 300 * 4 = 1200.
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}
