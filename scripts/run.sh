#!/bin/sh
# Builds the window and the virtual chip (in build/, or $LUMAPORT_BUILD_DIR,
# keeping that build's options) and opens the window. Arguments go to the
# window, e.g. --com2 /dev/ttyUSB1.
#
# With --com1 DEVICE or LUMAPORT_COM1 set, COM1 is that device (a real adapter,
# say /dev/ttyUSB0). Without either, COM1 is wired to lumaport-sim, the virtual
# chip, whose log of decoded commands, text and font uploads scrolls in this
# terminal. Its stable link, not the pseudo-terminal behind it, is COM1: with
# --reconnect the window follows the simulator's unplugging (SIGUSR1) and never
# reopens a pseudo-terminal that another program was given since.
#
# HUP, INT, QUIT, PIPE or TERM to this script (or Ctrl+C at its terminal) end
# the window and the simulator, and the script exits with 128 + the signal's
# number. LUMAPORT_RUN_BUILT=1 skips the build (the tests of this script).
set -e
cd "$(dirname "$0")/.."
if [ -z "$LUMAPORT_RUN_BUILT" ]; then
    ./scripts/build.sh --targets "lumaport lumaport-sim"
fi
BUILD_DIR="${LUMAPORT_BUILD_DIR:-build}"

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display: run this from a desktop session (or under xvfb-run)." >&2
    exit 1
fi

case " $* " in *" --com1 "* | *" --com1="*) named_com1=yes ;; *) named_com1="" ;; esac
if [ -n "$LUMAPORT_COM1" ] || [ -n "$named_com1" ]; then
    exec "$BUILD_DIR/app/lumaport" "$@"
fi

# The path file and the link live in a folder of this run's, removed at the
# end; the simulator's log and the fonts it saves stay where it says.
work="$(mktemp -d "${TMPDIR:-/tmp}/lumaport-run.XXXXXX")"
sim=""
app=""
finish() {
    status=$1
    trap '' HUP INT QUIT PIPE TERM
    # TERM for both: the window closes as from its close button, the
    # simulator reports what was open. Neither is left behind.
    for pid in $app $sim; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $app $sim; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    trap - EXIT
    exit "$status"
}
trap 'finish 1' EXIT
trap 'finish 129' HUP
trap 'finish 130' INT
trap 'finish 131' QUIT
trap 'finish 141' PIPE
trap 'finish 143' TERM

"$BUILD_DIR/sim/lumaport-sim" --path-file "$work/com1" --link "$work/com1-link" &
sim=$!
i=0
while [ ! -s "$work/com1" ] || [ ! -L "$work/com1-link" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $sim 2>/dev/null; then
        echo "lumaport-sim did not start" >&2
        finish 1
    fi
    sleep 0.1
done
"$BUILD_DIR/app/lumaport" --com1 "$work/com1-link" "$@" &
app=$!
# wait returns early when a signal's trap runs; the window's own end is the
# script's status.
status=0
wait $app || status=$?
app=""
finish $status
