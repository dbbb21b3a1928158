#!/usr/bin/env bash
# What the desktop's media controls wait for: the time from a Play or Pause
# call on the session bus to the window's PropertiesChanged, as the bus
# itself stamps both (dbus-monitor), over ROUNDS presses of each (default 20).
# The real program on a private X display and session bus, SDL's dummy output.
# usage: bench/desktop_bus.sh LARKHAVEN_BINARY [ROUNDS]
set -euo pipefail
if [ -z "${LARKHAVEN_BENCH_INSIDE:-}" ]; then
    LARKHAVEN_BENCH_INSIDE=1 exec xvfb-run -a dbus-run-session -- bash "$0" "$@" 2>/dev/null
fi
program=$(realpath "$1")
rounds=${2:-20}
work=$(mktemp -d)
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 600 sine 440
export XDG_STATE_HOME="$work/state" LARKHAVEN_AUDIO=sdl SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
"$program" "$work/song.wav" &
pid=$!
trap 'kill "$pid" 2>/dev/null; kill "$monitor" 2>/dev/null; rm -rf "$work"' EXIT
player=(gdbus call --session -d org.mpris.MediaPlayer2.larkhaven -o /org/mpris/MediaPlayer2)
for _ in $(seq 100); do
    "${player[@]}" -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata \
        2>/dev/null | grep -q song.wav && break
    sleep 0.1
done
dbus-monitor --session "interface='org.mpris.MediaPlayer2.Player'" \
    "member='PropertiesChanged'" >"$work/monitor" &
monitor=$!
sleep 0.5
for _ in $(seq "$rounds"); do
    for method in Play Pause; do
        "${player[@]}" -m "org.mpris.MediaPlayer2.Player.$method" >/dev/null
        sleep 0.05
    done
done
sleep 0.5
# Each call, then the first PropertiesChanged after it.
awk '/^method call/ && /member=(Play|Pause)$/ { match($0, /time=[0-9.]+/); call = substr($0, RSTART + 5, RLENGTH - 5); next }
     /^signal/ && /member=PropertiesChanged/ && call != "" { match($0, /time=[0-9.]+/);
         printf "%.2f\n", (substr($0, RSTART + 5, RLENGTH - 5) - call) * 1000; call = "" }' \
    "$work/monitor" | sort -n >"$work/latencies"
count=$(wc -l <"$work/latencies")
echo "presses: $((rounds * 2)), PropertiesChanged seen: $count"
awk '{ v[NR] = $1 } END { if (NR) printf "call to PropertiesChanged, ms: min %.2f median %.2f max %.2f\n", v[1], v[int((NR + 1) / 2)], v[NR] }' "$work/latencies"
