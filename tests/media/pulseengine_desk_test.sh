#!/usr/bin/env bash
# The pulse engine's PipeWireDesk tests on a private PipeWire desk
# (../shared/tools/pipewire-desk.sh beside the source tree), the graph at the
# takes' rate so that nothing is resampled between the song and the take.
# Exit 77 (skipped) when there is no desk.
# usage: pulseengine_desk_test.sh TEST_BINARY SOURCE_DIR
set -uo pipefail
binary=$(realpath "$1")
# shellcheck source=tests/media/desk.sh
. "$(dirname "$0")/desk.sh" "$2"
"$desk" bash -c "
    pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null
    sleep 0.3
    LARKHAVEN_PIPEWIRE_DESK=1 '$binary' --gtest_filter='PipeWireDesk*'
"
