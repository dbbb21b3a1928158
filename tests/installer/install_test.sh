#!/usr/bin/env bash
# Installs the build into throw-away prefixes, as a user or a packager would,
# and checks what the desktop gets: programs, template, menu entries, icons.
set -euo pipefail
build=$1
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
    cmp -s "$tree/share/larkhaven/dontdel" "$build/installer/dontdel" \
        || fail "the template in $tree/share/larkhaven is not the built one"
    grep -qx "Path=$prefix/share/larkhaven" "$tree/share/applications/larkhaveninstaller.desktop" \
        || fail "the installer's entry does not start it beside the template"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "" "$work/prefix"

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/stage" /usr
echo "installed trees are complete"
