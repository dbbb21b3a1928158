#!/usr/bin/env bash
# A recording without the song against an outside client's clicks on a private
# PipeWire desk (../shared/tools/pipewire-desk.sh beside the source tree), at
# graph quanta forced with pw-metadata: the server moves in whole cycles of that
# many frames. Exit 77 (skipped) when there is no desk.
# usage: outsidesound_desk_test.sh TEST_BINARY SOURCE_DIR
set -uo pipefail
binary=$(realpath "$1")
# shellcheck source=tests/media/desk.sh
. "$(dirname "$0")/desk.sh" "$2"
failures=0
for quantum in 256 1024; do
    "$desk" bash -c "
        pw-metadata -n settings 0 clock.force-rate 48000 >/dev/null
        pw-metadata -n settings 0 clock.force-quantum $quantum >/dev/null
        sleep 0.3
        LARKHAVEN_DESK_QUANTUM=$quantum '$binary' --gtest_filter='PipeWireDesk*'
    " || { echo "FAIL at quantum $quantum"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
