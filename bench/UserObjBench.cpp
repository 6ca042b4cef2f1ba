// Hot paths of proxies from Lua: `o.value` and `o:add(i)` on the example
// counter object, each run interleaved with the same loop on a raw userdata
// whose C __index does the same work, so the ratio is measured in one run
// under one load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "BenchHost.h"
#include "zovModule.h"

namespace {

constexpr int kOpsPerRun = 1000;

// The raw counterpart: a full userdata holding a number, read and added to
// through a C __index, with no runtime in between.
struct RawObject {
    double x;
};

int RawAdd(lua_State* L) {
    auto* self = static_cast<RawObject*>(lua_touserdata(L, 1));
    self->x += luaL_checknumber(L, 2);
    lua_pushnumber(L, self->x);
    return 1;
}

int RawIndex(lua_State* L) {
    auto* self = static_cast<RawObject*>(lua_touserdata(L, 1));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0) {
        lua_pushnumber(L, self->x);
    } else if (key && std::strcmp(key, "add") == 0) {
        lua_pushcfunction(L, RawAdd);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// One Lua state with the runtime, the example counter module loaded (its
// class compares interned name ids, as a module written for speed does:
// the global "counter") and a raw object ("rawobj"); made on first use and
// kept for the process.
lua_State* World() {
    static lua_State* world = nullptr;
    if (world) return world;
    world = BenchState();
    lua_State* L = world;
    if (!zovModuleRequire(ZOV_EXAMPLE_MODULE_DIR "/counter.dll")) std::fprintf(stderr, "counter did not load\n");
    auto* raw = static_cast<RawObject*>(lua_newuserdata(L, sizeof(RawObject)));  // raw
    raw->x = 0;
    lua_newtable(L);                  // raw meta
    lua_pushcfunction(L, RawIndex);   // raw meta index
    lua_setfield(L, -2, "__index");   // raw meta
    lua_setmetatable(L, -2);          // raw
    lua_setglobal(L, "rawobj");       // (empty)
    return L;
}

// Leaves on the stack a function(n) that runs `body` n times with `o` bound
// to the global `object`.
bool PushLoop(lua_State* L, const char* object, const char* body) {
    std::string code = std::string("local o = ") + object +
                       " return function(n) local s = 0 for i = 1, n do " + body + " end return s end";
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "loop: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Runs the loop at `index` once; answers its duration in seconds.
double RunLoop(lua_State* L, int index, benchmark::State& state) {
    lua_pushvalue(L, index);
    lua_pushinteger(L, kOpsPerRun);
    auto start = std::chrono::steady_clock::now();
    int status = lua_pcall(L, 1, 1, 0);
    auto stop = std::chrono::steady_clock::now();
    if (status != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    return std::chrono::duration<double>(stop - start).count();
}

// Times the proxy loop (reported as the benchmark's time) against the raw
// loop run right before it in every iteration.
void CompareWithRaw(benchmark::State& state, const char* body) {
    lua_State* L = World();
    int top = lua_gettop(L);
    if (!PushLoop(L, "counter", body) || !PushLoop(L, "rawobj", body)) {
        state.SkipWithError("could not compile the loops");
        lua_settop(L, top);
        return;
    }
    int proxyLoop = top + 1, rawLoop = top + 2;
    double proxyTotal = 0, rawTotal = 0;
    long errorsBefore = BenchErrors();
    for (auto _ : state) {
        rawTotal += RunLoop(L, rawLoop, state);
        double proxy = RunLoop(L, proxyLoop, state);
        proxyTotal += proxy;
        state.SetIterationTime(proxy);
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (BenchErrors() != errorsBefore) state.SkipWithError("the runtime reported errors");
    double ops = static_cast<double>(state.iterations()) * kOpsPerRun;
    state.SetItemsProcessed(static_cast<int64_t>(ops));
    state.counters["proxy_ns"] = proxyTotal / ops * 1e9;
    state.counters["raw_ns"] = rawTotal / ops * 1e9;
    state.counters["ratio"] = rawTotal > 0 ? proxyTotal / rawTotal : 0;
}

void BM_UserObjPropertyRead(benchmark::State& state) { CompareWithRaw(state, "s = s + o.value"); }
void BM_UserObjMethodCall(benchmark::State& state) { CompareWithRaw(state, "s = o:add(i)"); }

BENCHMARK(BM_UserObjPropertyRead)->UseManualTime();
BENCHMARK(BM_UserObjMethodCall)->UseManualTime();

}  // namespace
