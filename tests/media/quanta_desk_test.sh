#!/usr/bin/env bash
# Takes against their song on a private PipeWire desk
# (../shared/tools/pipewire-desk.sh beside the source tree) with the graph's
# quantum forced to 256, 512 and 1024 frames in turn: the cycle the capture
# lags by is the graph's, whatever the clients ask for. Exit 77 (skipped) when
# there is no desk.
# usage: quanta_desk_test.sh TEST_BINARY SOURCE_DIR
set -uo pipefail
binary=$(realpath "$1")
# shellcheck source=tests/media/desk.sh
. "$(dirname "$0")/desk.sh" "$2"
failures=0
for quantum in 256 512 1024; do
    "$desk" bash -c "
        pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null
        pw-metadata -n settings 0 clock.force-quantum $quantum >/dev/null
        sleep 0.5
        LARKHAVEN_DESK_QUANTUM=$quantum '$binary' --gtest_filter='PipeWireDeskQuantum*'
    " || { echo "FAIL at quantum $quantum"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
