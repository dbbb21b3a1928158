#!/usr/bin/env bash
# Reads the running larkhaven through AT-SPI, as a screen reader does, on a
# private X display and a private D-Bus session (which starts its own
# at-spi-bus-launcher). Usage: atspi_check.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: atspi_check.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/songs" "$work/runtime"
chmod 700 "$work/runtime"
sox -n -r 44100 -c 1 -b 16 "$work/songs/tone.wav" synth 5 sine 440
# Timed lyrics the caret follows while the song plays.
printf '[ti:Tone]\r\n[00:00.50]first\r\n[00:01.50]second\r\n[00:02.50]third\r\n[00:03.50]fourth\r\n' \
    >"$work/songs/tone.lrc"
cd "$work/songs"
# No sound server: the program plays into its silent device, keeping time.
XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy PULSE_SERVER=none \
    xvfb-run -a dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" "$build/app/larkhaven"
