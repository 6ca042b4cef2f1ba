// Whole walks of a table object through the host table, with EnumerateAll
// (one call) and with Enumerate (one call per pair), each interleaved with
// the same walk on the raw Lua C API (lua_next and a conversion of every key
// and value), so that the ratio is measured in one run under one load.  The
// sizes 10^3 to 10^5 and an O(N) fit show whether the walks stay linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <lua.hpp>

#include "BenchHost.h"
#include "zovModule.h"

namespace {

// One state with the runtime, and the host table as the probe module got it;
// made on first use and kept for the process.
const RuntimeHostFuncs* Host() {
    static const RuntimeHostFuncs* host = [] {
        BenchState();
        const char* path = ZOV_TEST_MODULE_DIR "/hostprobe.dll";
        if (!zovModuleRequire(path)) return static_cast<const RuntimeHostFuncs*>(nullptr);
        void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        auto probe = library ? reinterpret_cast<const RuntimeHostFuncs* (*)()>(dlsym(library, "hostprobe_funcs"))
                             : nullptr;
        return probe ? probe() : nullptr;
    }();
    return host;
}

Variant Number(double d) {
    Variant v;
    v.type = VariantDouble;
    v.payload.doubleValue = d;
    return v;
}

void Release(const RuntimeHostFuncs* host, const Variant& v) {
    if (v.type == VariantString) host->DeleteLuaString(v.payload.stringValue);
    if (v.type == VariantObject) host->ReleaseObject(v.payload.objectValue);
}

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
            bool found = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == mark;
            lua_pop(L, 1);  // ... key value
            if (found) {
                lua_remove(L, -2);  // ... table
                lua_pushnil(L);
                lua_rawseti(L, -2, 1);
                return true;
            }
        }
        lua_pop(L, 1);  // ... key
    }
    return false;
}

enum Shape { kStringKeys, kNumberKeys };

// A table of n pairs, keys "k1".."kn" or 1..n, values 1..n: as an object,
// and as a registry reference for the raw walk.
struct Walked {
    RuntimeObject* obj = nullptr;
    int ref = LUA_NOREF;
};

Walked MakeTable(const RuntimeHostFuncs* host, int n, Shape shape) {
    Walked walked;
    if (!host->CreateTable(&walked.obj) || !walked.obj || !PushTableOf(host, walked.obj)) return walked;
    lua_State* L = BenchState();  // ... table
    for (int i = 1; i <= n; ++i) {
        if (shape == kStringKeys) {
            lua_pushfstring(L, "k%d", i);  // ... table key
            lua_pushnumber(L, i);          // ... table key value
            lua_rawset(L, -3);             // ... table
        } else {
            lua_pushnumber(L, i);   // ... table value
            lua_rawseti(L, -2, i);  // ... table
        }
    }
    walked.ref = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
    return walked;
}

// What the raw walk converts each key and value to.
struct RawValue {
    int type;
    double number;
    const char* text;
};

void Convert(lua_State* L, int index, RawValue* out) {
    out->type = lua_type(L, index);
    if (out->type == LUA_TNUMBER) out->number = lua_tonumberx(L, index, nullptr);
    if (out->type == LUA_TSTRING) out->text = lua_tolstring(L, index, nullptr);
}

// The raw walk; answers its duration in seconds.
double RawWalk(int ref, std::vector<RawValue>& keys, std::vector<RawValue>& values) {
    lua_State* L = BenchState();
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... table
    size_t n = 0;
    lua_pushnil(L);                           // ... table nil
    while (lua_next(L, -2) != 0) {            // ... table key value
        Convert(L, -2, &keys[n]);
        Convert(L, -1, &values[n]);
        ++n;
        lua_pop(L, 1);                        // ... table key
    }
    lua_pop(L, 1);                            // ...
    auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(keys.data());
    benchmark::DoNotOptimize(values.data());
    return std::chrono::duration<double>(stop - start).count();
}

