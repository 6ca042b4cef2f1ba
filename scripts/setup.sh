#!/usr/bin/env bash
# Installs what the build needs (Debian packages), configures and builds.
# Sourced by the other scripts.  BUILD_DIR may be set; a script that builds
# elsewhere by default sets DEFAULT_BUILD_DIR (relative to the tree) first.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/${DEFAULT_BUILD_DIR:-build}}

# Build, tests, demo, and the memory checker that .ci/run uses.
PACKAGES=(build-essential cmake ninja-build pkg-config liblua5.2-dev lua5.2
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          lua-filesystem lua-cjson lua-lpeg valgrind libreadline-dev)

missing_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# install_packages [--arch ARCH] PACKAGE...
# Installs the missing packages with apt-get when run as root; otherwise
# prints the commands to run and stops.  --arch adds a foreign architecture
# (for PACKAGE:ARCH names) and installs without recommended packages, so that
# no tool of the native architecture is replaced by the foreign one.
install_packages() {
  local arch="" missing
  if [ "${1:-}" = --arch ]; then arch=$2; shift 2; fi
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0

  local commands=() options=(-y)
  if [ -n "$arch" ]; then
    options+=(--no-install-recommends)
    if [ "$(dpkg --print-architecture)" != "$arch" ] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      commands+=("dpkg --add-architecture $arch")
    fi
  fi
  commands+=("apt-get update" "apt-get install ${options[*]} $missing")

  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    for c in "${commands[@]}"; do echo "  sudo $c" >&2; done
    exit 1
  fi
  echo "Installing: $missing" >&2
  for c in "${commands[@]}"; do
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $c </dev/null >/dev/null
  done
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

install_packages "${PACKAGES[@]}"
