#!/usr/bin/env bash
# Installs the build into throw-away prefixes, as a user or a packager would,
# and checks what the desktop gets: programs (stripped), template, menu
# entries, icons, software-centre data; then the installed program, before
# anyone has run the installer, creates a recording file from the installed
# template (on a private X server and accessibility bus).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# $1: where the tree landed (DESTDIR or empty), $2: the prefix it was made for.
check_tree() {
    local root=$1 prefix=$2
    local tree=$root$prefix
    for program in larkhaven larkhaveninstaller; do
        [ -x "$tree/bin/$program" ] || fail "$program not installed in $tree/bin"
        entry=$tree/share/applications/$program.desktop
        [ -f "$entry" ] || fail "no menu entry $entry"
        desktop-file-validate "$entry" || fail "$entry does not validate"
        [ -f "$tree/share/icons/hicolor/scalable/apps/$program.svg" ] || fail "no icon for $program"
    done
    for info in "$tree"/share/metainfo/larkhaven.metainfo.xml "$tree"/share/metainfo/larkhaveninstaller.metainfo.xml; do
        [ -f "$info" ] || fail "no software-centre data $info"
        appstreamcli validate --no-net "$info" >"$work/validate.log" 2>&1 \
            || fail "$info does not validate: $(cat "$work/validate.log")"
        grep -q "<release version=\"$version\"" "$info" || fail "$info has no release entry for $version"
    done
    grep -qx 'Exec=larkhaven %F' "$tree/share/applications/larkhaven.desktop" \
        || fail "the menu entry does not pass the chosen files"
    grep -qx 'MimeType=audio/mpeg;audio/x-wav;audio/wav;' "$tree/share/applications/larkhaven.desktop" \
        || fail "the menu entry does not offer to open songs"
    cmp -s "$tree/share/larkhaven/dontdel" "$build/installer/dontdel" \
        || fail "the template in $tree/share/larkhaven is not the built one"
    grep -qx "Path=$prefix/share/larkhaven" "$tree/share/applications/larkhaveninstaller.desktop" \
        || fail "the installer's entry does not start it beside the template"
}

# $1: the installed tree. The program starts in a folder of songs with an empty
# data home, so the template can only come from $XDG_DATA_DIRS.
create_with_installed_program() {
    local tree=$1 session=$work/session
    mkdir -p "$session/home" "$session/runtime" "$session/data" "$session/songs"
    chmod 700 "$session/runtime"
    HOME=$session/home XDG_RUNTIME_DIR=$session/runtime dbus-run-session -- bash -c '
        set -u
        session=$1 tree=$2 driver=$3
        pids=()
        trap "kill \${pids[*]} 2>/dev/null" EXIT
        exec 3>"$session/display"
        Xvfb -displayfd 3 -nolisten tcp >"$session/xvfb.log" 2>&1 & pids+=($!)
        for _ in $(seq 100); do [ -s "$session/display" ] && break; sleep 0.1; done
        export DISPLAY=:$(cat "$session/display")
        /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session/atspi.log" 2>&1 & pids+=($!)
        (cd "$session/songs" && exec env XDG_DATA_HOME="$session/data" XDG_DATA_DIRS="$tree/share" \
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
            PULSE_SERVER=unix:"$session/none" "$tree/bin/larkhaven") >"$session/program.log" 2>&1 &
        program=$!
        pids+=($program)
        /usr/bin/python3 "$driver" take.wav || exit 1
        for _ in $(seq 300); do [ -s "$session/songs/take.wav" ] && break; sleep 0.1; done
        kill -9 $program
    ' session "$session" "$tree" "$here/create_recording.py" \
        || fail "could not drive the installed program: $(cat "$session"/*.log)"
    cmp -s "$session/songs/take.wav" "$tree/share/larkhaven/dontdel" \
        || fail "Create did not copy the installed template: $(cat "$session/program.log")"
    [ -z "$(ls -A "$session/data")" ] || fail "the program wrote into the data home"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "" "$work/prefix"

# As make install does it.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr --strip >/dev/null
check_tree "$work/stage" /usr
for program in larkhaven larkhaveninstaller; do
    readelf -S "$work/stage/usr/bin/$program" | grep -q '\.symtab' && fail "$program is not stripped"
done
echo "installed trees are complete"

create_with_installed_program "$work/stage/usr"
echo "the installed program creates a recording file from the installed template"
