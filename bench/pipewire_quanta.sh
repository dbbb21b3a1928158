#!/usr/bin/env bash
# Where the pulse engine's takes hold the song on the private PipeWire desk
# (../shared/tools/pipewire-desk.sh) with the graph's quantum forced to each
# of QUANTA in turn (pw-metadata clock.force-quantum): a session's take and
# the takes of Record pressed while the song plays, with the seam at each
# press. CSV rows label,measure,run,value on standard output, the label
# "pipewire-pulse-qN".
# usage: bench/pipewire_quanta.sh [BUILD_DIR] [RUNS] [QUANTA]
#        (default: build, 5, "256 512 1024")
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
quanta=${3:-256 512 1024}
cmake --build "$build" --target larkhaven_engine_timing larkhaven_template -j4 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/installer/dontdel" "$work/take.wav"
echo "label,measure,run,value"
for quantum in $quanta; do
    "$root/../shared/tools/pipewire-desk.sh" bash -c "
        pw-metadata -n settings 0 clock.force-quantum $quantum >/dev/null && sleep 0.3 &&
        LARKHAVEN_AUDIO=pulse '$build/bench/larkhaven_engine_timing' '$work' \
            pipewire-pulse-q$quantum $runs 'session press'" 2>"$work/desk.log" \
        || echo "quantum $quantum: the desk failed (see $work/desk.log)" >&2
done
