# shellcheck shell=bash
# Sourced by the benchmark scripts: the engine plays into a private PulseAudio
# whose null sink is the default sink and whose monitor is the default source,
# or into SDL's disk driver where PulseAudio cannot start.

pulseNullSinkPid=
pulseClockPid=

# startPulseNullSink WORK_DIR: starts the private PulseAudio (in the
# foreground of its own process, its PID kept) with HOME and its runtime
# folders under WORK_DIR, and exports SDL_AUDIODRIVER=pulseaudio; returns
# non-zero, with no PulseAudio of its own left running, when it cannot.
startPulseNullSink() {
    local work=$1
    export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse"
    mkdir -p "$HOME" "$PULSE_RUNTIME_PATH"
    chmod 700 "$XDG_RUNTIME_DIR"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
        --load="module-null-sink sink_name=null" \
        --load="module-native-protocol-unix" >"$work/pulse.log" 2>&1 &
    pulseNullSinkPid=$!
    local attempt
    for attempt in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$pulseNullSinkPid" 2>/dev/null || break
        sleep 0.05
    done
    if pactl set-default-sink null >/dev/null 2>&1 \
       && pactl set-default-source null.monitor >/dev/null 2>&1; then
        # A null sink that nothing asks for a short period sleeps up to two
        # seconds between renderings; a reader of its monitor in 3 ms
        # fragments gives it a sound card's steady period.
        parec --latency-msec=3 -d null.monitor >/dev/null 2>&1 &
        pulseClockPid=$!
        # It does so only once the two seconds rendered at its start have
        # played: until then a new stream is heard up to that much late.
        for _ in $(seq 100); do
            [ "$(nullSinkLatencyUsec)" -lt 20000 ] 2>/dev/null && break
            sleep 0.05
        done
        export SDL_AUDIODRIVER=pulseaudio
        return 0
    fi
    stopPulseNullSink
    unset PULSE_RUNTIME_PATH
    return 1
}

# nullSinkLatencyUsec: how far ahead of the wall clock the null sink has rendered.
nullSinkLatencyUsec() {
    pactl list sinks 2>/dev/null | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1
}

# stopPulseNullSink: stops the PulseAudio startPulseNullSink started, if any.
stopPulseNullSink() {
    if [ -n "$pulseClockPid" ]; then
        kill "$pulseClockPid" 2>/dev/null || true
        wait "$pulseClockPid" 2>/dev/null || true
        pulseClockPid=
    fi
    if [ -n "$pulseNullSinkPid" ]; then
        kill "$pulseNullSinkPid" 2>/dev/null || true
        wait "$pulseNullSinkPid" 2>/dev/null || true
        pulseNullSinkPid=
pulseClockPid=
    fi
}

# useSdlDiskDriver WORK_DIR SECONDS: SDL's disk driver plays into WORK_DIR/out.raw
# and records SECONDS of silence from WORK_DIR/in.raw (then silence of its own).
useSdlDiskDriver() {
    local work=$1 seconds=$2
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" SDL_DISKAUDIOFILEIN="$work/in.raw"
    head -c $((44100 * 4 * seconds)) /dev/zero >"$work/in.raw"
}
