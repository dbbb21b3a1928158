#!/usr/bin/env bash
# What the real program prints: --help and --version answered with exit 0 and
# no display at all (the xcb platform would fail without one), an unknown
# option refused with exit 2 before Qt looks for a display, and a start on an X display with no session
# folder and no sound device that prints only the program's own lines.
set -uo pipefail
program=$(realpath "$1")
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/asound.conf" # ALSA with no device at all, sound card or not

# $1: expected exit code, $2: a grep -E pattern for the first line of output, then the arguments.
expect() {
    local code=$1 pattern=$2
    shift 2
    local output rc
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="${PLATFORM:-xcb}" "$program" "$@" 2>&1)
    rc=$?
    if [ $rc -ne "$code" ] || ! head -n 1 <<<"$output" | grep -Eqx -- "$pattern"; then
        echo "FAIL larkhaven $*: exit $rc (expected $code), output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   larkhaven $* -> $rc"
    fi
}

expect 0 'Usage: .*larkhaven \[options\] \[files\.\.\.\]' --help
expect 0 'larkhaven 1\.[0-9.]+' --version
expect 0 'Usage: .*' -style fusion -h
expect 2 "larkhaven: Unknown option 'frob'\." --frob
expect 2 "larkhaven: Unknown option 'frob'\." -platform xcb --frob
# The calibration needs no display; without a sound server it refuses on one line.
LARKHAVEN_AUDIO=sdl SDL_AUDIODRIVER=dummy \
    expect 1 'not calibrated: no sound server \(PulseAudio or PipeWire\) to calibrate with' --calibrate

# No XDG_RUNTIME_DIR, no session bus, no pulse server, ALSA with no card, a real X display:
# nothing from the libraries under the program.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
(cd "$work" && exec env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$(cat "$work/display")" PULSE_SERVER=unix:"$work/none" HOME="$work" \
    SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$work/asound.conf" QT_QPA_PLATFORM=xcb "$program" >"$work/out" 2>&1) &
pid=$!
# The devices open only when something plays, so a start may print nothing;
# whatever it prints within its first seconds must be the program's own.
for _ in $(seq 30); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
# A write past `ulimit -f` must fail (and be handled as a full disk), not kill.
program_pid=$(pgrep -P $pid -x larkhaven || echo $pid)
ignored=$(awk '/^SigIgn:/ {print $2}' /proc/"$program_pid"/status 2>/dev/null)
if [ -n "$ignored" ] && (( (16#$ignored >> 24) & 1 )); then
    echo "ok   the running program ignores SIGXFSZ"
else
    echo "FAIL the running program does not ignore SIGXFSZ (SigIgn: ${ignored:-unread})"
    failures=$((failures + 1))
fi
kill -TERM $pid 2>/dev/null
wait $pid 2>/dev/null
if grep -vq '^larkhaven: ' "$work/out"; then
    echo "FAIL a start without a session or a sound device printed:"
    cat "$work/out"
    failures=$((failures + 1))
else
    echo "ok   a start without a session or a sound device prints only its own lines"
fi
[ $failures -eq 0 ]
