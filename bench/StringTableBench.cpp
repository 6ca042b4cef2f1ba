// CreateLuaString of N texts, 10^3 to 10^5, that are already interned (the
// string table then holds N texts) or fresh (never seen by Lua before; each
// run makes texts of its own), against the same interning done with the raw
// Lua C API: a cache table held by a registry reference maps each text to a
// luaL_ref of the registry that keeps it alive, with a count per reference.
// Like an id, a reference is a handle the text is pushed back from, one per
// live text.  Giving the ids and references back is not timed, nor the full
// collection after each side's run, which keeps either side from paying for
// the garbage of the other: what is timed is interning alone.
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

// The raw interning: cache[text] = ref, registry[ref] = text, counts[ref].
class RawStrings {
public:
    explicit RawStrings(lua_State* L) : L_(L) {
        lua_newtable(L);                             // ... cache
        cache_ = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
    }
    ~RawStrings() { luaL_unref(L_, LUA_REGISTRYINDEX, cache_); }

    int Intern(const char* text) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, cache_);  // ... cache
        lua_pushstring(L_, text);                    // ... cache text
        lua_pushvalue(L_, -1);                       // ... cache text text
        lua_rawget(L_, -3);                          // ... cache text ref|nil
        int ref;
        if (lua_type(L_, -1) == LUA_TNUMBER) {
            ref = static_cast<int>(lua_tointegerx(L_, -1, nullptr));
            ++counts_[ref];
            lua_pop(L_, 3);  // ...
            return ref;
        }
        lua_pop(L_, 1);                             // ... cache text
        lua_pushvalue(L_, -1);                      // ... cache text text
        ref = luaL_ref(L_, LUA_REGISTRYINDEX);      // ... cache text
        lua_pushinteger(L_, ref);                   // ... cache text ref
        lua_rawset(L_, -3);                         // ... cache
        lua_pop(L_, 1);                             // ...
        if (static_cast<size_t>(ref) >= counts_.size()) counts_.resize(ref * 2 + 1);
        counts_[ref] = 1;
        return ref;
    }
    void Release(int ref) {
        if (--counts_[ref] > 0) return;
        lua_rawgeti(L_, LUA_REGISTRYINDEX, cache_);  // ... cache
        lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);     // ... cache text
        lua_pushnil(L_);                             // ... cache text nil
        lua_rawset(L_, -3);                          // ... cache
        lua_pop(L_, 1);                              // ...
        luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    }

private:
    lua_State* L_;
    int cache_;
    std::vector<int> counts_;
};

void InternAgainstRaw(benchmark::State& state, bool fresh) {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    if (host == nullptr) return state.SkipWithError("the runtime or the probe module did not load");
    lua_State* L = BenchState();
    const int n = static_cast<int>(state.range(0));
    Texts oursTexts(n), rawTexts(n);
    std::vector<StringId> held(n), ids(n);
    std::vector<int> heldRefs, refs(n);
    RawStrings rawStrings(L);
    if (!fresh) {
        host->CreateLuaStrings(oursTexts.Data(), n, held.data());
        for (const char* text : oursTexts.All()) heldRefs.push_back(rawStrings.Intern(text));
    }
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
        for (int i = 0; i < n; ++i) refs[i] = rawStrings.Intern(texts[i]);
    }, [&] {
        if (fresh) rawTexts.Name("raw", generation);
    }, [&] {
        for (int ref : refs) rawStrings.Release(ref);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }};
    CompareWithRaw(state, n, ours, raw);
    if (!fresh) host->DeleteLuaStrings(held.data(), n);
    for (int ref : heldRefs) rawStrings.Release(ref);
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
