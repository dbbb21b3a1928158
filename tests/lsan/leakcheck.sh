#!/usr/bin/env bash
# A leak of ours in a paint event that the xcb platform plugin calls is still
# reported under tests/lsan.supp, and it is the only report; a pattern naming
# the plugin's file instead would hide it.
# Usage: leakcheck.sh LEAKPROBE SUPPRESSIONS
set -euo pipefail
probe=$1
suppressions=$2
whole_library=$(mktemp)
trap 'rm -f "$whole_library"' EXIT
echo 'leak:libQt6XcbQpa.so' >"$whole_library"

# Qt's own libraries have no frame pointers: only the full unwinder sees the
# plugin's frames.
probe_leaks() {
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$1 \
        QT_QPA_PLATFORM=xcb xvfb-run -a "$probe" leak 2>&1 || true
}

fail() { echo "FAIL: $1"; echo "$2"; exit 1; }

report=$(probe_leaks "$suppressions")
grep -q 'in leakUnderPlatformPlugin' <<<"$report" || fail "our leak is not reported" "$report"
grep -q 'libQt6XcbQpa' <<<"$report" || fail "the leak's stack does not pass the xcb plugin" "$report"
grep -q 'SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s)' <<<"$report" \
    || fail "a system library's leak is not suppressed" "$report"

report=$(probe_leaks "$whole_library")
if grep -q 'in leakUnderPlatformPlugin' <<<"$report"; then
    fail "the plugin's file name did not hide the leak: this check proves nothing" "$report"
fi
echo "our leak under the xcb plugin is reported; a whole-library pattern would hide it"
