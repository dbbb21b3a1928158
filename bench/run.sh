#!/usr/bin/env bash
# The media benchmarks (`make bench`): position reads and MP3 opening with
# Google Benchmark, then the engine's resident memory, CPU use and underruns
# with bench's engine-load tool, then the whole program's wake-ups idle and
# its CPU while a WAV plays, each against paplay (idle_program.sh, cpu_play.sh). Songs are generated here (sox and lame); the
# engine plays into a private PulseAudio null sink and records its monitor, or
# into SDL's disk driver where PulseAudio cannot start.
#
# usage: bench/run.sh [BUILD_DIR]   (default: build)
# LARKHAVEN_UNDERRUN_SECONDS shortens the five-minute underrun run.
# Exits non-zero when a figure misses its target.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
underrunSeconds=${LARKHAVEN_UNDERRUN_SECONDS:-300}
cpuSeconds=20
memorySeconds=5

cmake --build "$build" --target larkhaven_media_bench larkhaven_engine_load larkhaven_take_memory \
    larkhaven_template larkhaven -j"$(nproc)" >/dev/null
bench="$build/bench/larkhaven_media_bench"
load="$build/bench/larkhaven_engine_load"
takeMemory="$build/bench/larkhaven_take_memory"

# shellcheck source=bench/pulse-null-sink.sh
. "$root/bench/pulse-null-sink.sh"
work=$(mktemp -d)
cleanup() {
    stopPulseNullSink
    rm -rf "$work"
}
trap cleanup EXIT
# The takes recorded here are kept in the run's folder, not the user's.
export XDG_STATE_HOME="$work/state"

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"

# Stereo 44.1 kHz songs of noise and a tone, so the encoder works as for music.
song() { # SECONDS FILE LAME-OPTIONS...
    local seconds=$1 file=$2
    shift 2
    sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth "$seconds" pinknoise sine 440 vol 0.3 \
        | lame --quiet "$@" - "$work/$file"
}
echo "generating songs..."
pids=()
song 1200 song20-cbr.mp3 -b 192 & pids+=($!)
song 1200 song20-vbr.mp3 --vbr-new & pids+=($!)
song 1200 song20-vbr-notag.mp3 --vbr-new -t & pids+=($!)
song 180 song03.mp3 --vbr-new & pids+=($!)
song 3600 song60.mp3 --vbr-new & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done
cp "$build/installer/dontdel" "$work/take.wav"
sync

missed=()
# judge NAME VALUE TARGET UNIT [at-most]: the value must be below the target,
# or with at-most, not above it.
judge() {
    local test='value < target' words=under
    if [ "${5:-}" = at-most ]; then
        test='value <= target' words="at most"
    fi
    if awk -v value="$2" -v target="$3" "BEGIN { exit !($test) }"; then
        echo "  $1: $2 $4 (target $words $3 $4)"
    else
        echo "  $1: $2 $4 MISSES its target of $words $3 $4"
        missed+=("$1")
    fi
}
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

echo
echo "== position reads and MP3 opening (SDL dummy driver) =="
benchOut=$(SDL_AUDIODRIVER=dummy "$bench" --benchmark_format=console "$work")
echo "$benchOut"
# Times as printed, converted: ns for the reads, ms for opening.
benchTime() { awk -v name="$1" '$1 == name { print $2 * ($3 == "us" ? 1e-3 : $3 == "ns" ? 1e-6 : 1) }' <<<"$benchOut"; }
readNs=$(awk '$1 == "PositionAndLength/playing" { print $2 * ($3 == "us" ? 1e3 : 1) }' <<<"$benchOut")
judge "Position+Length" "$readNs" 1000 ns
for name in song20-cbr.mp3 song20-vbr.mp3 song20-vbr-notag.mp3; do
    for cache in cached cold-cache; do
        judge "open $name ($cache)" "$(benchTime "OpenMp3/$name/$cache")" 50 ms
    done
done

if startPulseNullSink "$work"; then
    audio="PulseAudio null sink, recording its monitor"
else
    audio="SDL disk driver (PulseAudio did not start)"
    useSdlDiskDriver "$work" $((underrunSeconds + 60))
fi
echo
echo "== the engine on the $audio =="

