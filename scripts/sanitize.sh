#!/usr/bin/env bash
# The test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
DEFAULT_BUILD_DIR=build/asan
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR" -DZOV_SANITIZE=ON -DZOV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
cd "$BUILD_DIR"
# The interpreter is not instrumented; leaks of the process end are real leaks.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)"
