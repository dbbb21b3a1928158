#!/usr/bin/env bash
# The waits around a short take on the real window (Xvfb) and the engine the
# program chooses: Stop clicked 60 ms after Record (alone, and while the song
# plays) and a sing-along session with a song of length 0; each round prints
# the Stop click's time and what the take gained, and the session's length.
#
# usage: bench/transport_wait.sh [BUILD_DIR] [ROUNDS] (default: build, 5).
# On a private PulseAudio null sink; with PULSE_SERVER set (e.g. under
# ../shared/tools/pipewire-desk.sh) on that server instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
cmake --build "$build" --target larkhaven_transport_wait -j4 >/dev/null

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
# shellcheck source=bench/xvfb-display.sh
. "$root/bench/xvfb-display.sh"
work=$(mktemp -d)
cleanup() {
    stopXvfb
    [ -n "${PULSE_SERVER:-}" ] || stopPulseNullSink
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME="$work/state"

sox -V1 -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 30 sine 440 vol 0.2
sox -V1 -n -r 44100 -c 2 -b 16 "$work/empty.wav" trim 0 0
# The blank recording template the build makes, as a recording file is created.
cmake --build "$build" --target larkhaven_template -j4 >/dev/null
cp "$build/installer/dontdel" "$work/take.wav"
startXvfb "$work"
if [ -n "${PULSE_SERVER:-}" ]; then
    audio="the server at $PULSE_SERVER"
elif startPulseNullSink "$work"; then
    audio="private PulseAudio (null sink)"
else
    echo "no PulseAudio: nothing measured" >&2
    exit 1
fi
echo "audio: $audio; display: $DISPLAY; $rounds rounds"
"$build/bench/larkhaven_transport_wait" "$work" song.wav empty.wav take.wav "$rounds"
