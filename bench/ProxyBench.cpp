// Making proxies: N objects (10^3 to 10^5) created by native code and handed
// to Lua, kept alive by a Lua table, against N raw objects (RawObject.h)
// stored the same way.  Ours: CreateLuaObject, SetProperty of the holding
// table object with the object (which makes its proxy), ReleaseObject of the
// module's reference.  Raw: the userdata, its metatable, lua_rawseti into
// the holding table reached by its registry reference.  Clearing the tables
// and collecting the objects is not timed.
//
// Memory: bytes per live object, read from the C heap (mallinfo2: Lua's
// allocations and the runtime's together) and from Lua's own count, after
// full collections, in steady state: a first round of N objects has already
// grown the holding tables and the proxy cache, whose slots are therefore
// not counted.  The module's own data behind userData is not counted; the
// raw userdata's number is.
#include <malloc.h>

#include <vector>

#include "BenchCompare.h"
#include "BenchHost.h"
#include "RawObject.h"

namespace {

extern "C" int32_t BenchDestruct(RuntimeObject*) { return 1; }

// A class with nothing but a destruct, so that the last release reports
// nothing; the runtime fills the other entries.
RuntimeClass benchClass = {"BenchObject", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, BenchDestruct};

struct Holders {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    HeldTable ours;
    int raw = LUA_NOREF;
    std::vector<double> data;

    explicit Holders(int n) : data(n) {
        if (host == nullptr) return;
        ours = MakeHeldTable(host);
        lua_createtable(BenchState(), 0, 0);                  // ... holder
        raw = luaL_ref(BenchState(), LUA_REGISTRYINDEX);  // ...
    }
    ~Holders() {
        if (host) DropHeldTable(host, ours);
        luaL_unref(BenchState(), LUA_REGISTRYINDEX, raw);
        lua_gc(BenchState(), LUA_GCCOLLECT, 0);
    }
    bool Ready() const { return ours.obj != nullptr; }
    int size() const { return static_cast<int>(data.size()); }

    void MakeOurs() {
        for (int i = 0; i < size(); ++i) {
            RuntimeObject* obj = nullptr;
            host->CreateLuaObject(&data[i], &benchClass, &obj);
            Variant key = Number(i + 1), value = Object(obj);
            host->SetProperty(ours.obj, &key, &value);
            host->ReleaseObject(obj);
        }
    }
    void MakeRaw() {
        lua_State* L = BenchState();
        for (int i = 0; i < size(); ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, raw);  // ... holder
            PushRawObject(L);                        // ... holder object
            lua_rawseti(L, -2, i + 1);               // ... holder
            lua_pop(L, 1);                           // ...
        }
    }
    // Empties a holding table and collects what it held.
    void Clear(int ref) {
        lua_State* L = BenchState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... holder
        for (int i = 1; i <= size(); ++i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
        lua_pop(L, 1);  // ...
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    void ClearOurs() { Clear(ours.ref); }
    void ClearRaw() { Clear(raw); }
};

void BM_ProxyCreate(benchmark::State& state) {
    Holders holders(static_cast<int>(state.range(0)));
    if (!holders.Ready()) return state.SkipWithError("the runtime or the holding table is missing");
    Side ours{[&] { holders.MakeOurs(); }, {}, [&] { holders.ClearOurs(); }};
    Side raw{[&] { holders.MakeRaw(); }, {}, [&] { holders.ClearRaw(); }};
    CompareWithRaw(state, holders.size(), ours, raw);
    state.SetComplexityN(state.range(0));
}

struct Footprint {
    double heap;  // bytes in use on the C heap
    double lua;   // bytes Lua counts
};

Footprint Measure() {
    lua_State* L = BenchState();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    struct mallinfo2 info = mallinfo2();
    return {static_cast<double>(info.uordblks),
            lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0)};
}

void BM_ProxyMemory(benchmark::State& state) {
    const long errorsBefore = BenchErrors();
    Holders holders(static_cast<int>(state.range(0)));
    if (!holders.Ready()) return state.SkipWithError("the runtime or the holding table is missing");
    const double n = holders.size();
    holders.MakeOurs();
    holders.MakeRaw();
    holders.ClearOurs();
    holders.ClearRaw();
    Footprint ours{0, 0}, raw{0, 0};
    for (auto _ : state) {
        Footprint start = Measure();
        holders.MakeOurs();
        Footprint made = Measure();
        holders.ClearOurs();
        ours = {(made.heap - start.heap) / n, (made.lua - start.lua) / n};
        start = Measure();
        holders.MakeRaw();
        made = Measure();
        holders.ClearRaw();
        raw = {(made.heap - start.heap) / n, (made.lua - start.lua) / n};
    }
    if (BenchErrors() != errorsBefore) state.SkipWithError("the runtime reported errors");
    state.counters["ours_bytes"] = ours.heap;
    state.counters["raw_bytes"] = raw.heap;
    state.counters["ratio"] = raw.heap > 0 ? ours.heap / raw.heap : 0;
    state.counters["ours_lua_bytes"] = ours.lua;
    state.counters["raw_lua_bytes"] = raw.lua;
}

void Sizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(10)->Range(1000, 100000); }

BENCHMARK(BM_ProxyCreate)->Apply(Sizes)->UseManualTime()->Complexity(benchmark::oN);
BENCHMARK(BM_ProxyMemory)->Apply(Sizes)->Iterations(1);

}  // namespace
