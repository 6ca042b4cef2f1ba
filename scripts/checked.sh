#!/usr/bin/env bash
# The test suite of the main build (build/, reused as it is) once more with
# every module handed a checked host table: no report beyond those a test
# provokes on purpose, and the tests that misuse the host on purpose skip.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR"
cd "$BUILD_DIR"
echo "ctest with ZOV_CHECK='*' in $BUILD_DIR" >&2
ZOV_CHECK='*' ctest --output-on-failure -j "$(nproc)"