// The walk through the host table, with every written Variant given back as
// a module must; answers its duration in seconds and the pairs it saw.
using WrapperWalk = double (*)(const RuntimeHostFuncs*, RuntimeObject*, std::vector<Variant>&,
                               std::vector<Variant>&, size_t*);

double WalkWithEnumerateAll(const RuntimeHostFuncs* host, RuntimeObject* obj, std::vector<Variant>& keys,
                            std::vector<Variant>& values, size_t* seen) {
    auto start = std::chrono::steady_clock::now();
    uint32_t count = static_cast<uint32_t>(keys.size());
    *seen = host->EnumerateAll(obj, count, keys.data(), values.data()) ? count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Release(host, keys[i]);
        Release(host, values[i]);
    }
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

double WalkWithEnumerate(const RuntimeHostFuncs* host, RuntimeObject* obj, std::vector<Variant>&,
                         std::vector<Variant>&, size_t* seen) {
    auto start = std::chrono::steady_clock::now();
    Variant key, value;
    key.type = VariantNull;
    size_t n = 0;
    for (;;) {
        Variant previous = key;
        if (!host->Enumerate(obj, &previous, &key, &value)) break;
        Release(host, previous);
        if (key.type == VariantNull) break;
        Release(host, value);
        ++n;
    }
    *seen = n;
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

void CompareWithRaw(benchmark::State& state, WrapperWalk walk, Shape shape) {
    const RuntimeHostFuncs* host = Host();
    if (host == nullptr) {
        state.SkipWithError("the runtime or the probe module did not load");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    Walked table = MakeTable(host, n, shape);
    if (table.ref == LUA_NOREF) {
        state.SkipWithError("could not make the table");
        return;
    }
    std::vector<Variant> keys(n), values(n);
    std::vector<RawValue> rawKeys(n), rawValues(n);
    double wrapperTotal = 0, rawTotal = 0;
    long errorsBefore = BenchErrors();
    size_t seen = 0;
    for (auto _ : state) {
        rawTotal += RawWalk(table.ref, rawKeys, rawValues);
        double wrapper = walk(host, table.obj, keys, values, &seen);
        wrapperTotal += wrapper;
        state.SetIterationTime(wrapper);
    }
    host->ReleaseObject(table.obj);
    luaL_unref(BenchState(), LUA_REGISTRYINDEX, table.ref);
    lua_gc(BenchState(), LUA_GCCOLLECT, 0);
    if (BenchErrors() != errorsBefore) state.SkipWithError("the runtime reported errors");
    if (seen != static_cast<size_t>(n)) state.SkipWithError("the walk did not see every pair");
    double pairs = static_cast<double>(state.iterations()) * n;
    state.SetItemsProcessed(static_cast<int64_t>(pairs));
    state.SetComplexityN(n);
    state.counters["wrapper_ns_per_pair"] = wrapperTotal / pairs * 1e9;
    state.counters["raw_ns_per_pair"] = rawTotal / pairs * 1e9;
    state.counters["ratio"] = rawTotal > 0 ? wrapperTotal / rawTotal : 0;
}

void BM_EnumerateAll_StringKeys(benchmark::State& s) { CompareWithRaw(s, WalkWithEnumerateAll, kStringKeys); }
void BM_EnumerateAll_NumberKeys(benchmark::State& s) { CompareWithRaw(s, WalkWithEnumerateAll, kNumberKeys); }
void BM_Enumerate_StringKeys(benchmark::State& s) { CompareWithRaw(s, WalkWithEnumerate, kStringKeys); }
void BM_Enumerate_NumberKeys(benchmark::State& s) { CompareWithRaw(s, WalkWithEnumerate, kNumberKeys); }

void Sizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Complexity(benchmark::oN);
}

BENCHMARK(BM_EnumerateAll_StringKeys)->Apply(Sizes);
BENCHMARK(BM_EnumerateAll_NumberKeys)->Apply(Sizes);
BENCHMARK(BM_Enumerate_StringKeys)->Apply(Sizes);
BENCHMARK(BM_Enumerate_NumberKeys)->Apply(Sizes);

}  // namespace
