// 10^6 cycles of create, push to Lua, release, collect.  After a warm-up,
// resident memory must grow by less than 1 MiB, and the string table, the
// registry and the live objects must be back where they started.  Prints
// the figures; exits 1 when a limit is not met.
#include <cstdio>
#include <cstdlib>

#include "SoakHost.h"

int main(int argc, char** argv) {
    long cycles = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long warmUp = 10000;
    SoakHost& soak = OpenSoakHost();
    lua_State* L = soak.L;
    const RuntimeHostFuncs* h = soak.host;

    // The Lua side of a cycle: a function that reads a property of the
    // proxy it is given, held by the host as a function object.
    if (!RunLua(L, "fz:keep(0, function(o) return o.x + 1 end)").empty()) return 2;
    // The function comes back from the module's kept slot as an object.
    Variant sink;
    soak.kept(0, &sink);
    if (sink.type != VariantObject) {
        std::fprintf(stderr, "no function object\n");
        return 2;
    }

    auto cycle = [&](long i) {
        RuntimeObject* obj = soak.make(static_cast<double>(i));
        Variant arg, result;
        arg.type = VariantObject;
        arg.payload.objectValue = obj;
        result.type = VariantVoid;
        if (h->InvokeDefault(sink.payload.objectValue, &arg, 1, &result) != 1 || result.type != VariantDouble ||
            result.payload.doubleValue != static_cast<double>(i) + 1) {
            std::fprintf(stderr, "cycle %ld: the script did not see the object\n", i);
            std::exit(1);
        }
        h->ReleaseObject(obj);
        lua_gc(L, LUA_GCCOLLECT, 0);
    };

    for (long i = 0; i < warmUp; ++i) cycle(i);
    int top = lua_gettop(L);
    long rss0 = ResidentKiB(), strings0 = TableSize(L, "__stringtable"), registry0 = RegistrySize(L);
    long live0 = soak.live();
    for (long i = 0; i < cycles; ++i) cycle(i);
    long rss1 = ResidentKiB(), strings1 = TableSize(L, "__stringtable"), registry1 = RegistrySize(L);
    long live1 = soak.live();
    long growth = rss1 - rss0;

    std::printf("soak: %ld cycles of create, push to Lua, release, collect (after %ld to warm up)\n", cycles, warmUp);
    std::printf("  resident memory: %ld KiB -> %ld KiB, growth %ld KiB (limit 1024 KiB)\n", rss0, rss1, growth);
    std::printf("  string table entries: %ld -> %ld\n", strings0, strings1);
    std::printf("  registry entries: %ld -> %ld\n", registry0, registry1);
    std::printf("  live module objects: %ld -> %ld\n", live0, live1);
    std::printf("  Lua stack: %d -> %d, messages reported: %zu\n", top, lua_gettop(L), SoakMessages().size());
    bool ok = growth < 1024 && strings0 == strings1 && registry0 == registry1 && live0 == live1 &&
              top == lua_gettop(L) && SoakMessages().empty();
    if (!SoakMessages().empty()) std::printf("  first message: %s\n", SoakMessages()[0].c_str());
    h->ReleaseObject(sink.payload.objectValue);
    CloseSoakHost();
    std::printf("soak: %s\n", ok ? "within the limits" : "LIMITS NOT MET");
    return ok ? 0 : 1;
}
