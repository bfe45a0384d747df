#!/bin/sh
# Checks the Windows zip under Wine against the virtual chip: the zip is
# unpacked into a fresh Wine prefix whose COM1 is a lumaport-sim
# pseudo-terminal, then lumaport-cli.exe and the window (lumaport.exe, on an
# Xvfb display, driven with xdotool) talk to it, and the font editor
# (lumaport-fonts.exe) must show its window. Every failure is named; the
# exit status is 1 when any check failed.
#
# Usage: scripts/windows-check.sh ZIP
# Environment:
#   LUMAPORT_BUILD_DIR       the Linux build that has (or gets) lumaport-sim and
#                            lumaport-cli (default build; configured without the
#                            tests when it does not exist yet)
#   LUMAPORT_WINDOWS_SCREENSHOT  where to save a picture of the window after the
#                            reply arrived (default: none)
#   LUMAPORT_KEEP            1: keep the work directory (prefix, logs) for a look
set -eu
cd "$(dirname "$0")/.."
repo="$PWD"
[ $# -eq 1 ] && [ -f "$1" ] || {
    echo "Usage: scripts/windows-check.sh ZIP" >&2
    exit 2
}
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

step() { echo "== $(date +%H:%M:%S) $*"; }

# Wine's recommended packages (sound, video, OpenGL) are of no use here; its
# fonts and the X extensions it draws the window with are.
apt_config=$(mktemp)
echo 'APT::Install-Recommends "false";' >"$apt_config"
APT_CONFIG="$apt_config" ./scripts/deps.sh cmake g++ make qt6-base-dev zlib1g-dev unzip \
    wine wine64 fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 \
    libxinerama1 libxcomposite1 xvfb xdotool xclip imagemagick
rm -f "$apt_config"

