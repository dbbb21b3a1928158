#!/usr/bin/env bash
# The engines' timing as a listener hears it, the pulse engine and the SDL2
# engine side by side, on a private PulseAudio null sink and on a private
# PipeWire desk (../shared/tools/pipewire-desk.sh), then the whole program's CPU
# while a song plays with both 1 ms timers, each engine in turn in one run.
# Writes OUT_DIR/timing.csv and OUT_DIR/cpu.csv (label,measure,run,value);
# bench/plot.sh turns them into the plots in docs/.
#
# usage: bench/timing.sh [BUILD_DIR] [OUT_DIR] [RUNS] [PARTS]
#        (default: build, build/bench-results, 10, "timing cpu")
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/bench-results}
runs=${3:-10}
parts=${4:-timing cpu}
desk="$root/../shared/tools/pipewire-desk.sh"
mkdir -p "$out"

cmake --build "$build" --target larkhaven_engine_timing larkhaven_template -j4 >/dev/null
tool="$build/bench/larkhaven_engine_timing"

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
work=$(mktemp -d)
cleanup() {
    stopPulseNullSink
    rm -rf "$work"
}
trap cleanup EXIT
cp "$build/installer/dontdel" "$work/take.wav"

csv="$out/timing.csv"
if [[ $parts == *timing* ]]; then
echo "label,measure,run,value" >"$csv"
if startPulseNullSink "$work/pulse"; then
    LARKHAVEN_AUDIO=pulse "$tool" "$work" pulseaudio-pulse "$runs" >>"$csv"
    LARKHAVEN_AUDIO=sdl "$tool" "$work" pulseaudio-sdl "$runs" >>"$csv"
    stopPulseNullSink
    echo "PulseAudio: done"
else
    echo "PulseAudio: could not start (see $work/pulse/pulse.log)" >&2
fi
if [ -x "$desk" ]; then
    "$desk" bash -c "LARKHAVEN_AUDIO=pulse '$tool' '$work' pipewire-pulse $runs \
        && SDL_AUDIODRIVER=pulseaudio LARKHAVEN_AUDIO=sdl '$tool' '$work' pipewire-sdl $runs" \
        >>"$csv" 2>"$work/desk.log" || echo "PipeWire desk: failed (see $work/desk.log)" >&2
    echo "PipeWire: done"
else
    echo "PipeWire desk: $desk not found" >&2
fi
fi

# The whole program's CPU, the engines taking turns so both see the same load.
cpu="$out/cpu.csv"
if [[ $parts == *cpu* ]]; then
    echo "label,measure,run,value" >"$cpu"
    for round in 1 2 3; do
        for engine in sdl pulse; do
            # cpu_play.sh judges its own target; here only the figure counts.
            value=$( (LARKHAVEN_AUDIO=$engine bash "$root/bench/cpu_play.sh" "$build" 20 || true) \
                    | sed -n 's/^cpu_percent=\([0-9.]*\).*/\1/p' | tail -1)
            echo "pulseaudio-$engine,cpu_play_percent,$round,$value" >>"$cpu"
        done
    done
fi
echo "wrote $out"
