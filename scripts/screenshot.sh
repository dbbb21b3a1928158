#!/usr/bin/env bash
# Renders the README's pictures offscreen: the main window as first shown
# (docs/screenshot-idle.png) and on a small screen (docs/screenshot-small.png),
# with the browsers in a small sample folder, a running session
# (docs/screenshot-session.png), one with timed lyrics lit
# (docs/screenshot-timed-lyrics.png), a recording in progress with its input
# level (docs/screenshot-recording.png), the take's waveform after it
# (docs/screenshot-waveform.png), the words after a recording that heard
# nothing (docs/screenshot-heard-nothing.png), the installer's window
# (docs/screenshot-installer.png) and the main window under GTK's dark Adwaita
# theme on Xvfb (docs/screenshot-dark.png). Usage: screenshot.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: screenshot.sh BUILD_DIR}" && pwd)
cmake --build "$build" --target larkhaven_screenshot larkhaven_session_screenshot \
    larkhaven_take_screenshot larkhaven_installer_screenshot -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# A fixed folder, so the picture does not change from run to run.
sample="$build/screenshot-sample/Karaoke"
rm -rf "$build/screenshot-sample"
trap 'rm -rf "$build/screenshot-sample"' EXIT
mkdir -p "$sample/Backing tracks"
touch "$sample/Sunday Song.mp3" "$sample/take one.wav" "$sample/Sunday Song.txt"

mkdir -p "$root/docs"
(cd "$sample" && QT_QPA_PLATFORM=offscreen "$build/tests/app/larkhaven_screenshot" \
    "$root/docs/screenshot-idle.png")
(cd "$sample" && QT_QPA_PLATFORM=offscreen "$build/tests/app/larkhaven_screenshot" \
    "$root/docs/screenshot-small.png" 640x420)
(cd "$sample" && QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark \
    xvfb-run -a "$build/tests/app/larkhaven_screenshot" "$root/docs/screenshot-dark.png")
QT_QPA_PLATFORM=offscreen "$build/tests/app/larkhaven_session_screenshot" \
    "$root/docs/screenshot-session.png"
QT_QPA_PLATFORM=offscreen "$build/tests/app/larkhaven_session_screenshot" \
    "$root/docs/screenshot-timed-lyrics.png" timed
QT_QPA_PLATFORM=offscreen "$build/tests/app/larkhaven_take_screenshot" \
    "$root/docs/screenshot-recording.png" "$root/docs/screenshot-waveform.png" \
    "$root/docs/screenshot-heard-nothing.png"
QT_QPA_PLATFORM=offscreen "$build/tests/installer/larkhaven_installer_screenshot" \
    "$root/docs/screenshot-installer.png"
echo "wrote docs/screenshot-idle.png, -small.png, -dark.png, -session.png, -timed-lyrics.png, -recording.png, -waveform.png, -heard-nothing.png and -installer.png"
