#!/bin/sh
# Builds Lumaport with its tests and benchmarks and runs every test. Extra
# arguments go to ctest.
set -e
cd "$(dirname "$0")/.."
# The font tools' tests read Debian's console fonts; the line's report is
# rendered in Debian's Chromium.
"$PWD/scripts/deps.sh" console-setup-linux chromium
"$PWD/scripts/build.sh" -DBUILD_TESTING=ON -DLUMAPORT_BUILD_BENCHMARKS=ON
cd "${LUMAPORT_BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
