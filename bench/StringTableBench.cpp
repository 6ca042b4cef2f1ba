// CreateLuaString of N texts, 10^3 to 10^5, that are already interned (the
// string table then holds N texts) or fresh (never seen by Lua before; each
// run makes texts of its own), against the raw way for native code to keep
// a Lua string alive: lua_pushstring and luaL_ref on the registry.  Like an
// interned id, a reference is a handle the text can be pushed back from;
// Lua's own interning makes the push of an existing text a lookup, of a
// fresh one an allocation.  Giving the ids and references back is not timed,
// nor the full collection after each side's run, which keeps either side from
// paying for the garbage of the other: what is timed is interning alone.
#include <cstdio>
#include <vector>

#include "BenchCompare.h"
#include "BenchHost.h"

namespace {

// N texts of one fixed width in one block, renamed on demand.
class Texts {
public:
    explicit Texts(int n) : block_(static_cast<size_t>(n) * kWidth), texts_(n) {
        for (int i = 0; i < n; ++i) texts_[i] = &block_[static_cast<size_t>(i) * kWidth];
        Name("text", 0);
    }
    void Name(const char* prefix, unsigned generation) {
        for (size_t i = 0; i < texts_.size(); ++i) {
            std::snprintf(&block_[i * kWidth], kWidth, "%s%u_%zu", prefix, generation, i);
        }
    }
    const std::vector<const char*>& All() const { return texts_; }
    const char** Data() { return texts_.data(); }

private:
    static constexpr size_t kWidth = 32;
    std::vector<char> block_;
    std::vector<const char*> texts_;
};

void InternAgainstRaw(benchmark::State& state, bool fresh) {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    if (host == nullptr) return state.SkipWithError("the runtime or the probe module did not load");
    lua_State* L = BenchState();
    const int n = static_cast<int>(state.range(0));
    Texts oursTexts(n), rawTexts(n);
    std::vector<StringId> held(n), ids(n);
    std::vector<int> refs(n);
    if (!fresh) host->CreateLuaStrings(oursTexts.Data(), n, held.data());
    unsigned generation = 0;

    Side ours{[&] {
        const std::vector<const char*>& texts = oursTexts.All();
        for (int i = 0; i < n; ++i) host->CreateLuaString(texts[i], &ids[i]);
    }, [&] {
        if (fresh) oursTexts.Name("ours", ++generation);
    }, [&] {
        host->DeleteLuaStrings(ids.data(), n);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }};
    Side raw{[&] {
        const std::vector<const char*>& texts = fresh ? rawTexts.All() : oursTexts.All();
        for (int i = 0; i < n; ++i) {
            lua_pushstring(L, texts[i]);                 // ... text
            refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
        }
    }, [&] {
        if (fresh) rawTexts.Name("raw", generation);
    }, [&] {
        for (int i = 0; i < n; ++i) luaL_unref(L, LUA_REGISTRYINDEX, refs[i]);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }};
    CompareWithRaw(state, n, ours, raw);
    if (!fresh) host->DeleteLuaStrings(held.data(), n);
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetComplexityN(n);
}

void BM_CreateLuaString_Existing(benchmark::State& s) { InternAgainstRaw(s, false); }
void BM_CreateLuaString_Fresh(benchmark::State& s) { InternAgainstRaw(s, true); }

void Sizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Complexity(benchmark::oN);
}

BENCHMARK(BM_CreateLuaString_Existing)->Apply(Sizes);
BENCHMARK(BM_CreateLuaString_Fresh)->Apply(Sizes);

}  // namespace
