#!/usr/bin/env bash
# The Windows build: 32-bit DLLs cross-compiled with MinGW-w64 in build/mingw,
# and the whole test suite run under Wine.  Lua 5.2 and the Lua C modules the
# tests load (cjson, lpeg, lfs) are built from Debian's source packages for
# the same target, once, and kept in build/mingw/lua.
set -euo pipefail
DEFAULT_BUILD_DIR=build/mingw
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$ROOT/scripts/debian-source.sh"
install_packages g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix gcc-mingw-w64-i686 binutils-mingw-w64-i686 dpkg-dev
install_packages --arch i386 wine32:i386 wine

CROSS=i686-w64-mingw32
LUA_DIST=$BUILD_DIR/lua         # bin/*.dll, include/, lib/liblua52.dll.a
SOURCES=$BUILD_DIR/third_party  # Debian's source trees
export WINEPREFIX=$BUILD_DIR/wineprefix WINEARCH=win32 WINEDEBUG=-all

# cc OUTPUT.dll SOURCES... [-- FLAGS...]: one DLL, the GCC runtime linked in.
cc_dll() {
  local out=$1; shift
  local sources=() flags=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do sources+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift && flags=("$@")
  "$CROSS-gcc" -O2 -shared -static-libgcc -o "$out" "${sources[@]}" "${flags[@]}"
}

build_lua() {
  local src
  src=$(debian_source lua5.2 "$SOURCES")/src
  mkdir -p "$LUA_DIST/bin" "$LUA_DIST/include" "$LUA_DIST/lib"
  local core=()
  for f in "$src"/*.c; do
    case $(basename "$f") in lua.c|luac.c) ;; *) core+=("$f") ;; esac
  done
  # As Lua's own makefile builds the interpreter's library: compatibility on.
  cc_dll "$LUA_DIST/bin/lua52.dll" "${core[@]}" -- -DLUA_COMPAT_ALL -DLUA_BUILD_AS_DLL \
    -Wl,--out-implib,"$LUA_DIST/lib/liblua52.dll.a"
  cp "$src"/lua.h "$src"/luaconf.h "$src"/lualib.h "$src"/lauxlib.h "$src"/lua.hpp "$LUA_DIST/include/"
}

# lua_module NAME PACKAGE SOURCE...: a Lua C module as NAME.dll, linked
# against lua52.dll as a Windows module must be.
lua_module() {
  local name=$1 package=$2; shift 2
  local tree sources=()
  tree=$(debian_source "$package" "$SOURCES")
  for f in "$@"; do sources+=("$tree/$f"); done
  cc_dll "$LUA_DIST/bin/$name.dll" "${sources[@]}" -- -I"$LUA_DIST/include" -I"$tree" \
    -L"$LUA_DIST/lib" -llua52
}

build_third_party() {
  local stamp=$LUA_DIST/.built
  [ -f "$stamp" ] && return 0
  echo "Building Lua 5.2, cjson, lpeg and lfs for $CROSS from Debian's sources" >&2
  build_lua
  lua_module cjson lua-cjson lua_cjson.c strbuf.c fpconv.c
  lua_module lpeg lua-lpeg lpcap.c lpcode.c lpprint.c lptree.c lpvm.c
  lua_module lfs lua-filesystem src/lfs.c
  touch "$stamp"
}

# One prefix, made once; one wineserver for the whole run, so that each test
# process starts fast.
start_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX" >&2
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    wineserver -w  # the prefix is written when its server ends
  fi
  wineserver -p 2>/dev/null || true  # one may already serve this prefix
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # The first program of a server starts Wine's own services, which keep the
  # output pipe of whoever started them open: start them here, on no pipe,
  # or the first test discovery waits for them until its timeout.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

write_emulator() {
  local runner=$BUILD_DIR/wine-run
  cat > "$runner" <<RUNNER
#!/bin/sh
# Runs a Windows program of this build under Wine.
export WINEPREFIX='$WINEPREFIX' WINEARCH=win32 WINEDEBUG=-all
exec wine "\$@"
RUNNER
  chmod +x "$runner"
  echo "$runner"
}

mkdir -p "$BUILD_DIR"
build_third_party
start_wine
configure_and_build "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DZOV_WINDOWS_LUA_DIR="$LUA_DIST" -DCMAKE_CROSSCOMPILING_EMULATOR="$(write_emulator)" \
  -DZOV_BENCHMARKS=OFF
cd "$BUILD_DIR"
# Under Wine a test process now and then crashes at its exit after its test
# passed (seen under load, not found yet).  A failed test runs once more, and
# the first failure stays in the log, named on stderr.
if ! ctest --output-on-failure -j "$(nproc)"; then
  echo "windows.sh: these tests failed; running them once more:" >&2
  grep -v '^$' Testing/Temporary/LastTestsFailed.log >&2 || true
  ctest --output-on-failure --rerun-failed
fi
