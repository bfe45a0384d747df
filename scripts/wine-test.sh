#!/bin/sh
# Cross-compiles the serial layer and its Win32 test program with mingw-w64 and
# runs the program under Wine, with COM1 on a pseudo-terminal whose other side
# tests/win32/wine-serial-peer.py holds; then SQLite's test program, linked
# with the SQLite the Windows zip gets (scripts/windows-sqlite.sh).
# Usage: scripts/wine-test.sh
# Environment: LUMAPORT_WIN32_BUILD_DIR (default build-win32), LUMAPORT_WINEPREFIX
# (default $HOME/.cache/lumaport/wineprefix, made on first use),
# LUMAPORT_WINDOWS_CACHE (where SQLite for Windows is built, as for the zip).
set -eu
cd "$(dirname "$0")/.."
# Wine's recommended packages (sound, video, OpenGL, fonts) are of no use to
# a console program: leave them out.
apt_config=$(mktemp)
trap 'rm -f "$apt_config"' EXIT
echo 'APT::Install-Recommends "false";' >"$apt_config"
APT_CONFIG="$apt_config" ./scripts/deps.sh cmake make python3 g++-mingw-w64-x86-64-posix wine wine64

sqlite_prefix=$(./scripts/windows-sqlite.sh)
build="${LUMAPORT_WIN32_BUILD_DIR:-build-win32}"
cmake -S tests/win32 -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$sqlite_prefix" -DCMAKE_FIND_ROOT_PATH="$sqlite_prefix" >/dev/null
cmake --build "$build" -j2

export WINEPREFIX="${LUMAPORT_WINEPREFIX:-$HOME/.cache/lumaport/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installers (they would ask), no window system needed.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
fi
timeout 300 python3 tests/win32/wine-serial-peer.py "$build/tst_serialport_win32.exe"
timeout 120 wine "$build/tst_sqlite_win32.exe"
