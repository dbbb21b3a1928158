#!/usr/bin/env bash
# Runs scripts/install-deps.sh against made-up systems: a package database and
# the commands on PATH are fakes, apt-get only records what it was asked.
set -uo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh
bash=$(command -v bash)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A command on the fake PATH that does what its body says.
fake() {
    printf '#!%s\n%s\n' "$bash" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}

# $1: the installed packages, one a line ("*" all, "-name" all but that one),
#     or "none" for a system without dpkg and apt-get
# $2: "found" when pkg-config, the fonts and the commands are all found
# $3: "running" when a pulse server answers
new_system() {
    rm -rf "$work/bin" "$work/run" "$work/apt-calls"
    mkdir -p "$work/bin" "$work/run"
    for tool in grep cat; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
    if [ "$1" != none ]; then
        tr ' ' '\n' <<<"$1" >"$work/installed"
        fake dpkg-query 'p=${!#}; db='"$work"'/installed
grep -qx -- "-$p" "$db" && exit 1
grep -qx -e "$p" -e "\*" "$db" && { printf installed; exit 0; }
exit 1'
        fake apt-get 'echo "$*" >>'"$work"'/apt-calls'
        fake sudo '"$@"'
    fi
    if [ "$2" = found ]; then
        fake pkg-config '[ "$1" = --variable=libdir ] && echo '"$work"'/lib; exit 0'
        mkdir -p "$work/lib/qt6/plugins/platforms" "$work/lib/qt6/plugins/iconengines"
        touch "$work/lib/qt6/plugins/platforms/libqxcb.so" "$work/lib/qt6/plugins/iconengines/libqsvgicon.so"
        fake fc-list 'printf "%s\n" "Liberation Sans" "URW Gothic"'
        for tool in c++ make cmake; do fake $tool 'exit 0'; done
    else
        fake pkg-config 'exit 1'
    fi
    if [ "$3" = running ]; then fake pactl 'exit 0'; else fake pactl 'exit 1'; fi
}

# $1: case name, $2: lists, $3: expected exit code, $4: expected output
# (a grep -E pattern matched against the whole output; "" for none),
# $5: expected apt-get install arguments ("" for no apt-get call at all);
# the system must have been set up with new_system; extra env in EXTRA_ENV.
expect() {
    local output rc
    output=$(env -i PATH="$work/bin" XDG_RUNTIME_DIR="$work/run" HOME="$work" ${EXTRA_ENV:-} \
        "$bash" "$script" $2 2>&1)
    rc=$?
    local calls=""
    [ -f "$work/apt-calls" ] && calls=$(grep install "$work/apt-calls" | sed 's/^install -y -qq --no-install-recommends //')
    if [ $rc -ne "$3" ]; then
        echo "FAIL $1: exit $rc, expected $3; output: $output"
        failures=$((failures + 1))
    elif [ -z "$4" ] && [ -n "$output" ] || [ -n "$4" ] && ! grep -Eqx -- "$4" <<<"$output"; then
        echo "FAIL $1: output '$output', expected '${4:-nothing}'"
        failures=$((failures + 1))
    elif [ "$calls" != "$5" ]; then
        echo "FAIL $1: apt-get install '${calls:-not called}', expected '${5:-not called}'"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}
run_packages="build-essential cmake pkg-config qt6-base-dev qt6-qpa-plugins libsdl2-dev libqt6svg6 libpulse-dev libsndfile1-dev libmpg123-dev libuchardet-dev fonts-liberation2 fonts-urw-base35"
servers="pulseaudio pipewire pipewire-pulse wireplumber"

EXTRA_ENV=DRY_RUN=1
new_system "* -pulseaudio -pipewire -wireplumber -sox" missing idle
expect "desktop with PipeWire's pulse server: no sound server" "run test" 0 "would install: sox" ""
new_system "* -pipewire -pipewire-pulse -wireplumber -sox" missing idle
expect "desktop with PulseAudio: no sound server" "run test" 0 "would install: sox" ""
new_system "* -pulseaudio -pipewire -pipewire-pulse -wireplumber -sox" missing running
expect "a server runs that no package installed: no sound server" "test" 0 "would install: sox" ""
new_system "* -pulseaudio -pipewire -pipewire-pulse -wireplumber" missing idle
expect "no sound server at all: the tests get theirs" "test" 0 "would install: $servers" ""
new_system "* -cmake -sox -pulseaudio -pipewire -pipewire-pulse -wireplumber" missing idle
expect "make run installs neither test tools nor a sound server" "run" 0 "would install: cmake" ""
new_system "" missing idle
expect "a bare system gets the whole run list" "" 0 "would install: $run_packages" ""

EXTRA_ENV=
new_system "*" missing idle
expect "every package installed: nothing done" "run test" 0 "" ""
new_system "none" found idle
expect "no dpkg, everything found: nothing done" "run" 0 "" ""
new_system "none" missing idle
expect "no dpkg, something missing: a clear error" "run" 1 \
    "install-deps: not found: .*libuchardet-dev.*"$'\n'"install-deps: Install them with .*NO_DEPS=1.*" ""
EXTRA_ENV=NO_DEPS=1
expect "NO_DEPS=1 skips the step" "run test" 0 "" ""
EXTRA_ENV=
new_system "* -lame -libsdl2-dev" missing idle
expect "missing packages are installed" "run test" 0 "install-deps: installing libsdl2-dev lame" "libsdl2-dev lame"
new_system "*" missing idle
expect "an unknown list is refused" "run tset" 2 "install-deps: unknown list 'tset' \(run, test\)" ""

[ $failures -eq 0 ] || exit 1
