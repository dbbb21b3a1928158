#!/usr/bin/env bash
# The whole program while nothing plays, on the real window (Xvfb) and the
# engine it chooses on a private PulseAudio null sink: wake-ups a second of all
# its threads, CPU, and the streams it holds on the server; started with
# nothing chosen, then with a song and a recording file chosen (named on its
# command line, as a click in each browser would choose them). Beside them,
# in the same run, paplay playing the same song. Several binaries (for
# example one built from an older commit) run in turn, twice each. With
# PULSE_SERVER set (pipewire-desk.sh sets it), the server already running is used.
# usage: bash bench/idle_program.sh [SECONDS] LARKHAVEN_BINARY...   (default 10 s)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=10
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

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
startXvfb "$work"
audio="PulseAudio null sink"
readers=1 # the bench's own reader of the monitor
if [ -n "${PULSE_SERVER:-}" ]; then
    audio="the running pulse server $PULSE_SERVER"
    readers=0
elif ! startPulseNullSink "$work"; then
    echo "PulseAudio did not start" >&2
    exit 1
fi
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 60 sine 440 vol 0.2
sox -n -r 44100 -c 1 -b 16 "$work/take.wav" synth 5 sine 220 vol 0.2
echo "display: Xvfb $DISPLAY; audio: $audio; ${seconds} s each, after 3 s"

# The streams the program holds.
streams() {
    echo "sink_inputs=$(pactl list short sink-inputs | wc -l)" \
        "source_outputs=$(($(pactl list short source-outputs | wc -l) - readers))"
}

for round in 1 2; do
    for binary in "$@"; do
        binary=$(realpath "$binary")
        for chosen in nothing song+take; do
            arguments=()
            [ "$chosen" = song+take ] && arguments=("$work/song.wav" "$work/take.wav")
            (cd "$work" && exec "$binary" "${arguments[@]}" >/dev/null 2>&1) &
            pid=$!
            sleep 3
            if [ ! -d /proc/"$pid" ]; then
                echo "round $round $binary $chosen chosen: did not keep running"
                continue
            fi
            echo "round $round $binary $chosen chosen: $(processUse "$pid" "$seconds") $(streams)"
            kill -TERM "$pid"
            wait "$pid" 2>/dev/null
        done
    done
    paplay "$work/song.wav" &
    pid=$!
    sleep 1
    echo "round $round paplay playing the song: $(processUse "$pid" "$seconds")"
    kill "$pid"
    wait "$pid" 2>/dev/null
done
