#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan, UBSan) and runs them
# side by side at low priority, each for SECONDS. The corpus grows in the build
# folder from run to run; the findings of this run are left in
# BUILD/findings/TARGET/; a finding fails the run unless it breaks what a
# fault listed as open in tests/fuzz/regressions/open-findings.txt breaks (with
# REPORT_ONLY=1 it is only shown). A finding that breaks nothing when run alone
# is new too. Each target runs in libFuzzer's fork mode, so one finding does
# not end its search.
# Usage: tests/fuzz/run.sh [SECONDS] [BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
targets=(wave_song mpeg_song lyrics character_copy)

if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing: no fuzzing"
    exit 0
fi
options=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKHAVEN_FUZZ=ON
         -DLARKHAVEN_BENCHMARKS=OFF)
[[ ${CI:-} == true ]] && options+=(-DLARKHAVEN_WERROR=ON)
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target larkhaven_fuzz_seeds "${targets[@]/#/fuzz_}" >/dev/null

# Saves fsync each written file: on a memory file system that costs nothing.
scratch=$(mktemp -d -p "$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=disk

declare -A pids
for target in "${targets[@]}"; do
    rm -rf "$build/findings/$target"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    # No allocation may follow a header's claims: inputs are small, so a
    # block over 128 MB is a finding.
    nice -n 10 "$build/tests/fuzz/fuzz_$target" -fork=1 -ignore_crashes=1 -ignore_ooms=1 \
        -ignore_timeouts=1 -max_total_time="$seconds" -timeout=30 -malloc_limit_mb=128 \
        -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$build/tests/fuzz/seeds/$target" >"$build/fuzz-$target.log" 2>&1 &
    pids[$target]=$!
done

# What an input breaks, as its target reports it: a rule, a memory or time
# limit, or a sanitizer's error.
breaks() { # TARGET FILE
    "$build/tests/fuzz/fuzz_$1" -malloc_limit_mb=128 -timeout=30 "$2" 2>&1 \
        | grep -o -m1 -E 'broken rule: .*|out-of-memory|timeout|ERROR: [A-Za-z]+: [a-z-]+' || true
}

# A finding that breaks what a reproducer of tests/fuzz/regressions/open-findings.txt
# breaks is that known fault again: it is counted, but only a new kind fails the run.
# One that breaks nothing alone (memory written out of bounds by a library the
# sanitizers do not see shows only after later runs, in the same process) is
# new: it must never match an open fault by both being empty.
failed=0
summary=()
printf '%-16s %12s %8s %6s %6s %7s %s\n' target executions per-s cov ft corpus findings
for target in "${targets[@]}"; do
    # In fork mode libFuzzer exits non-zero after any finding: the findings decide.
    wait "${pids[$target]}" || true
    log=$build/fuzz-$target.log
    # The last progress line: #EXECUTIONS: cov: N ft: N corp: N exec/s N ...
    # (per-s below is the average over the whole run).
    progress=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
    field() { sed -n "s|.*$1:\{0,1\} \([0-9]*\).*|\1|p" <<<"$progress"; }
    executions=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$progress")
    if [[ -z $executions ]]; then
        failed=1
        echo "$target did not run: see $log"
    fi
    known=()
    while read -r reproducer _; do
        [[ $reproducer == "$target"/* ]] || continue
        what=$(breaks "$target" "$root/tests/fuzz/regressions/$reproducer")
        [[ -n $what ]] && known+=("$what")
    done < <(grep -v '^#' "$root/tests/fuzz/regressions/open-findings.txt")
    findings=0
    new=()
    for finding in "$build/findings/$target"/*; do
        [[ -f $finding ]] || continue
        findings=$((findings + 1))
        what=$(breaks "$target" "$finding")
        if [[ -z $what ]]; then
            new+=("$finding: breaks nothing when run alone")
        elif ! printf '%s\n' "${known[@]}" | grep -qxF -- "$what"; then
            new+=("$finding: $what")
        fi
    done
    summary+=("$target $findings (${#new[@]} new)")
    printf '%-16s %12s %8s %6s %6s %7s %s\n' "$target" "$executions" \
        "$((${executions:-0} / seconds))" "$(field cov)" "$(field ft)" "$(field corp)" \
        "$findings ($((findings - ${#new[@]})) of an open fault)"
    if ((${#new[@]} > 0)); then
        failed=1
        printf '    %s\n' "${new[@]:0:3}"
    fi
done
printf -v line '%s, ' "${summary[@]}"
echo "findings by target: ${line%, }"
((failed == 0)) || echo "A new finding fails the run: see BUILD/fuzz-TARGET.log; keep each input in tests/fuzz/regressions/TARGET/ once understood."
# REPORT_ONLY=1 (CI): a new finding is shown, not fatal, so whether a change
# lands does not hang on what a minute of random search happens to hit.
[ "${REPORT_ONLY:-0}" = 1 ] && exit 0
exit $failed
