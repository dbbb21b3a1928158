#!/usr/bin/env bash
# How late timed lyrics light on the real window (Xvfb): for each of about 130
# lines, the song's heard position when the memo has painted the line lit,
# less the line's time; median, 95th percentile and maximum, by Play
# (Timer1's path) and in a sing-along session (the session watch's path).
#
# usage: bench/lyrics_follow.sh [BUILD_DIR] [SECONDS] [--running-server]
# (default: build, 32). The engine plays into a private PulseAudio null sink,
# or with --running-server into the sound server already running (for
# ../shared/tools/pipewire-desk.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-32}
running=${3:-}
cmake --build "$build" --target larkhaven_lyrics_follow -j4 >/dev/null
tool="$build/bench/larkhaven_lyrics_follow"

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ $running == --running-server ]] || stopPulseNullSink
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/files"
sox -n -r 44100 -c 2 -b 16 "$work/files/song.wav" synth $((seconds + 10)) sine 440 vol 0.2
sox -n -r 44100 -c 1 -b 16 "$work/files/take.wav" synth 1 sine 220 vol 0.2
# Lines at 1 s + N * 237 ms: never on a whole 10 ms, as the session watch ticks.
awk -v lines=$(((seconds * 1000 - 1000) / 237)) 'BEGIN {
    print "[ti:Timed]"
    for (n = 0; n < lines; ++n) {
        ms = 1000 + n * 237
        printf "[%02d:%02d.%03d]line %d\r\n", ms / 60000, (ms / 1000) % 60, ms % 1000, n
    }
}' >"$work/files/song.lrc"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

if [[ $running == --running-server ]]; then
    audio="the running server ($(pactl info 2>/dev/null | sed -n 's/^Server Name: //p'))"
elif startPulseNullSink "$work"; then
    audio="private PulseAudio (null sink)"
else
    echo "no PulseAudio: nothing measured"
    exit 1
fi
echo "audio: $audio; display: Xvfb :$display; ${seconds} s each"
echo "-- by Play (Timer1):"
"$tool" "$work/files" song.wav song.lrc take.wav "$seconds"
echo "-- in a session (session watch):"
"$tool" "$work/files" song.wav song.lrc take.wav "$seconds" --session
