#!/bin/sh
# Builds Lumaport with its tests and benchmarks and runs every test. Extra
# arguments go to ctest.
set -e
cd "$(dirname "$0")/.."
# The font tools' tests read Debian's console fonts. A line's tests start
# their own PostgreSQL cluster and MQTT broker on loopback (on free ports, in
# temporary folders) and talk to them with psql and mosquitto_pub/_sub; a
# cluster or broker that the packages set running as a service listens on
# its own port and socket, which the tests never use. The line's report is
# rendered in Debian's Chromium, and the live board driven in it through
# chromedriver. The video tests read and write real GStreamer pipelines:
# shared memory (shmsink, shmsrc) and the data protocol over TCP (gdppay)
# are in the "bad" plugins.
"$PWD/scripts/deps.sh" console-setup-linux postgresql mosquitto mosquitto-clients chromium chromium-driver \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
"$PWD/scripts/build.sh" -DBUILD_TESTING=ON -DLUMAPORT_BUILD_BENCHMARKS=ON
cd "${LUMAPORT_BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