echo "resident memory over ${memorySeconds} s of playback:"
short=$("$load" "$work/song03.mp3" - "$memorySeconds")
long=$("$load" "$work/song60.mp3" - "$memorySeconds")
echo "  3-minute MP3:  $short"
echo "  60-minute MP3: $long"
shortKb=$(field rss_max_kb "$short")
longKb=$(field rss_max_kb "$long")
judge "VmRSS, 60-minute MP3" "$(awk -v kb="$longKb" 'BEGIN { printf "%.1f", kb / 1024 }')" 80 MB
# "No larger" allows the few pages one run touches and the other not: 1 MB.
judge "VmRSS, 60-minute over 3-minute MP3" "$(awk -v a="$longKb" -v b="$shortKb" 'BEGIN { printf "%.2f", (a - b) / 1024 }')" 1 MB

echo "CPU over ${cpuSeconds} s, a 20-minute MP3 playing and a take recording:"
cpu=$("$load" "$work/song20-vbr.mp3" "$work/take.wav" "$cpuSeconds")
echo "  $cpu"
judge "CPU" "$(field cpu_percent "$cpu")" 2 "% of one core"
# The same with nowhere to keep the take, so it stays in memory: the journal's cost.
inMemory=$(XDG_STATE_HOME=/dev/null "$load" "$work/song20-vbr.mp3" "$work/take.wav" "$cpuSeconds")
echo "  take held in memory, no journal: $inMemory"

echo "underruns over ${underrunSeconds} s, playing and recording with the UI thread busy:"
busy=$("$load" "$work/song20-vbr.mp3" "$work/take.wav" "$underrunSeconds" busy)
echo "  $busy"
judge "underruns" "$(field underruns "$busy")" 1 ""
stressSeconds=$((underrunSeconds < 60 ? underrunSeconds : 60))
echo "the same for ${stressSeconds} s with the whole process on one core:"
pinned=$(taskset -c 0 "$load" "$work/song20-vbr.mp3" "$work/take.wav" "$stressSeconds" busy)
echo "  $pinned"
judge "underruns on one core" "$(field underruns "$pinned")" 1 ""

echo
echo "== a 30-minute take on the manual engine, then playback, a punch-in and Save =="
cp "$build/installer/dontdel" "$work/take30.wav"
kept=$(XDG_STATE_HOME="$work/state30" "$takeMemory" "$work/take30.wav" 30)
echo "  kept on disk:   $kept"
cp "$build/installer/dontdel" "$work/take30.wav"
held=$(XDG_STATE_HOME=/dev/null "$takeMemory" "$work/take30.wav" 30)
echo "  held in memory: $held"
judge "VmRSS growth, 30-minute take kept on disk" \
    "$(awk -v kb="$(field rss_growth_kb "$kept")" 'BEGIN { printf "%.1f", kb / 1024 }')" 20 MB
echo "  journal: $(awk -v b="$(field journal_bytes "$kept")" 'BEGIN { printf "%.2f", b / 30 / 1e6 }') MB a minute of sound," \
    "$(awk -v b="$(field record_disk_bytes "$kept")" 'BEGIN { printf "%.2f", b / 30 / 1e6 }') MB a minute sent to the disk"

stopPulseNullSink
echo
echo "== the whole program on the real window (Xvfb), each against paplay =="
# The two scripts start a PulseAudio of their own.
idle=$(bash "$root/bench/idle_program.sh" 10 "$build/app/larkhaven")
echo "$idle" | sed 's/^/  /'
for chosen in "nothing" "song+take"; do
    worst=$(grep " $chosen chosen:" <<<"$idle" | sed -n 's/.*wakeups_per_s=\([0-9.]*\).*/\1/p' | sort -g | tail -1)
    judge "idle wake-ups, $chosen chosen" "${worst:-999}" 5 "a second" at-most
done
playing=$(bash "$root/bench/cpu_play.sh" "$build" "$cpuSeconds" || true)
echo "$playing" | grep -v '^thread=' | sed 's/^/  /'
ratio=$(sed -n 's/^\([0-9.]*\) times paplay.*/\1/p' <<<"$playing")
judge "CPU playing a WAV, against paplay's" "${ratio:-999}" 3 "times" at-most

echo
if [ ${#missed[@]} -eq 0 ]; then
    echo "all figures within their targets"
else
    echo "missed: ${missed[*]}"
    exit 1
fi
