#!/usr/bin/env bash
# Builds build/ with the benchmark program and runs every benchmark with
# repetitions (REPETITIONS, default 5), then prints one line per benchmark:
# the medians of our time (or bytes) per operation, the raw Lua C API's, and
# their ratio, with the ratio's range over the repetitions.  Arguments go to
# zov_bench (for example --benchmark_filter=Enumerate).  The full results
# stay in build/bench.json (and build/bench-checked.json).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
command -v python3 >/dev/null || install_packages python3
configure_and_build "$BUILD_DIR" >&2
if [ ! -x "$BUILD_DIR/bin/zov_bench" ]; then
  echo "zov_bench was not built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
out=$BUILD_DIR/bench.json
# The console report (and what the modules print) goes to stderr; the table
# is the only thing on stdout.
"$BUILD_DIR/bin/zov_bench" --benchmark_repetitions="${REPETITIONS:-5}" \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
python3 "$ROOT/scripts/bench-table.py" "$out"
# The checked host table's rows need a run of their own: ZOV_CHECK makes
# the runtime keep its live-object record for every object of the run.
checked=$BUILD_DIR/bench-checked.json
ZOV_CHECK=checkprobe "$BUILD_DIR/bin/zov_bench" --benchmark_repetitions="${REPETITIONS:-5}" \
  --benchmark_display_aggregates_only=true --benchmark_filter=Checked \
  --benchmark_out="$checked" --benchmark_out_format=json >&2
echo "checked table against the ordinary one (ZOV_CHECK=checkprobe):"
python3 "$ROOT/scripts/bench-table.py" "$checked"
