#!/usr/bin/env bash
# The test suite against a Lua 5.2 that checks every use of its C API and
# its own internal assertions: built from Debian's source package, once, into
# build/apicheck/lua.  A misuse of the API by the runtime aborts the test.
set -euo pipefail
DEFAULT_BUILD_DIR=build/apicheck
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$ROOT/scripts/debian-source.sh"
install_packages dpkg-dev

LUA_ROOT=$BUILD_DIR/lua

build_checking_lua() {
  [ -f "$LUA_ROOT/.built" ] && return 0
  local src core=()
  src=$(debian_source lua5.2 "$BUILD_DIR/third_party")/src
  for f in "$src"/*.c; do
    case $(basename "$f") in lua.c|luac.c) ;; *) core+=("$f") ;; esac
  done
  echo "Building an API-checking Lua 5.2 from Debian's sources" >&2
  mkdir -p "$LUA_ROOT/include" "$LUA_ROOT/lib"
  # lua_assert turns on the interpreter's own assertions; llimits.h does not
  # include assert.h itself.
  gcc -O1 -g -fPIC -shared -o "$LUA_ROOT/lib/liblua5.2.so" "${core[@]}" \
    -DLUA_COMPAT_ALL -DLUA_USE_LINUX -DLUA_USE_APICHECK '-Dlua_assert(c)=assert(c)' -include assert.h \
    -Wl,-soname,liblua5.2-apicheck.so -lm -ldl
  ln -sf liblua5.2.so "$LUA_ROOT/lib/liblua5.2-apicheck.so"
  cp "$src"/lua.h "$src"/luaconf.h "$src"/lualib.h "$src"/lauxlib.h "$src"/lua.hpp "$LUA_ROOT/include/"
  touch "$LUA_ROOT/.built"
}

mkdir -p "$BUILD_DIR"
build_checking_lua
configure_and_build "$BUILD_DIR" -DZOV_LUA_ROOT="$LUA_ROOT" -DZOV_BENCHMARKS=OFF
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
