#!/usr/bin/env bash
# From choosing a long take in the real window (Xvfb) to the bar's paints of
# its waveform, the take dropped from the page cache before each trial.
#
# usage: bench/waveform_window.sh BUILD_DIR TAKE.wav [TRIALS]
# (the take as larkhaven_waveform_time writes it). prints a line a trial: the
# bytes of the take cached before it (0), then picture_ms=... for the first
# picture and the exact one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
take=$(realpath "$2")
trials=${3:-5}
cmake --build "$build" --target larkhaven_waveform_window -j4 >/dev/null
tool="$build/bench/larkhaven_waveform_window"

# shellcheck source=bench/xvfb-display.sh
. "$root/bench/xvfb-display.sh"
work=$(mktemp -d)
cleanup() {
    stopXvfb
    rm -rf "$work"
}
trap cleanup EXIT
startXvfb "$work"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
mkdir -p "$work/files"
ln -s "$take" "$work/files/take.wav"

for _ in $(seq "$trials"); do
    dd if="$take" iflag=nocache count=0 status=none
    cached=$(fincore -n -b -o RES "$take" | tr -d ' ')
    echo "cached_before=$cached $("$tool" "$work/files" take.wav 2>/dev/null) load=$(cut -d' ' -f1 /proc/loadavg)"
done
