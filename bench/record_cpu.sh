#!/usr/bin/env bash
# CPU use of the whole program while a take records with the song (Record
# pressed while the song plays, both position timers running), in a real X
# server (Xvfb), on a private PulseAudio null sink whose monitor is the
# microphone: the song is noise whose loudness swells, so the input level
# moves all the time. With a baseline build of the same tool the two builds
# run by turns, RUNS times each, and the medians are compared.
#
# usage: bench/record_cpu.sh BUILD_DIR [BASELINE_BUILD_DIR] [SECONDS] [RUNS]
# (default: no baseline, 20 s, 5 runs). With PULSE_SERVER set (e.g. under
# ../shared/tools/pipewire-desk.sh) the program uses that server instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: record_cpu.sh BUILD_DIR [BASELINE_BUILD_DIR] [SECONDS] [RUNS]}" && pwd)
baseline=${2:+$(cd "$2" && pwd)}
seconds=${3:-20}
runs=${4:-5}

cmake --build "$build" --target larkhaven_cpu_play -j4 >/dev/null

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
export XDG_STATE_HOME="$work/state"

sox -V1 -n -r 44100 -c 2 -b 16 "$work/song.wav" synth $((seconds + 30)) pinknoise vol 0.4 \
    tremolo 0.6 90
sox -V1 -n -r 44100 -c 1 -b 16 "$work/take.wav" synth 1 sine 220 vol 0.2

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

if [ -n "${PULSE_SERVER:-}" ]; then
    audio="the server at $PULSE_SERVER"
elif startPulseNullSink "$work"; then
    audio="pulseaudio (null sink)"
else
    echo "no PulseAudio: nothing to measure" >&2
    exit 1
fi
echo "audio: $audio; display: Xvfb :$display; ${runs} runs of ${seconds} s each"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
measure() { # BUILD NAME: the CPU figure; the whole output kept in $work/NAME.out
    rm -rf "$XDG_STATE_HOME"
    "$1/bench/larkhaven_cpu_play" "$work" song.wav take.wav "$seconds" --record \
        | tee -a "$work/$2.out" | sed -n 's/^cpu_percent=\([0-9.]*\).*/\1/p'
}
# The median of one figure of the tool's output over the runs of one build.
figure() { # NAME KEY
    sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$work/$1.out" | median
}
: >"$work/this"
: >"$work/base"
for run in $(seq "$runs"); do
    this=$(measure "$build" this)
    echo "$this" >>"$work/this"
    line="run $run: this build $this %"
    if [ -n "$baseline" ]; then
        base=$(measure "$baseline" base)
        echo "$base" >>"$work/base"
        line="$line, baseline $base %"
    fi
    echo "$line"
done
thisMedian=$(median <"$work/this")
echo "median: this build $thisMedian % of one core;" \
    "level refreshed $(figure this level_refreshes_per_s)/s, meter painted $(figure this meter_paints_per_s)/s," \
    "window paint passes $(figure this window_paint_passes_per_s)/s"
if [ -n "$baseline" ]; then
    baseMedian=$(median <"$work/base")
    echo "median: baseline $baseMedian % (window paint passes $(figure base window_paint_passes_per_s)/s); difference $(awk -v a="$thisMedian" -v b="$baseMedian" 'BEGIN { printf "%+.2f", a - b }') points"
fi
