#!/bin/bash
# The whole program idle (started, nothing opened) for 10 s on a private
# PulseAudio null sink through SDL's pulse back end: wake-ups a second of all
# its threads, CPU, and the streams it holds on the server. Several binaries
# (for example one built from an older commit) run in turn, twice each.
# usage: bash bench/idle_program.sh LARKHAVEN_BINARY...
set -u
work=$(mktemp -d)
mkdir -p "$work/home" "$work/runtime/pulse"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse" \
    XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
    >"$work/pulse.log" 2>&1 &
pulsePid=$!
trap 'kill "$pulsePid" 2>/dev/null; wait "$pulsePid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink null
pactl set-default-source null.monitor

switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
for round in 1 2; do
    for binary in "$@"; do
        binary=$(realpath "$binary")
        (cd "$work" && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=pulseaudio exec "$binary" \
            >/dev/null 2>&1) &
        pid=$!
        sleep 3
        if [ ! -d /proc/"$pid" ]; then
            echo "round $round $binary: did not keep running"
            continue
        fi
        before=$(switches "$pid") ticksBefore=$(ticks "$pid")
        sleep 10
        after=$(switches "$pid") ticksAfter=$(ticks "$pid")
        echo "round $round $binary: wakeups_per_s=$(((after - before) / 10))" \
            "cpu_percent=$(awk -v t=$((ticksAfter - ticksBefore)) -v hz="$(getconf CLK_TCK)" \
                'BEGIN { print t * 100 / hz / 10 }')" \
            "sink_inputs=$(pactl list short sink-inputs | wc -l)" \
            "source_outputs=$(pactl list short source-outputs | wc -l)"
        # A build older than the signal handling ignores SIGTERM.
        kill -TERM "$pid"
        sleep 1
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
done
