#!/usr/bin/env bash
# Compares this tree's zov_bench with another commit's (default main) in one
# run: builds the other commit's tree beside build/, then runs the two
# programs in turns (ROUNDS, default 2; REPETITIONS each, default 3), so both
# see the same load.  Prints per benchmark the median of our time per
# operation on each side and their ratio (this tree / the other).  Arguments
# go to both programs (for example --benchmark_filter=Proxy).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ref=${REF:-main}
other=$ROOT/build-against
rm -rf "$other/src" && mkdir -p "$other/src"
git -C "$ROOT" archive "$ref" | tar -x -C "$other/src"
configure_and_build "$BUILD_DIR" >&2
cmake -S "$other/src" -B "$other/build" -G Ninja >/dev/null && cmake --build "$other/build" >&2
results=()
for round in $(seq "${ROUNDS:-2}"); do
  for side in before after; do
    program=$other/build/bin/zov_bench
    [ "$side" = after ] && program=$BUILD_DIR/bin/zov_bench
    out=$other/$side-$round.json
    "$program" --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_display_aggregates_only=true \
      --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null 2>&1
    results+=("$side=$out")
  done
done
python3 "$ROOT/scripts/bench-against.py" "${results[@]}"
