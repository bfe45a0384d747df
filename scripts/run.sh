#!/bin/sh
# Builds Lumaport and opens its window.
#
# With LUMAPORT_COM1 set, COM1 is that device (a real adapter, say /dev/ttyUSB0).
# Without it, COM1 is wired to lumaport-sim, the virtual chip, whose log of
# decoded commands, text and font uploads scrolls in this terminal.
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh
BUILD_DIR="${LUMAPORT_BUILD_DIR:-build}"

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display: run this from a desktop session (or under xvfb-run)." >&2
    exit 1
fi

if [ -n "$LUMAPORT_COM1" ]; then
    exec "$BUILD_DIR/app/lumaport"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lumaport-run.XXXXXX")"
"$BUILD_DIR/tools/sim/lumaport-sim" --path-file "$work/com1" --log-dir "$work" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
i=0
while [ ! -s "$work/com1" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $sim 2>/dev/null; then
        echo "lumaport-sim did not start" >&2
        exit 1
    fi
    sleep 0.1
done
LUMAPORT_COM1="$(cat "$work/com1")" "$BUILD_DIR/app/lumaport"
