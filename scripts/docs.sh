#!/usr/bin/env bash
# Draws docs/architecture.svg again from docs/architecture.dot.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! command -v dot >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Graphviz is missing. Install it with:  sudo apt-get install graphviz" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y graphviz </dev/null >/dev/null
fi
dot -Tsvg "$ROOT/docs/architecture.dot" -o "$ROOT/docs/architecture.svg"
