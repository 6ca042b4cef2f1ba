#include "FuzzHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

lua_State* state = nullptr;
long messages = 0;
std::size_t used = 0;
std::size_t limit = 0;  // 0: no cap
FuzzModule module{};
// Whether a full collection is running.  A finaliser that collects again
// runs the other finalisers nested in its own call; enough of them overflow
// Lua's C stack, and Lua then drops the finalisers it could not call (Lua's
// own limit, reached by plain scripts too): nested collections are skipped.
bool collecting = false;
constexpr int kHookEvery = 100;        // instructions between two hook calls
constexpr long kBudget = 1000;         // hook calls a script may take
long budget = 0;
lua_State* mainThread = nullptr;

// Over budget the hook comes at every instruction and raises each time, on
// this thread and the main one, so that no pcall in a loop keeps the script
// alive.  Trivial locals only: it leaves by longjmp.
void CountHook(lua_State* L, lua_Debug*) {
    if (--budget >= 0) return;
    if (budget == -1) {
        lua_sethook(mainThread, lua_gethook(L), LUA_MASKCOUNT, 1);
        lua_sethook(L, lua_gethook(L), LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "instruction limit");
}


// Lua's allocator with a cap: growing past it fails, as a full heap would;
// shrinking and freeing always succeed (Lua relies on that).
void* Alloc(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    if (block == nullptr) oldSize = 0;
    if (newSize == 0) {
        std::free(block);
        used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && limit != 0 && used - oldSize + newSize > limit) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown == nullptr && newSize > oldSize) return nullptr;
    if (grown == nullptr) return block;
    used = used - oldSize + newSize;
    return grown;
}

// collectgarbage with nested full collections skipped (see `collecting`).
// Only C frames: the original may raise, passed on after the flag is reset.
int GuardedCollect(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    bool full = option[0] == 'c' && option[1] == 'o';  // "collect"
    if (full && collecting) {
        lua_pushinteger(L, 0);
        return 1;
    }
    int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));  // args original
    lua_insert(L, 1);                       // original args
    if (full) collecting = true;
    int status = lua_pcall(L, args, LUA_MULTRET, 0);
    if (full) collecting = false;
    if (status != LUA_OK) return lua_error(L);
    return lua_gettop(L);
}

int Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "Lua panic: %s\n", text ? text : "(no text)");
    std::abort();
}

// What the fuzzed scripts may not do: leave the process, touch files, load
// binary chunks (Lua does not check them), reach the registry, or match
// patterns and repeat strings at length (C loops no instruction budget
// bounds).
const char kPrelude[] =
    "local load = load\n"
    "_G.load = function(chunk, name, mode, ...) return load(chunk, name, 't', ...) end\n"
    "_G.loadstring = function(chunk, name) return load(chunk, name, 't') end\n"
    "_G.dofile, _G.loadfile, string.dump = nil, nil, nil\n"
    "string.find, string.match, string.gmatch, string.gsub = nil, nil, nil, nil\n"
    // Long repeats only spend the run's time copying.
    "local rep = string.rep\n"
    "string.rep = function(s, n, ...)\n"
    "  if type(s) == 'string' and type(n) == 'number' and #s * n > 65536 then error('rep too long') end\n"
    "  return rep(s, n, ...)\n"
    "end\n"
    "_G.print = function() end\n";

template <typename F>
void Resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (out == nullptr) FuzzFail(name);
}

bool LoadModule() {
    static const std::string path = std::string(ZOV_FUZZ_MODULE_DIR) + "/fuzzclass.dll";
    if (zovModuleRequire(path.c_str()) != 1) return false;
    if (module.host == nullptr) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) FuzzFail("the fuzz module is not mapped");
        const RuntimeHostFuncs* (*host)() = nullptr;
        Resolve(library, "fuzzclass_host", host);
        Resolve(library, "fuzzclass_class", module.cls);
        Resolve(library, "fuzzclass_new", module.make);
        Resolve(library, "fuzzclass_published", module.published);
        Resolve(library, "fuzzclass_live", module.live);
        Resolve(library, "fuzzclass_kept", module.kept);
        module.host = host();
    }
    return true;
}

}  // namespace

