#!/usr/bin/env bash
# Plots of bench/timing.sh's CSV files with gnuplot: one PNG a measure, the
# engines and servers side by side.
# usage: bench/plot.sh [RESULTS_DIR] [PNG_DIR]   (default: build/bench-results, docs/performance)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
results=${1:-$root/build/bench-results}
pngs=${2:-$root/docs/performance}
mkdir -p "$pngs"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# One data file per measure and label: "run value".
tail -q -n +2 "$results"/timing.csv "$results"/cpu.csv \
    | awk -F, -v dir="$data" '{ print $3, $4 > (dir "/" $2 "." $1) }'

# plot MEASURE TITLE X-LABEL Y-LABEL X-SCALE STYLE
plot() {
    local measure=$1 title=$2 xlabel=$3 ylabel=$4 scale=$5 style=$6 series="" file label
    for file in "$data/$measure".*; do
        [ -e "$file" ] || return 0
        label=${file##*.}
        series+="${series:+, }'$file' using (\$1*$scale):2 with $style title '$label'"
    done
    gnuplot <<GNUPLOT
set terminal pngcairo size 800,420 font "sans,10"
set output "$pngs/$measure.png"
set title "$title"
set xlabel "$xlabel"
set ylabel "$ylabel"
set grid
set key outside right
plot $series
GNUPLOT
}

plot click_to_sound "Play called -> first sound heard" "run" "ms" 1 "linespoints"
plot stop_to_silence "Stop called -> last sound heard" "run" "ms" 1 "linespoints"
plot bar_vs_heard "position shown when a click is heard, minus the click's frame" "s into the song" "ms" 0.25 "linespoints"
plot take_offset "where a recording started with the song holds it" "run" "ms" 1 "linespoints"
plot cpu_play_percent "whole program, song playing, Timer1 and Timer2 every ms" "round" "% of one core" 1 "linespoints"
echo "plots in $pngs"

# The table of docs/performance.md: min, median and max per label and measure.
tail -q -n +2 "$results"/timing.csv "$results"/cpu.csv | sort -t, -k1,1 -k2,2 -k4,4g \
    | awk -F, '{ key = $2 " " $1; values[key] = values[key] " " $4; count[key]++ }
        END {
            for (key in values) {
                n = split(substr(values[key], 2), v, " ")
                median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
                printf "%-40s n=%-3d min=%-8s median=%-8.2f max=%s\n", key, n, v[1], median, v[n]
            }
        }' | sort
