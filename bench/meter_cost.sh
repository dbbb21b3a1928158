#!/usr/bin/env bash
# What one redraw of the input level costs on the real window (Xvfb), part by
# part: larkhaven_meter_cost in each of its modes, RUNS times each by turns,
# then the same with the X server reached without shared memory. Prints the
# median microseconds of CPU a tick (all threads) for each, and the costs
# they give: a wake-up of the window's thread, the meter's own redraw on top
# of it, the wait for the X server in it, and the level riding on a paint of
# the window's own.
#
# usage: bench/meter_cost.sh BUILD_DIR [SECONDS] [RUNS]   (default: 10 s, 3 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: meter_cost.sh BUILD_DIR [SECONDS] [RUNS]}" && pwd)
seconds=${2:-10}
runs=${3:-3}

cmake --build "$build" --target larkhaven_meter_cost -j4 >/dev/null

# shellcheck source=bench/xvfb-display.sh
. "$root/bench/xvfb-display.sh"
work=$(mktemp -d)
cleanup() {
    stopXvfb
    rm -rf "$work"
}
trap cleanup EXIT
startXvfb "$work"
export XDG_STATE_HOME="$work/state"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
modes=(wake level thumb thumb+level window)
for _ in $(seq "$runs"); do
    for mode in "${modes[@]}"; do
        "$build/bench/larkhaven_meter_cost" "$mode" "$seconds" \
            | sed -n 's/.*us_per_tick=\([0-9.]*\).*/\1/p' >>"$work/shm-$mode"
        QT_XCB_NO_MITSHM=1 "$build/bench/larkhaven_meter_cost" "$mode" "$seconds" \
            | sed -n 's/.*us_per_tick=\([0-9.]*\).*/\1/p' >>"$work/noshm-$mode"
    done
done
echo "median us of CPU a tick, $runs runs of $seconds s (ticks every 30 ms):"
for mode in "${modes[@]}"; do
    printf '  %-12s %8s  (without shared memory %s)\n' "$mode" \
        "$(median <"$work/shm-$mode")" "$(median <"$work/noshm-$mode")"
done
m() { median <"$work/$1"; }
awk -v wake="$(m shm-wake)" -v level="$(m shm-level)" -v thumb="$(m shm-thumb)" \
    -v both="$(m shm-thumb+level)" -v nowake="$(m noshm-wake)" -v nolevel="$(m noshm-level)" \
    -v window="$(m shm-window)" -v nowindow="$(m noshm-window)" 'BEGIN {
    printf "a wake-up of the window thread: %.0f us\n", wake
    printf "the meter redrawn on its own, on top of a wake-up: %.0f us (without shared memory %.0f us: the wait for the X server is %.0f us)\n", level - wake, nolevel - nowake, (level - wake) - (nolevel - nowake)
    printf "the level riding on a paint of the window: %.0f us\n", both - thumb
    printf "the whole window repainted: %.0f us (without shared memory %.0f us)\n", window - wake, nowindow - nowake
}'
