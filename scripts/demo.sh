#!/usr/bin/env bash
# Builds everything and runs the example script with the example modules.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
configure_and_build "$BUILD_DIR"
"$BUILD_DIR/bin/zovhost" "$ROOT/examples/hello.lua"
