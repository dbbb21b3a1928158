#!/usr/bin/env bash
# Large lyrics files shown in the window (offscreen): the time from the click
# to the first painted page and the growth of resident memory, each file in a
# fresh process, three runs each.
#
# usage: bench/lyrics.sh [BUILD_DIR]   (default: build)
# Exits non-zero when a figure misses its target: shown within 500 ms; memory
# growth at its peak under 3x the file's bytes, and under 2.5x the decoded text
# (2 bytes a character) for the hostile files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target larkhaven_lyrics_load -j4 >/dev/null
tool="$build/bench/larkhaven_lyrics_load"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lyrics-like lines of 1 to 12 words with some accented ones, CR LF ended;
# LINES lines of about 34 bytes each. A last line in Windows-1252 when asked.
lyrics() { # LINES FILE [LAST-LINE]
    awk -v lines="$1" -v last="${3:-}" 'BEGIN {
        split("la love night dancing heart déjà vu señor naïve chantons together forever mañana sky", w, " ")
        srand(7)
        for (i = 0; i < lines; ++i) {
            n = 1 + int(rand() * 9); line = ""
            for (k = 0; k < n; ++k) line = line (k ? " " : "") w[1 + int(rand() * 14)]
            printf "%s\r\n", line
        }
        if (last != "") printf "%s\r\n", last
    }' >"$2"
}
echo "generating files..."
lyrics 170000 "$work/utf8-170k-lines.txt"
lyrics 170000 "$work/1252-last-line.txt" "$(printf 'No\xebl')"
lyrics 300000 "$work/utf8-300k-lines.txt"
# 20 MB in one line, and 5.8 MB of random bytes.
awk 'BEGIN { while (n < 20000000) { printf "la la love night "; n += 17 } }' >"$work/one-line-20mb.txt"
# Random bytes without 0x1A, which would end the text at the first line it starts.
head -c 6000000 /dev/urandom | tr -d '\032' >"$work/random"
head -c 5800000 "$work/random" >"$work/binary-5.8mb.txt"

missed=()
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
for name in utf8-170k-lines 1252-last-line utf8-300k-lines one-line-20mb binary-5.8mb; do
    file="$work/$name.txt"
    worstMs=0 worstAfterKb=0 worstPeakKb=0
    for run in 1 2 3; do
        # A run that takes over a minute counts as missed.
        if ! out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$tool" "$file" 2>/dev/null); then
            echo "$name run $run: failed or timed out"
            missed+=("$name")
            continue 2
        fi
        echo "$name run $run: $out"
        worstMs=$(awk -v a="$worstMs" -v b="$(field show_ms "$out")" 'BEGIN { print (b > a ? b : a) }')
        worstAfterKb=$(awk -v a="$worstAfterKb" -v b="$(field rss_after_growth_kb "$out")" 'BEGIN { print (b > a ? b : a) }')
        worstPeakKb=$(awk -v a="$worstPeakKb" -v b="$(field rss_peak_growth_kb "$out")" 'BEGIN { print (b > a ? b : a) }')
    done
    bytes=$(field file_bytes "$out")
    chars=$(field text_chars "$out")
    # The memory targets: 3x the file for lyrics, 2.5x the decoded text (2 bytes
    # a character) for the hostile files.
    case $name in
    utf8-170k-lines | 1252-last-line) limitKb=$((bytes * 3 / 1024)) what="3x the file's bytes" ;;
    *) limitKb=$((chars * 5 / 1024)) what="2.5x the decoded text" ;;
    esac
    verdict=ok
    awk -v ms="$worstMs" 'BEGIN { exit !(ms < 500) }' || { verdict=MISSED; missed+=("$name time"); }
    # Judged at the peak: the memory the load needs, not only what it keeps.
    [ "$worstPeakKb" -lt "$limitKb" ] || { verdict=MISSED; missed+=("$name memory"); }
    awk -v name="$name" -v ms="$worstMs" -v after="$worstAfterKb" -v peak="$worstPeakKb" -v limit="$limitKb" \
        -v what="$what" -v verdict="$verdict" 'BEGIN {
        printf "  %s, worst of 3: shown in %.0f ms (target under 500); resident growth %.1f MB after, %.1f MB at the peak (target under %.1f MB, %s): %s\n",
            name, ms, after / 1024, peak / 1024, limit / 1024, what, verdict }'
done
if [ ${#missed[@]} -eq 0 ]; then
    echo "all figures within their targets"
else
    echo "missed: ${missed[*]}"
    exit 1
fi
