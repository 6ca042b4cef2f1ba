#!/usr/bin/env bash
# The test suite against Debian's Lua built as C++ (liblua5.2-c++), where a
# Lua error is a C++ exception instead of a longjmp: a frame with a live
# destructor that an error crosses behaves differently, and both must pass.
set -euo pipefail
DEFAULT_BUILD_DIR=build/luacxx
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR" -DZOV_LUA_CXX=ON -DZOV_BENCHMARKS=OFF
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