extern "C" {
ZOV_EXPORT lua_State* zovGetScriptContext(void) { return state; }
ZOV_EXPORT void zovDoError(const char* message) {
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;  // to read a crash's story
    ++messages;
    if (verbose && message != nullptr) std::fprintf(stderr, "zovDoError: %s\n", message);
    if (message == nullptr) FuzzFail("a null message");
    if (std::strlen(message) > 255) FuzzFail("a message longer than its 256-byte buffer");
}
// The fuzz module's way to collect garbage in the middle of its callbacks.
// A raise from a finaliser leaves the flag set: no more collections of this
// kind for the rest of the input.
ZOV_EXPORT void zovFuzzCollect(void) {
    if (state == nullptr || collecting) return;
    collecting = true;
    lua_gc(state, LUA_GCCOLLECT, 0);
    collecting = false;
}
}

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

lua_State* FuzzOpen() {
    limit = 0;
    messages = 0;
    lua_State* L = lua_newstate(Alloc, nullptr);
    if (L == nullptr) return nullptr;
    lua_atpanic(L, Panic);
    static const luaL_Reg libraries[] = {{"_G", luaopen_base},           {LUA_COLIBNAME, luaopen_coroutine},
                                         {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
                                         {LUA_BITLIBNAME, luaopen_bit32}, {LUA_MATHLIBNAME, luaopen_math}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    // The debug library lets a script replace the registry's internals; those
    // paths are hardened and tested on their own.  Open it on request only.
    static const bool withDebug = std::getenv("FUZZ_WITH_DEBUG") != nullptr;
    if (withDebug) {
        luaL_requiref(L, LUA_DBLIBNAME, luaopen_debug, 1);
        lua_pop(L, 1);
    }
    if (luaL_loadstring(L, kPrelude) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) FuzzFail("the prelude");
    collecting = false;
    lua_getglobal(L, "collectgarbage");           // original
    lua_pushcclosure(L, GuardedCollect, 1);       // guarded
    lua_setglobal(L, "collectgarbage");
    state = L;
    zovModuleInit(ZOV_FUZZ_MODULE_DIR "/");
    if (!LoadModule()) FuzzFail("the fuzz module did not load");
    return L;
}

void FuzzCapHeap(std::size_t bytes) { limit = bytes == 0 ? 0 : used + bytes; }

void FuzzLimitInstructions(lua_State* L) {
    budget = kBudget;
    mainThread = L;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
}

std::size_t FuzzHeapInUse() { return used; }

const FuzzModule& Module() { return module; }

long FuzzMessages() { return messages; }

// Entries of the registry's string table; 0 when there is none.
long StringTableEntries(lua_State* L) {
    long entries = 0;
    lua_pushliteral(L, "__stringtable");  // ... name   (raw: a script may have given the registry a metatable)
    lua_rawget(L, LUA_REGISTRYINDEX);     // ... table?
    if (lua_istable(L, -1)) {
        lua_pushnil(L);  // ... table nil
        while (lua_next(L, -2) != 0) {
            ++entries;
            lua_pop(L, 1);  // ... table key
        }
    }
    lua_pop(L, 1);  // ...
    return entries;
}

void FuzzClose(lua_State* L, int top) {
    zovModuleShutdown();
    if (lua_gettop(L) != top) FuzzFail("the stack moved during the shutdown");
    // Every holder of a string has given it back: the module at its unload,
    // the target before the shutdown, the runtime after each call.
    if (StringTableEntries(L) != 0) FuzzFail("strings left in the string table after the shutdown");
    lua_close(L);
    state = nullptr;
    limit = 0;
    if (module.live() != 0) FuzzFail("a fuzz object outlived its Lua state");
    if (used != 0) FuzzFail("the closed state left Lua memory allocated");
}
