// Whole walks of a table object through the host table, with EnumerateAll
// (one call) and with Enumerate (one call per pair), against the same walk
// on the raw Lua C API: lua_next and a conversion of every key and value.
// Our side gives back every Variant it was written, as a module must.  The
// sizes 10^3 to 10^5 and an O(N) fit show whether the walks stay linear.
#include <vector>

#include "BenchCompare.h"
#include "BenchHost.h"

namespace {

enum Shape { kStringKeys, kNumberKeys };

// Fills a table with n pairs, keys "k1".."kn" or 1..n, values 1..n.
void Fill(const HeldTable& table, int n, Shape shape) {
    lua_State* L = BenchState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, table.ref);  // ... table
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
    lua_pop(L, 1);  // ...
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

size_t RawWalk(int ref, std::vector<RawValue>& keys, std::vector<RawValue>& values) {
    lua_State* L = BenchState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... table
    size_t n = 0;
    lua_pushnil(L);                 // ... table nil
    while (lua_next(L, -2) != 0) {  // ... table key value
        Convert(L, -2, &keys[n]);
        Convert(L, -1, &values[n]);
        ++n;
        lua_pop(L, 1);  // ... table key
    }
    lua_pop(L, 1);  // ...
    benchmark::DoNotOptimize(keys.data());
    benchmark::DoNotOptimize(values.data());
    return n;
}

// A walk through the host table; answers the pairs it saw.
using Walk = size_t (*)(const RuntimeHostFuncs*, RuntimeObject*, std::vector<Variant>&, std::vector<Variant>&);

size_t WalkWithEnumerateAll(const RuntimeHostFuncs* host, RuntimeObject* obj, std::vector<Variant>& keys,
                            std::vector<Variant>& values) {
    uint32_t count = static_cast<uint32_t>(keys.size());
    if (!host->EnumerateAll(obj, count, keys.data(), values.data())) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        Release(host, keys[i]);
        Release(host, values[i]);
    }
    return count;
}

size_t WalkWithEnumerate(const RuntimeHostFuncs* host, RuntimeObject* obj, std::vector<Variant>&,
                         std::vector<Variant>&) {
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
    return n;
}

void WalkAgainstRaw(benchmark::State& state, Walk walk, Shape shape) {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    if (host == nullptr) return state.SkipWithError("the runtime or the probe module did not load");
    const int n = static_cast<int>(state.range(0));
    HeldTable table = MakeHeldTable(host);
    if (table.obj == nullptr) return state.SkipWithError("could not make the table");
    Fill(table, n, shape);
    std::vector<Variant> keys(n), values(n);
    std::vector<RawValue> rawKeys(n), rawValues(n);
    size_t seen = 0, rawSeen = 0;
    Side ours{[&] { seen = walk(host, table.obj, keys, values); }, {}, {}};
    Side raw{[&] { rawSeen = RawWalk(table.ref, rawKeys, rawValues); }, {}, {}};
    CompareWithRaw(state, n, ours, raw);
    DropHeldTable(host, table);
    lua_gc(BenchState(), LUA_GCCOLLECT, 0);
    if (seen != static_cast<size_t>(n) || rawSeen != seen) state.SkipWithError("a walk did not see every pair");
    state.SetComplexityN(n);
}

void BM_EnumerateAll_NumberKeys(benchmark::State& s) { WalkAgainstRaw(s, WalkWithEnumerateAll, kNumberKeys); }
void BM_EnumerateAll_StringKeys(benchmark::State& s) { WalkAgainstRaw(s, WalkWithEnumerateAll, kStringKeys); }
void BM_Enumerate_NumberKeys(benchmark::State& s) { WalkAgainstRaw(s, WalkWithEnumerate, kNumberKeys); }
void BM_Enumerate_StringKeys(benchmark::State& s) { WalkAgainstRaw(s, WalkWithEnumerate, kStringKeys); }

void Sizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Complexity(benchmark::oN);
}

BENCHMARK(BM_EnumerateAll_NumberKeys)->Apply(Sizes);
BENCHMARK(BM_EnumerateAll_StringKeys)->Apply(Sizes);
BENCHMARK(BM_Enumerate_NumberKeys)->Apply(Sizes);
BENCHMARK(BM_Enumerate_StringKeys)->Apply(Sizes);

}  // namespace
