#!/usr/bin/env bash
# Builds the tree and runs the soak (10^6 cycles of create, push to Lua,
# release, collect; SOAK_CYCLES overrides the count) and the reentry chains.
# Each program prints its figures and fails when its limits are not met.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR"
status=0
"$BUILD_DIR/bin/zov_soak" "${SOAK_CYCLES:-1000000}" || status=1
"$BUILD_DIR/bin/zov_reentry" || status=1
exit $status
