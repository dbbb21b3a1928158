#!/usr/bin/env bash
# A session across a restart of PipeWire's pulse server, on the pulse engine,
# on a private PipeWire desk (../shared/tools/pipewire-desk.sh): its null sink
# is made by PipeWire itself, so it outlives the pulse server, which is killed
# and started again 3 s into the session (the private PulseAudio's restart is
# in media_pulseengine_test). Prints CSV rows: label,measure,run,value (ms).
# usage: bench/restart.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
cmake --build "$build" --target larkhaven_restart_timing larkhaven_template -j4 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/installer/dontdel" "$work/blank.wav"

echo "label,measure,run,value"
for run in $(seq "$runs"); do
    "$root/../shared/tools/pipewire-desk.sh" bash -c '
        tool=$1 work=$2 run=$3 desk=$PPID
        # A sink of PipeWire'"'"'s own, with its monitor the default source.
        pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=held
            media.class=Audio/Sink audio.position=[FL FR] audio.rate=48000 object.linger=true }" >/dev/null
        sleep 0.5
        pactl set-default-sink held && pactl set-default-source held.monitor
        # The restart: the desk'"'"'s own pulse server killed, a new one started.
        restart="kill \$(pgrep -P $desk -x pipewire-pulse); sleep 0.3;
            pipewire-pulse >$work/pulse2.log 2>&1 & echo \$! >$work/pulse2.pid"
        # The same session without the restart, for comparison.
        cp "$work/blank.wav" "$work/take.wav"
        LARKHAVEN_AUDIO=pulse "$tool" "$work" pipewire-unrestarted true | sed "s/,1,/,$run,/"
        cp "$work/blank.wav" "$work/take.wav"
        LARKHAVEN_AUDIO=pulse "$tool" "$work" pipewire "$restart" | sed "s/,1,/,$run,/"
        kill "$(cat "$work/pulse2.pid")"
    ' restart "$build/bench/larkhaven_restart_timing" "$work" "$run"
done
