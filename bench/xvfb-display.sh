# shellcheck shell=bash
# Sourced by the benchmark scripts: a private X server, so the real window is measured.

xvfbPid=

# startXvfb WORK_DIR: starts Xvfb on a display it picks itself and names on a
# pipe, and exports DISPLAY and QT_QPA_PLATFORM=xcb.
startXvfb() {
    local work=$1 display
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfbPid=$!
    read -r display <"$work/display"
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
}

stopXvfb() {
    if [ -n "$xvfbPid" ]; then
        kill "$xvfbPid" 2>/dev/null || true
        wait "$xvfbPid" 2>/dev/null || true
        xvfbPid=
    fi
}
