#!/bin/sh
# Configures and builds Lumaport into build/ (or $LUMAPORT_BUILD_DIR).
#
# Usage: scripts/build.sh [-D...]            configure with these options, build all
#        scripts/build.sh --targets "A B"    build only targets A and B; an existing
#                                            build keeps its options as they are
set -e
cd "$(dirname "$0")/.."
targets=""
if [ "${1:-}" = "--targets" ]; then
    targets="$2"
    shift 2
fi
# The live board's MQTT.js comes from the npm registry (npm ci): Debian's
# nodejs and npm, unless a node of another source already brings its npm.
npm_packages=""
command -v npm >/dev/null 2>&1 || npm_packages="nodejs npm"
"$PWD/scripts/deps.sh" cmake g++ make pkg-config qt6-base-dev zlib1g-dev libsqlite3-dev libpq-dev libmosquitto-dev libssl-dev fonts-liberation2 libjs-chart.js $npm_packages \
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
BUILD_DIR="${LUMAPORT_BUILD_DIR:-build}"
# LUMAPORT_SANITIZE=address,undefined or =thread builds with those checkers;
# LUMAPORT_WERROR=ON makes every compiler warning an error (CI).
# With ccache installed, compiles are cached (CI installs it; see .ci/run).
if [ -z "$targets" ] || [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    launcher=""
    if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${LUMAPORT_BUILD_TYPE:-RelWithDebInfo}" $launcher \
        -DLUMAPORT_SANITIZE="${LUMAPORT_SANITIZE:-}" -DLUMAPORT_WERROR="${LUMAPORT_WERROR:-OFF}" \
        "$@" >/dev/null
fi
if [ -n "$targets" ]; then
    # shellcheck disable=SC2086 # the targets are words
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target $targets
else
    cmake --build "$BUILD_DIR" -j"$(nproc)"
fi
