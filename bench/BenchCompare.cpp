/*
 * Times two pieces of work against each other in one Google Benchmark loop. Each iteration sends
 * both sides through TimedRun and adds their seconds to separate totals, which become
 * per-operation counters after the loop. Callers register with UseManualTime, since the iteration
 * time is set by hand.
 */
#include "BenchCompare.h"

#include <chrono>

#include "BenchHost.h"

namespace {

double TimedRun(const Side& side) {
    if (side.before) side.before();
    auto start = std::chrono::steady_clock::now();
    side.run();
    auto stop = std::chrono::steady_clock::now();
    if (side.after) side.after();
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

void CompareWithRaw(benchmark::State& state, double opsPerRun, const Side& ours, const Side& raw) {
    lua_State* L = BenchState();
    const int top = lua_gettop(L);
    const long errorsBefore = BenchErrors();
    double oursTotal = 0, rawTotal = 0;
    bool balanced = true, rawFirst = true;
    for (auto _ : state) {
        // Alternating the order keeps either side from always running on
        // caches the other warmed (or cooled).
        if (rawFirst) rawTotal += TimedRun(raw);
        double mine = TimedRun(ours);
        if (!rawFirst) rawTotal += TimedRun(raw);
        rawFirst = !rawFirst;
        oursTotal += mine;
        state.SetIterationTime(mine);
        // Tested after both sides have run, so either may be the cause; restoring the height keeps
        // one iteration's leftovers out of the next.
        if (lua_gettop(L) != top) {
            balanced = false;
            lua_settop(L, top);
        }
    }
    if (BenchErrors() != errorsBefore) state.SkipWithError("the runtime reported errors");
    if (!balanced) state.SkipWithError("an iteration left the Lua stack changed");
    double ops = static_cast<double>(state.iterations()) * opsPerRun;
    state.SetItemsProcessed(static_cast<int64_t>(ops));
    // For example, 10 iterations of 1000 operations taking 0.002 s in total give 0.002 / 10000 *
    // 1e9 = 200 ns.
    state.counters["ours_ns"] = oursTotal / ops * 1e9;
    state.counters["raw_ns"] = rawTotal / ops * 1e9;
    state.counters["ratio"] = rawTotal > 0 ? oursTotal / rawTotal : 0;
}
