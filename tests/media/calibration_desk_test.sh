#!/usr/bin/env bash
# The calibration on a private PipeWire desk (../shared/tools/pipewire-desk.sh
# beside the source tree): a pw-loopback between the null sink's monitor and a
# virtual source "delayed", the default input, adds a delay the server does not
# report. For each injected delay the test binary measures a take before the
# calibration, the calibration itself and takes after it. Exit 77 (skipped)
# when there is no desk or no pw-loopback.
# usage: calibration_desk_test.sh TEST_BINARY SOURCE_DIR
set -uo pipefail
binary=$(realpath "$1")
# shellcheck source=tests/media/desk.sh
. "$(dirname "$0")/desk.sh" "$2" pw-loopback
# The loopback stands in for a device, whose node runs in the graph's real-time
# cycle as the desk's own do: left at normal priority, a loaded machine makes
# it miss cycles and skip their sound.
realtime=
chrt -f 88 true 2>/dev/null && realtime="chrt -f 88"
failures=0
for delay in 0 37.5 120; do
    seconds=$(awk "BEGIN { printf \"%.4f\", $delay / 1000 }")
    # Left free, the graph's rate and quantum move the loopback's delay by a
    # quantum from run to run.
    "$desk" bash -c "
        pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null
        pw-metadata -n settings 0 clock.force-quantum 512 >/dev/null
        $realtime pw-loopback -n delayed -d $seconds \
            --capture-props='stream.capture.sink=true target.object=nul node.passive=true' \
            --playback-props='media.class=Audio/Source node.name=delayed' &
        loopback=\$!
        for i in \$(seq 50); do pactl list short sources | grep -q delayed && break; sleep 0.1; done
        pactl set-default-source delayed
        sleep 0.5
        LARKHAVEN_DESK_DELAY_MS=$delay '$binary' --gtest_filter='PipeWireDesk*'
        status=\$?
        kill \$loopback
        exit \$status
    " || { echo "FAIL with $delay ms injected"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
