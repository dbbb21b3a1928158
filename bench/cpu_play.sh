#!/usr/bin/env bash
# CPU use and wake-ups of the whole program while a WAV song plays with a
# recording file open, Timer1 and Timer2 running as the window runs them, on
# the engine the program chooses (LARKHAVEN_AUDIO=pulse|sdl), in a real X
# server (Xvfb) with a PulseAudio null sink; where PulseAudio cannot run,
# SDL's disk driver stands in (and paplay is not measured). With PULSE_SERVER
# set (pipewire-desk.sh sets it), the server already running is used instead.
#
# usage: bench/cpu_play.sh [BUILD_DIR] [SECONDS]   (default: build, 20)
# First the sound alone (both timers stopped once the song plays), then the
# measured case, then paplay playing the same file; the target (at most 3
# times what paplay takes) holds for the measured case.
# The tool target is larkhaven_cpu_play; the script builds it (CPU_PLAY_TOOL
# measures another build's tool instead, e.g. one of an older commit). CPU_PLAY_WRAPPER
# runs it under another command, e.g. CPU_PLAY_WRAPPER="perf record -g -o /tmp/cpu.data".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-20}
times_paplay=3

cmake --build "$build" --target larkhaven_cpu_play -j"$(nproc)" >/dev/null
tool=${CPU_PLAY_TOOL:-$build/bench/larkhaven_cpu_play}

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
# shellcheck source=bench/process-use.sh
. "$root/bench/process-use.sh"
# shellcheck source=bench/xvfb-display.sh
. "$root/bench/xvfb-display.sh"
work=$(mktemp -d)
cleanup() {
    stopPulseNullSink
    stopXvfb
    rm -rf "$work"
}
trap cleanup EXIT

# A song longer than the run, and a recording file to hold open.
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth $((seconds + 30)) sine 440 vol 0.2
sox -n -r 44100 -c 1 -b 16 "$work/take.wav" synth 5 sine 220 vol 0.2

startXvfb "$work"
paplay=
if [ -n "${PULSE_SERVER:-}" ]; then
    audio="the running pulse server $PULSE_SERVER"
    paplay=yes
elif startPulseNullSink "$work"; then
    audio="pulseaudio (null sink)"
    paplay=yes
else
    audio="SDL disk driver"
    useSdlDiskDriver "$work" 0
fi

echo "audio: $audio, engine: ${LARKHAVEN_AUDIO:-automatic}; display: Xvfb $DISPLAY; run: ${seconds} s each"
if [ -n "$paplay" ]; then
    paplay "$work/song.wav" &
    pid=$!
    sleep 1
    paplayUse=$(processUse "$pid" "$seconds")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "-- paplay playing the same song: $paplayUse"
fi
echo "-- song playing, timers stopped:"
"$tool" "$work" song.wav take.wav "$seconds" --timers-off
echo "-- song playing, Timer1 and Timer2 running:"
result=$(${CPU_PLAY_WRAPPER:-} "$tool" "$work" song.wav take.wav "$seconds")
echo "$result"
[ -n "$paplay" ] || exit 0
cpu=$(head -1 <<<"$result" | sed -n 's/^cpu_percent=\([0-9.]*\).*/\1/p')
paplayCpu=$(sed -n 's/.*cpu_percent=\([0-9.]*\).*/\1/p' <<<"$paplayUse")
ratio=$(awk -v a="$cpu" -v b="$paplayCpu" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 999) }')
if awk -v r="$ratio" -v target="$times_paplay" 'BEGIN { exit !(r <= target) }'; then
    echo "${ratio} times paplay's CPU: within the target of ${times_paplay} times"
else
    echo "${ratio} times paplay's CPU: OVER the target of ${times_paplay} times"
    exit 1
fi
