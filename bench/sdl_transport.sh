#!/bin/bash
# Stop, Play and Record during playback on the SDL engine, judged from what was
# heard: on SDL's disk driver (its output file is exactly what was played) and
# on a private PulseAudio null sink through SDL's pulse back end (its monitor,
# recorded by parec). Then how soon Play moves the position, with the output
# closed for idleness and right after a Stop, how soon StartRecording captures
# (alone and while a song plays), and the position against the frame heard on
# the sink.
# usage: bash bench/sdl_transport.sh BUILD_DIR [BAR_SECONDS]
set -euo pipefail
build=$(realpath "$1")
barSeconds=${2:-10}
tool="$build/bench/larkhaven_sdl_transport"
work=$(mktemp -d)
pulsePid=
parecPid=
cleanup() {
    [ -n "$parecPid" ] && kill "$parecPid" 2>/dev/null || true
    [ -n "$pulsePid" ] && kill "$pulsePid" 2>/dev/null && wait "$pulsePid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== SDL disk driver"
mkdir -p "$work/disk"
head -c $((44100 * 4 * 40)) /dev/zero >"$work/disk/in.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk/out.raw" SDL_DISKAUDIOFILEIN="$work/disk/in.raw" \
    "$tool" transport "$work/disk" 2>/dev/null
"$tool" analyse "$work/disk/out.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk/out.raw" SDL_DISKAUDIOFILEIN="$work/disk/in.raw" \
    "$tool" start "$work/disk" 2>/dev/null

echo "== SDL on a private PulseAudio null sink"
mkdir -p "$work/pulse/home" "$work/pulse/runtime/pulse"
chmod 700 "$work/pulse/runtime"
export HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/runtime" \
    PULSE_RUNTIME_PATH="$work/pulse/runtime/pulse"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
    >"$work/pulse/log" 2>&1 &
pulsePid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink null
pactl set-default-source null.monitor
parec -d null.monitor --format=float32le --channels=2 --rate=44100 >"$work/pulse/heard.raw" &
parecPid=$!
sleep 0.5
SDL_AUDIODRIVER=pulseaudio "$tool" transport "$work/pulse"
sleep 0.5
kill "$parecPid"
wait "$parecPid" 2>/dev/null || true
parecPid=
"$tool" analyse "$work/pulse/heard.raw"
SDL_AUDIODRIVER=pulseaudio "$tool" start "$work/pulse"
SDL_AUDIODRIVER=pulseaudio "$tool" capture "$work/pulse"
SDL_AUDIODRIVER=pulseaudio "$tool" bar "$work/pulse" "$barSeconds"