step "lumaport-sim and lumaport-cli for Linux"
native="${LUMAPORT_BUILD_DIR:-build}"
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DLUMAPORT_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$native" -j2 --target lumaport-sim lumaport-cli >/dev/null
sim_exe="$repo/$native/sim/lumaport-sim"
cli_native="$repo/$native/cli/lumaport-cli"
case "$native" in /*) sim_exe="$native/sim/lumaport-sim" cli_native="$native/cli/lumaport-cli" ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/lumaport-windows-check.XXXXXX")
sim_pid="" xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    if [ "${LUMAPORT_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
pass() { echo "ok - $1"; }
fail() {
    echo "FAIL - $1" >&2
    [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /' >&2
    failures=$((failures + 1))
}
# Lines of the simulator's log after the first $1 lines.
sim_log() { tail -n +"$(($1 + 1))" "$work"/sim/*.log 2>/dev/null; }
sim_lines() { cat "$work"/sim/*.log 2>/dev/null | wc -l; }
# Waits up to $2 tenths of a second for the log (after line $1) to hold $3.
wait_sim() {
    i=0
    while [ $i -lt "$2" ]; do
        sim_log "$1" | grep -qF -- "$3" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

step "unpacking $(basename "$zip")"
unzip -q "$zip" -d "$work/zip"
app_dir=$(dirname "$(find "$work/zip" -name lumaport.exe | head -n1)")
[ -f "$app_dir/lumaport-cli.exe" ] && [ -f "$app_dir/lumaport-fonts.exe" ] || {
    echo "windows-check: the zip holds no lumaport.exe, lumaport-cli.exe and lumaport-fonts.exe" >&2
    exit 1
}

step "a fresh Wine prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono or Gecko installers (they would ask).
export WINEDLLOVERRIDES="mscoree,mshtml="
(unset DISPLAY WAYLAND_DISPLAY && wineboot -i >"$work/wineboot.log" 2>&1)

step "lumaport-sim as COM1"
mkdir -p "$work/sim"
"$sim_exe" --path-file "$work/com1" --log-dir "$work/sim" >"$work/sim.out" 2>&1 &
sim_pid=$!
i=0
while [ ! -s "$work/com1" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $sim_pid 2>/dev/null; then
        echo "windows-check: lumaport-sim did not start" >&2
        cat "$work/sim.out" >&2
        exit 1
    fi
    sleep 0.1
done
pty=$(cat "$work/com1")
# Wine's mount manager remakes the comN links when it starts, from the
# system's serial devices unless the registry names a device for the port.
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$pty" /f >/dev/null 2>&1
wineserver -w
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com1"

cd "$app_dir"
cli() { timeout 60 wine ./lumaport-cli.exe "$@" 2>"$work/cli.err" | tr -d '\r'; }

step "lumaport-cli.exe"
out=$(cli --version) || true
case "$out" in *lumaport-cli*) pass "lumaport-cli --version: $out" ;; *) fail "lumaport-cli --version" "$out" ;; esac

out=$(cli commands) || true
rows=$(printf '%s\n' "$out" | grep -c '27,' || true)
if [ "$rows" -eq 19 ] && printf '%s\n' "$out" | grep -q '^Get Device ID *27,63'; then
    pass "commands lists the 19 commands"
else
    fail "commands lists the 19 commands" "$out$(cat "$work/cli.err")"
fi

before=$(sim_lines)
if cli send "Clear Screen" >/dev/null && wait_sim "$before" 30 "command   Clear Screen"; then
    pass "send by name reaches the chip (Clear Screen)"
else
    fail "send by name reaches the chip (Clear Screen)" "$(cat "$work/cli.err"; sim_log "$before")"
fi

before=$(sim_lines)
if cli send 27,84 >/dev/null && wait_sim "$before" 30 "command   Show Cursor"; then
    pass "send by code reaches the chip (27,84: Show Cursor)"
else
    fail "send by code reaches the chip (27,84: Show Cursor)" "$(cat "$work/cli.err"; sim_log "$before")"
fi

out=$(cli send "Get Device ID" --listen 500) || true
case "$out" in
*"LUMAPORT-SIM virtual chip"*) pass "send \"Get Device ID\" --listen 500 prints the reply" ;;
*) fail "send \"Get Device ID\" --listen 500 prints the reply" "stdout: $out
$(cat "$work/cli.err")" ;;
esac

# The same picture uploaded from Windows and from Linux must rebuild into the
# same font: the same bytes went over the line. Its name is not ASCII, as a
# Windows user's folders often are not.
font="$work/fönt één.bmp"
cp "$repo/tests/fixtures/fonts/font_4bit.bmp" "$font"
before=$(sim_lines)
cli font upload 1 "Z:$(echo "$font" | tr / '\\')" >/dev/null || true
if wait_sim "$before" 100 "Font1 image saved as"; then
    from_windows=$(sim_log "$before" | sed -n 's/.*Font1 image saved as //p' | head -n1)
    before=$(sim_lines)
    timeout 60 "$cli_native" --quiet --port "$pty" font upload 1 "$font" 2>"$work/native.err" || true
    if wait_sim "$before" 100 "Font1 image saved as"; then
        from_linux=$(sim_log "$before" | sed -n 's/.*Font1 image saved as //p' | head -n1)
        if cmp -s "$from_windows" "$from_linux"; then
            pass "font upload 1 (a non-ASCII path) rebuilds the font that Linux's upload does"
        else
            fail "font upload 1 rebuilds the font that Linux's upload does" "$from_windows and $from_linux differ"
        fi
    else
        fail "font upload 1 from Linux, for comparison" "$(cat "$work/native.err"; sim_log "$before")"
    fi
else
    fail "font upload 1 (a non-ASCII path) is rebuilt by the chip" "$(cat "$work/cli.err"; sim_log "$before")"
fi

# A name outside the ANSI code page (Cyrillic where that is Western, as under
# Wine in an English locale) reaches the file only through wide-character
# calls.
font="$work/шрифт.bmp"
cp "$repo/tests/fixtures/fonts/font_4bit.bmp" "$font"
out=$(cli font check "Z:$(echo "$font" | tr / '\\')") || true
case "$out" in
*"256 of 256 characters have ink"*) pass "font check reads a file whose name is outside the ANSI code page" ;;
*) fail "font check reads a file whose name is outside the ANSI code page" "$out$(cat "$work/cli.err")" ;;
esac

# The Windows build keeps the journal only (cli/*_windows.cpp): each way to
# the line's database or broker is the usage error that says so, status 2,
# before anything else is tried.
printf 'send "Clear Screen"\n' >board.seq
for case in \
    "--results|results --results postgresql://db/line" \
    "--results|results forward --results postgresql://db/line --journal journal.sqlite" \
    "--results|results check --results postgresql://db/line --publish mqtt://broker/line" \
    "--results|results report --html out.html --results postgresql://db/line" \
    "--publish|results check --publish mqtt://broker/line" \
    "--publish|results publish --publish mqtt://broker/line --journal journal.sqlite" \
    "--results|run board.seq --results postgresql://db/line" \
    "--publish|run board.seq --publish mqtt://broker/line"; do
    option=${case%%|*}
    args=${case#*|}
    # shellcheck disable=SC2086 # the arguments are words
    timeout 60 wine ./lumaport-cli.exe $args >/dev/null 2>"$work/cli.err" && code=0 || code=$?
    said=$(head -n1 "$work/cli.err" | tr -d '\r')
    expected="lumaport-cli: $option is not in this build: the Windows build keeps the journal only"
    if [ "$code" -eq 2 ] && [ "$said" = "$expected" ]; then
        pass "$args: not in this build (2)"
    else
        fail "$args: not in this build (2)" "status $code: $(cat "$work/cli.err")"
    fi
done

step "lumaport.exe on Xvfb"
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$display_file" 2>"$work/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$display_file" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || {
        echo "windows-check: Xvfb did not start" >&2
        exit 1
    }
    sleep 0.1
done
export DISPLAY=":$(cat "$display_file")"
# Wine's desktop process started with the console programs, without a display,
# and stays a few seconds after them: a window made on it would never show.
# A new Wine session starts its desktop on this display.
wineserver -k 2>/dev/null || true
wineserver -w
wine ./lumaport.exe >"$work/window.log" 2>&1 &
app_pid=$!
window=""
i=0
while [ -z "$window" ] && [ $i -lt 1800 ]; do
    window=$(xdotool search --onlyvisible --name '^Luma' 2>/dev/null | head -n1 || true)
    sleep 0.1
    i=$((i + 1))
done
if [ -z "$window" ]; then
    fail "the window appears (waited 3 minutes)" "$(cat "$work/window.log")
windows on the display: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ' ')"
else
    pass "the window appears"
    # The window's widgets have fixed places (see app/main_window.cpp): Start
    # at (340,16) 47x21, "Get Device ID" at (64,241) 120x21 and the received
    # data pane at (260,42) 202x398, relative to its client area, which is the
    # X window's under Wine.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
    sleep 1
    before=$(sim_lines)
    click 363 26
    sleep 1
    click 124 251
    if wait_sim "$before" 50 "command   Get Device ID"; then
        pass "Start and Get Device ID from the window reach the chip"
    else
        fail "Start and Get Device ID from the window reach the chip" "$(sim_log "$before")"
    fi
    # The reply is read back from the pane as the operator would copy it.
    pane=""
    i=0
    while [ $i -lt 20 ]; do
        sleep 0.5
        click 361 241
        xdotool key ctrl+a ctrl+c
        sleep 0.3
        pane=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
        case "$pane" in *"LUMAPORT-SIM virtual chip"*) break ;; esac
        i=$((i + 1))
    done
    case "$pane" in
    *"Received data:"*"LUMAPORT-SIM virtual chip"*) pass "the reply shows in the received data pane" ;;
    *) fail "the reply shows in the received data pane" "pane: $pane" ;;
    esac
    if [ -n "${LUMAPORT_WINDOWS_SCREENSHOT:-}" ]; then
        # Nothing selected in the picture.
        click 300 420
        sleep 0.5
        case "$LUMAPORT_WINDOWS_SCREENSHOT" in /*) shot="$LUMAPORT_WINDOWS_SCREENSHOT" ;; *) shot="$repo/$LUMAPORT_WINDOWS_SCREENSHOT" ;; esac
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
        echo "screenshot: $shot"
    fi
fi

step "lumaport-fonts.exe on Xvfb"
out=$(timeout 60 wine ./lumaport-fonts.exe --version 2>&1 | tr -d '\r') || true
case "$out" in *"lumaport-fonts "*) pass "lumaport-fonts --version: $out" ;; *) fail "lumaport-fonts --version" "$out" ;; esac
wine ./lumaport-fonts.exe >"$work/fonts.log" 2>&1 &
fonts_pid=$!
editor=""
i=0
while [ -z "$editor" ] && [ $i -lt 1800 ]; do
    editor=$(xdotool search --onlyvisible --name 'Lumaport-fonts' 2>/dev/null | head -n1 || true)
    sleep 0.1
    i=$((i + 1))
done
if [ -n "$editor" ]; then
    pass "the font editor's window appears"
else
    fail "the font editor's window appears (waited 3 minutes)" "$(cat "$work/fonts.log")"
fi
kill "$fonts_pid" 2>/dev/null || true

if [ $failures -eq 0 ]; then
    echo "windows-check: PASSED"
else
    echo "windows-check: FAILED ($failures)"
    exit 1
fi
