#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (the whole tree
# instrumented, with AddressSanitizer, UndefinedBehaviorSanitizer and leak
# detection) and runs each for FUZZ_SECONDS (60 by default) from its seed
# corpus, with the dictionary of Lua tokens and member names: the script
# target twice, the second time with the debug library open
# (FUZZ_WITH_DEBUG=1) and the seeds that tamper with the registry.  New
# inputs go to build/fuzz/corpus/<run>; a crash leaves its input in
# build/fuzz/ and fails the script.  FUZZ_JOBS runs that many workers per
# run; FUZZ_RUNS chooses the runs (default "script host script-debug").
set -euo pipefail
DEFAULT_BUILD_DIR=build/fuzz
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_packages clang-14 libclang-rt-14-dev
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${FUZZ_JOBS:-1}
# Only the two targets and what they load are built.
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DZOV_FUZZ=ON -DZOV_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target zov_fuzz_script zov_fuzz_host

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
artifacts() { ls "$BUILD_DIR" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' || true; }
for target in ${FUZZ_RUNS:-script host script-debug}; do
  corpus=$BUILD_DIR/corpus/$target
  mkdir -p "$corpus"
  seeds=("$ROOT/tests/fuzz/corpus/${target%-debug}")
  debug=()
  if [ "$target" != "${target%-debug}" ]; then
    seeds+=("$ROOT/tests/fuzz/corpus/$target")
    debug=(FUZZ_WITH_DEBUG=1)
  fi
  echo "== fuzzing $target for ${SECONDS_EACH}s" >&2
  log=$BUILD_DIR/fuzz-$target.log
  rm -f "$BUILD_DIR"/fuzz-[0-9]*.log "$BUILD_DIR"/fuzz-$target-job*.log
  before=$(artifacts)
  if ! (cd "$BUILD_DIR" && env "${debug[@]}" "$BUILD_DIR/bin/zov_fuzz_${target%-debug}" \
          -max_total_time="$SECONDS_EACH" \
          -dict="$ROOT/tests/fuzz/lua.dict" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
          -jobs="$JOBS" -workers="$JOBS" -print_final_stats=1 \
          "$corpus" "${seeds[@]}") >"$log" 2>&1; then
    status=1
  fi
  # With jobs, each worker logs to fuzz-<n>.log: kept as fuzz-<target>-job<n>.log.
  for job in "$BUILD_DIR"/fuzz-[0-9]*.log; do
    [ -e "$job" ] && mv "$job" "$BUILD_DIR/fuzz-$target-job$(basename "$job" .log | cut -d- -f2).log"
  done
  runs=$(cat "$log" "$BUILD_DIR"/fuzz-$target-job*.log 2>/dev/null |
         sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  found=$(comm -13 <(echo "$before") <(artifacts) | grep -c . || true)
  [ "$found" -gt 0 ] && status=1
  echo "   executions: $runs, failures: $found, corpus: $(ls "$corpus" | wc -l) inputs"
  if [ "$found" -gt 0 ]; then
    echo "!! $target: see $log"
    grep -hE "ERROR|fuzz check failed|panic" "$log" "$BUILD_DIR"/fuzz-$target-job*.log 2>/dev/null | sort | uniq -c | head -10
  fi
done
exit $status
