#!/usr/bin/env bash
# CPU use of the whole program while a song plays with Timer1 and Timer2 ticking
# every millisecond, on the engine the program chooses (LARKHAVEN_AUDIO=pulse|sdl), in a real X server (Xvfb) with a
# PulseAudio null sink; where PulseAudio cannot run, SDL's disk driver stands in.
#
# usage: bench/cpu_play.sh [BUILD_DIR] [SECONDS]   (default: build, 20)
# First the sound alone (both timers stopped once the song plays), then the
# measured case; the target holds for the measured case.
# The tool target is larkhaven_cpu_play; the script builds it. CPU_PLAY_WRAPPER
# runs it under another command, e.g. CPU_PLAY_WRAPPER="perf record -g -o /tmp/cpu.data".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-20}
target=3

cmake --build "$build" --target larkhaven_cpu_play -j"$(nproc)" >/dev/null
tool="$build/bench/larkhaven_cpu_play"

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stopPulseNullSink
    rm -rf "$work"
}
trap cleanup EXIT

# A song longer than the run, and a recording file to hold open.
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth $((seconds + 30)) sine 440 vol 0.2
sox -n -r 44100 -c 1 -b 16 "$work/take.wav" synth 5 sine 220 vol 0.2

# A private X server on a display it picks itself and names on a pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

if startPulseNullSink "$work"; then
    audio="pulseaudio (null sink)"
else
    audio="SDL disk driver"
    useSdlDiskDriver "$work" 0
fi

echo "audio: $audio, engine: ${LARKHAVEN_AUDIO:-automatic}; display: Xvfb :$display; run: ${seconds} s each"
echo "-- song playing, timers stopped:"
"$tool" "$work" song.wav take.wav "$seconds" --timers-off
echo "-- song playing, Timer1 and Timer2 every millisecond:"
result=$(${CPU_PLAY_WRAPPER:-} "$tool" "$work" song.wav take.wav "$seconds")
echo "$result"
cpu=$(head -1 <<<"$result" | sed -n 's/^cpu_percent=\([0-9.]*\).*/\1/p')
if awk -v cpu="$cpu" -v target="$target" 'BEGIN { exit !(cpu < target) }'; then
    echo "under the target of ${target} % of one core"
else
    echo "OVER the target of ${target} % of one core"
    exit 1
fi
