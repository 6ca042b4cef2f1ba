// Native code working on Lua values through the host table: calling a Lua
// function with one argument and one result (InvokeDefault of a function
// wrapper) against lua_pcall on the function held by a registry reference,
// and reading a table field by a held StringId (GetProperty of a table
// wrapper) against lua_getfield on the table held by a registry reference.
// The raw read hashes the key text on every call, as the ordinary C idiom
// does; the table has no metatable, so it gives what a raw read gives.
#include "BenchCompare.h"
#include "BenchHost.h"

namespace {

constexpr int kOpsPerRun = 1000;

// A table {x = 42, f = function(a) return a + 1 end, and a few more fields}
// as a table object and a registry reference, the function as a function
// wrapper and a registry reference, and the id of "x".
struct Fixture {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    HeldTable table;
    RuntimeObject* fn = nullptr;
    int fnRef = LUA_NOREF;
    StringId x = nullptr;

    bool Make() {
        if (host == nullptr) return false;
        table = MakeHeldTable(host);
        if (table.obj == nullptr) return false;
        lua_State* L = BenchState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, table.ref);  // ... table
        const char* fields[] = {"a", "b", "c", "d", "e", "g", "h", "x"};
        for (const char* field : fields) {
            lua_pushnumber(L, 42);          // ... table 42
            lua_setfield(L, -2, field);     // ... table
        }
        luaL_loadstring(L, "return function(a) return a + 1 end");  // ... table chunk
        lua_call(L, 0, 1);                                          // ... table f
        lua_pushvalue(L, -1);                                       // ... table f f
        lua_setfield(L, -3, "f");                                   // ... table f
        fnRef = luaL_ref(L, LUA_REGISTRYINDEX);                     // ... table
        lua_pop(L, 1);                                              // ...
        StringId f = nullptr;
        if (!host->CreateLuaString("f", &f) || !host->CreateLuaString("x", &x)) return false;
        Variant key = Text(f), value = Number(0);
        bool got = host->GetProperty(table.obj, &key, &value) && value.type == VariantObject;
        host->DeleteLuaString(f);
        if (got) fn = value.payload.objectValue;
        return got;
    }

    ~Fixture() {
        if (host == nullptr) return;
        if (fn) host->ReleaseObject(fn);
        if (x) host->DeleteLuaString(x);
        luaL_unref(BenchState(), LUA_REGISTRYINDEX, fnRef);
        DropHeldTable(host, table);
        lua_gc(BenchState(), LUA_GCCOLLECT, 0);
    }
};

void BM_NativeCallsFunction(benchmark::State& state) {
    Fixture f;
    if (!f.Make()) return state.SkipWithError("could not make the function");
    lua_State* L = BenchState();
    double sum = 0;
    Side ours{[&] {
        for (int i = 0; i < kOpsPerRun; ++i) {
            Variant arg = Number(i), result = Number(0);
            if (f.host->InvokeDefault(f.fn, &arg, 1, &result)) sum += result.payload.doubleValue;
            Release(f.host, result);
        }
    }, {}, {}};
    Side raw{[&] {
        for (int i = 0; i < kOpsPerRun; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, f.fnRef);  // ... f
            lua_pushnumber(L, i);                        // ... f i
            if (lua_pcall(L, 1, 1, 0) == LUA_OK) sum += lua_tonumberx(L, -1, nullptr);
            lua_pop(L, 1);  // ...
        }
    }, {}, {}};
    CompareWithRaw(state, kOpsPerRun, ours, raw);
    benchmark::DoNotOptimize(sum);
}

// The raw read of the field "x": lua_getfield on the table held by a
// registry reference.
Side RawFieldRead(lua_State* L, int tableRef, double& sum) {
    return Side{[L, tableRef, &sum] {
        for (int i = 0; i < kOpsPerRun; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);  // ... table
            lua_getfield(L, -1, "x");                     // ... table x
            sum += lua_tonumberx(L, -1, nullptr);
            lua_pop(L, 2);  // ...
        }
    }, {}, {}};
}

void BM_NativeReadsField(benchmark::State& state) {
    Fixture f;
    if (!f.Make()) return state.SkipWithError("could not make the table");
    lua_State* L = BenchState();
    double sum = 0;
    Side ours{[&] {
        const Variant key = Text(f.x);
        for (int i = 0; i < kOpsPerRun; ++i) {
            Variant value = Number(0);
            if (f.host->GetProperty(f.table.obj, &key, &value)) sum += value.payload.doubleValue;
            Release(f.host, value);
        }
    }, {}, {}};
    CompareWithRaw(state, kOpsPerRun, ours, RawFieldRead(L, f.table.ref, sum));
    benchmark::DoNotOptimize(sum);
}

// The read by a held id as bare Lua C API calls, with no runtime code: the
// same checks the runtime makes first (room, a table with no metatable),
// then the three lookups every such read needs (the registry field holding
// the string table, the id's text in it, the field).  Its ratio is the
// floor under NativeReadsField's.
void BM_NativeReadsField_LookupsAlone(benchmark::State& state) {
    Fixture f;
    if (!f.Make()) return state.SkipWithError("could not make the table");
    lua_State* L = BenchState();
    lua_pushstring(L, "__stringtable");           // ... name
    int nameRef = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
    double sum = 0;
    Side lookups{[&] {
        const int top = lua_gettop(L);
        for (int i = 0; i < kOpsPerRun; ++i) {
            if (!lua_checkstack(L, 4)) continue;
            lua_rawgeti(L, LUA_REGISTRYINDEX, f.table.ref);  // ... table
            if (lua_type(L, -1) != LUA_TTABLE || lua_getmetatable(L, -1)) {
                lua_settop(L, top);  // ...   (never here)
                continue;
            }
            lua_rawgeti(L, LUA_REGISTRYINDEX, nameRef);  // ... table name
            lua_rawget(L, LUA_REGISTRYINDEX);            // ... table strings
            if (lua_type(L, -1) == LUA_TTABLE) {
                lua_rawgetp(L, -1, f.x);  // ... table strings text
                if (lua_type(L, -1) == LUA_TSTRING) {
                    lua_rawget(L, -3);  // ... table strings value
                    if (lua_type(L, -1) == LUA_TNUMBER) sum += lua_tonumberx(L, -1, nullptr);
                }
            }
            lua_settop(L, top);  // ...
        }
    }, {}, {}};
    CompareWithRaw(state, kOpsPerRun, lookups, RawFieldRead(L, f.table.ref, sum));
    luaL_unref(L, LUA_REGISTRYINDEX, nameRef);
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_NativeCallsFunction)->UseManualTime();
BENCHMARK(BM_NativeReadsField)->UseManualTime();
BENCHMARK(BM_NativeReadsField_LookupsAlone)->UseManualTime();

}  // namespace
