// Proxies from Lua: `o.value`, `o.value = i`, `o:add(i)` and `o(i)` on the
// example counter object, each against the same loop on a raw object
// (RawObject.h) doing the same work.
#include <cstdio>
#include <string>

#include "BenchCompare.h"
#include "BenchHost.h"
#include "RawObject.h"

namespace {

constexpr int kOpsPerRun = 1000;

// The state with the example counter module loaded (the global "counter";
// its class compares interned name ids, as a module written for speed does)
// and the raw object as the global "rawobj"; made on first use.
lua_State* World() {
    static lua_State* world = [] {
        lua_State* L = BenchState();
        if (!zovModuleRequire(ZOV_EXAMPLE_MODULE_DIR "/counter.dll")) std::fprintf(stderr, "counter did not load\n");
        PushRawObject(L);            // raw
        lua_setglobal(L, "rawobj");  // (as before)
        return L;
    }();
    return world;
}

// A registry reference to a function(n) that runs `body` n times with `o`
// bound to the global `object`, or LUA_NOREF.
int LoopRef(lua_State* L, const char* object, const char* body) {
    std::string code = std::string("local o = ") + object +
                       " return function(n) local s = 0 for i = 1, n do " + body + " end return s end";
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "loop: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return LUA_NOREF;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

Side LoopSide(lua_State* L, int ref, benchmark::State& state) {
    return Side{[L, ref, &state] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... loop
        lua_pushinteger(L, kOpsPerRun);          // ... loop n
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);  // ...
    }, {}, {}};
}

void ProxyAgainstRaw(benchmark::State& state, const char* body) {
    lua_State* L = World();
    int proxyLoop = LoopRef(L, "counter", body), rawLoop = LoopRef(L, "rawobj", body);
    if (proxyLoop == LUA_NOREF || rawLoop == LUA_NOREF) {
        state.SkipWithError("could not compile the loops");
    } else {
        CompareWithRaw(state, kOpsPerRun, LoopSide(L, proxyLoop, state), LoopSide(L, rawLoop, state));
    }
    luaL_unref(L, LUA_REGISTRYINDEX, proxyLoop);
    luaL_unref(L, LUA_REGISTRYINDEX, rawLoop);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void BM_ScriptReadsProperty(benchmark::State& s) { ProxyAgainstRaw(s, "s = s + o.value"); }
void BM_ScriptWritesProperty(benchmark::State& s) { ProxyAgainstRaw(s, "o.value = i"); }
void BM_ScriptCallsMethod(benchmark::State& s) { ProxyAgainstRaw(s, "s = o:add(i)"); }
void BM_ScriptCallsObject(benchmark::State& s) { ProxyAgainstRaw(s, "s = o(i)"); }

BENCHMARK(BM_ScriptReadsProperty)->UseManualTime();
BENCHMARK(BM_ScriptWritesProperty)->UseManualTime();
BENCHMARK(BM_ScriptCallsMethod)->UseManualTime();
BENCHMARK(BM_ScriptCallsObject)->UseManualTime();

}  // namespace
