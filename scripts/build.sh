#!/bin/sh
# Configures and builds Lumaport into build/ (or $LUMAPORT_BUILD_DIR).
set -e
cd "$(dirname "$0")/.."
"$PWD/scripts/deps.sh" cmake g++ make qt6-base-dev zlib1g-dev fonts-liberation2
BUILD_DIR="${LUMAPORT_BUILD_DIR:-build}"
# LUMAPORT_SANITIZE=address,undefined or =thread builds with those checkers;
# LUMAPORT_WERROR=ON makes every compiler warning an error (CI).
# With ccache installed, compiles are cached (CI installs it; see .ci/run).
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${LUMAPORT_BUILD_TYPE:-RelWithDebInfo}" $launcher \
    -DLUMAPORT_SANITIZE="${LUMAPORT_SANITIZE:-}" -DLUMAPORT_WERROR="${LUMAPORT_WERROR:-OFF}" \
    "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
