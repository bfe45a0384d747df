#!/bin/sh
# Builds Lumaport (the programs only: no tests, no benchmarks) and opens its
# window. Arguments go to the window, e.g. --com2 /dev/ttyUSB1.
#
# With --com1 DEVICE or LUMAPORT_COM1 set, COM1 is that device (a real adapter,
# say /dev/ttyUSB0). Without either, COM1 is wired to lumaport-sim, the virtual
# chip, whose log of decoded commands, text and font uploads scrolls in this
# terminal.
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh -DBUILD_TESTING=OFF -DLUMAPORT_BUILD_BENCHMARKS=OFF
BUILD_DIR="${LUMAPORT_BUILD_DIR:-build}"

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display: run this from a desktop session (or under xvfb-run)." >&2
    exit 1
fi

case " $* " in *" --com1 "* | *" --com1="*) named_com1=yes ;; *) named_com1="" ;; esac
if [ -n "$LUMAPORT_COM1" ] || [ -n "$named_com1" ]; then
    exec "$BUILD_DIR/app/lumaport" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lumaport-run.XXXXXX")"
"$BUILD_DIR/sim/lumaport-sim" --path-file "$work/com1" --log-dir "$work" &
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
"$BUILD_DIR/app/lumaport" --com1 "$(cat "$work/com1")" "$@"
