#pragma once

#include <functional>

#include <benchmark/benchmark.h>

// One side of a comparison.  Only `run` is timed; `before` and `after`
// (either may be empty) prepare what a run needs and undo what it left.
struct Side {
    std::function<void()> run;
    std::function<void()> before;
    std::function<void()> after;
};

// Runs the raw side and ours in every iteration, in alternating order, so
// that both see the same load, and reports per operation `ours_ns`, `raw_ns` and their
// `ratio` (ours / raw).  The benchmark's own (manual) time is ours.  Skips
// with an error when the runtime reported a message or an iteration left
// the Lua stack changed.
void CompareWithRaw(benchmark::State& state, double opsPerRun, const Side& ours, const Side& raw);
