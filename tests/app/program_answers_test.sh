#!/usr/bin/env bash
# The program answers --help and --version and exits 0 with no display at all
# (the xcb platform would fail without one); an unknown option exits 2.
set -uo pipefail
program=$1
failures=0

# $1: expected exit code, $2: a grep -E pattern for the first line of output, then the arguments.
expect() {
    local code=$1 pattern=$2
    shift 2
    local output rc
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="${PLATFORM:-xcb}" "$program" "$@" 2>&1)
    rc=$?
    if [ $rc -ne "$code" ] || ! head -n 1 <<<"$output" | grep -Eqx -- "$pattern"; then
        echo "FAIL larkhaven $*: exit $rc (expected $code), output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   larkhaven $* -> $rc"
    fi
}

expect 0 'Usage: .*larkhaven \[options\] \[files\.\.\.\]' --help
expect 0 'larkhaven 1\.[0-9.]+' --version
expect 0 'Usage: .*' -style fusion -h
PLATFORM=offscreen expect 2 "larkhaven: Unknown option 'frob'\." --frob
[ $failures -eq 0 ]
