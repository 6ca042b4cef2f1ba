#!/usr/bin/env bash
# The test suite of the main build (build/, reused as it is) under Valgrind's
# memcheck: each test case in a process of its own, failing on any memory
# error or definite leak.  Nothing is suppressed: Lua, GoogleTest and the
# Debian modules run clean, so every report is worth reading.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR"
cd "$BUILD_DIR"

VALGRIND_OPTIONS=(
  -q --error-exitcode=99 --num-callers=40
  --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite
  --trace-children=yes --child-silent-after-fork=yes
  # After CTest's own --log-file: the report goes to the test's stderr, and
  # so into --output-on-failure next to the test that caused it.
  --log-fd=2
)
# CTest's dashboard mode mentions a configuration file and log files that
# this run has no use for; the summary stays the last line.
# Tests labelled file-check only read built files with the toolchain's tools;
# the install test runs CMake and the compiler, not our code.
ctest -T memcheck --output-on-failure -j "$(nproc)" --timeout 600 --label-exclude 'file-check|install' \
  --overwrite "MemoryCheckCommand=$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=${VALGRIND_OPTIONS[*]}" 2>&1 |
  sed -E -e '/^Cannot find (file|memory tester output file): /d' \
         -e '/^   (Site|Build name):/d' \
         -e '/^-- Processing memory checking output:/d' \
         -e '/^MemCheck log files can be found here/d' \
         -e '/MemoryChecker\.<#>\.log$/d' \
         -e '/^Memory checking results:$/d'
