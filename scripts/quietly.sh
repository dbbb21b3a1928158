#!/usr/bin/env bash
# Runs a build or a test run with its whole output kept in LOG and only a
# little shown: a line a target that is built (build), or the failures with
# their output and the summary (test). A failed build shows the lines that
# say why.
# usage: quietly.sh build|test LOG COMMAND [ARGS...]
set -uo pipefail
mode=$1 log=$2
shift 2
mkdir -p "$(dirname "$log")"

case $mode in
build)
    # Progress as it comes: one line for each library or program linked.
    "$@" 2>&1 | tee "$log" |
        grep --line-buffered -E '^\[ *[0-9]+%\] (Linking|Generating the)' |
        sed -u -E 's/^\[ *[0-9]+%\] Linking CXX (static library|executable) /built /; s/^\[ *[0-9]+%\] //'
    status=${PIPESTATUS[0]}
    if [ $status -ne 0 ]; then
        grep -E -A6 ': (fatal )?error|undefined reference|CMake Error|^make.*\*\*\*' "$log" | head -n 120
        echo "build failed; the whole log is in $log"
    fi
    exit $status
    ;;
test)
    "$@" 2>&1 | tee "$log" |
        grep --line-buffered -v -E '^Test project |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|\*\*\*Skipped) +[0-9.]+ sec$|^$'
    status=${PIPESTATUS[0]}
    echo "the whole log is in $log"
    exit $status
    ;;
*)
    echo "usage: quietly.sh build|test LOG COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac
