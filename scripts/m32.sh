#!/usr/bin/env bash
# The test suite built for 32-bit x86 (-m32) against Debian's i386 Lua and
# Lua C modules; GoogleTest is compiled from Debian's sources.
set -euo pipefail
DEFAULT_BUILD_DIR=build/m32
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_packages --arch i386 g++-multilib liblua5.2-dev:i386 \
  lua-filesystem:i386 lua-cjson:i386 lua-lpeg:i386 libreadline-dev:i386
configure_and_build "$BUILD_DIR" -DZOV_M32=ON -DZOV_BENCHMARKS=OFF
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
