# shellcheck shell=bash
# Sourced by the benchmark scripts: what a running process uses, all its threads together.

# processUse PID SECONDS: waits SECONDS and prints "wakeups_per_s=W cpu_percent=C"
# for that time; a wake-up is a context switch of any of its threads (it slept
# or was put off the core).
processUse() {
    local pid=$1 seconds=$2 switchesBefore ticksBefore switchesAfter ticksAfter
    switchesBefore=$(processSwitches "$pid") ticksBefore=$(processTicks "$pid")
    sleep "$seconds"
    switchesAfter=$(processSwitches "$pid") ticksAfter=$(processTicks "$pid")
    awk -v s=$((switchesAfter - switchesBefore)) -v t=$((ticksAfter - ticksBefore)) \
        -v hz="$(getconf CLK_TCK)" -v seconds="$seconds" \
        'BEGIN { printf "wakeups_per_s=%.1f cpu_percent=%.2f\n", s / seconds, t * 100 / hz / seconds }'
}

processSwitches() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}

processTicks() {
    awk '{ print $14 + $15 }' /proc/"$1"/stat
}
