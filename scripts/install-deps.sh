#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given lists:
#   run   building and running the two programs (make run)
#   test  the test suite, benchmarks and checks (make test, make bench)
# usage: install-deps.sh [run] [test]     (no list: run)
# Nothing is installed when every dependency is found (pkg-config modules,
# commands, fonts), or with NO_DEPS=1. DRY_RUN=1 prints what would be
# installed instead of installing it. A sound server is installed only where
# none is installed or running: the tests use the one that is there.
set -euo pipefail

# One line a package: its Debian name, then how to find it without dpkg
# (pc: pkg-config module, cmd: command, font: font family with _ for blanks,
# qtplugin: a Qt plugin, py: a module of the system's Python, clangrt: a clang
# run-time library, file: a path).
run_list=(
    "build-essential cmd:c++ cmd:make"
    "cmake cmd:cmake"
    "pkg-config cmd:pkg-config"
    "qt6-base-dev pc:Qt6Widgets"
    "qt6-qpa-plugins qtplugin:platforms/libqxcb.so"
    "libsdl2-dev pc:sdl2"
    "libqt6svg6 qtplugin:iconengines/libqsvgicon.so"
    "libpulse-dev pc:libpulse"
    "libsndfile1-dev pc:sndfile"
    "libmpg123-dev pc:libmpg123"
    "libuchardet-dev pc:uchardet"
    "fonts-liberation2 font:Liberation_Sans"
    "fonts-urw-base35 font:URW_Gothic"
)
test_list=(
    "libgtest-dev pc:gtest"
    "libgmock-dev pc:gmock"
    "libbenchmark-dev pc:benchmark"
    "clang-format cmd:clang-format"
    "clang cmd:clang"
    "libclang-rt-14-dev clangrt:libclang_rt.fuzzer-x86_64.a"
    "xvfb cmd:Xvfb cmd:xvfb-run"
    "xauth cmd:xauth"
    "qt6-gtk-platformtheme qtplugin:platformthemes/libqgtk3.so"
    "desktop-file-utils cmd:desktop-file-validate"
    "appstream cmd:appstreamcli"
    "pulseaudio-utils cmd:pactl"
    "dbus cmd:dbus-run-session"
    "at-spi2-core file:/usr/libexec/at-spi-bus-launcher"
    "python3-pyatspi py:pyatspi"
    "gir1.2-atspi-2.0 py:gi.repository.Atspi"
    "sox cmd:sox"
    "espeak-ng cmd:espeak-ng"
    "lame cmd:lame"
    "gnuplot-nox cmd:gnuplot"
)
# The private servers the tests start, where no server of the desktop's own
# could be disturbed. On Debian 12 pulseaudio conflicts with pipewire-audio.
sound_servers=(pulseaudio pipewire pipewire-pulse wireplumber)

say() { echo "install-deps: $*" >&2; }

found() {
    local kind=${1%%:*} what=${1#*:}
    what=${what//_/ }
    case $kind in
    pc) pkg-config --exists "$what" 2>/dev/null ;;
    cmd) command -v "$what" >/dev/null ;;
    # grep reads the whole list: with -q it would stop early and, under
    # pipefail, fc-list's broken pipe would count as a missing font.
    font) command -v fc-list >/dev/null && fc-list : family | grep "^$what\(,\|$\)" >/dev/null ;;
    qtplugin)
        local libdir
        libdir=$(pkg-config --variable=libdir Qt6Core 2>/dev/null) && [ -e "$libdir/qt6/plugins/$what" ]
        ;;
    py) [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import ${what%.*}; import $what" 2>/dev/null ;;
    clangrt)
        local library
        library=$(clang -print-file-name="$what" 2>/dev/null) && [ "${library:0:1}" = / ] && [ -e "$library" ]
        ;;
    file) [ -e "$what" ] ;;
    *) return 1 ;;
    esac
}

entry_found() {
    local probe
    for probe in "${@:2}"; do
        found "$probe" || return 1
    done
}

dpkg_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}

sound_server_running() {
    if command -v pactl >/dev/null; then
        pactl info >/dev/null 2>&1 && return 0
    fi
    [ -S "${PULSE_RUNTIME_PATH:-${XDG_RUNTIME_DIR:-/run/user/$EUID}/pulse}/native" ]
}

sound_server_present() {
    sound_server_running && return 0
    command -v pulseaudio >/dev/null || command -v pipewire-pulse >/dev/null && return 0
    if command -v dpkg-query >/dev/null; then
        dpkg_installed pulseaudio || dpkg_installed pipewire-pulse
    else
        return 1
    fi
}

[ "${NO_DEPS:-0}" = 1 ] && exit 0

lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=(run)
entries=()
want_servers=0
for list in "${lists[@]}"; do
    case $list in
    run) entries+=("${run_list[@]}") ;;
    test)
        entries+=("${test_list[@]}")
        want_servers=1
        ;;
    *)
        say "unknown list '$list' (run, test)"
        exit 2
        ;;
    esac
done

# Found everywhere, with or without dpkg: nothing to do.
not_found=()
for entry in "${entries[@]}"; do
    # shellcheck disable=SC2086
    entry_found $entry || not_found+=("${entry%% *}")
done
servers_needed=0
if [ $want_servers = 1 ] && ! sound_server_present; then
    servers_needed=1
fi
[ ${#not_found[@]} -eq 0 ] && [ $servers_needed = 0 ] && exit 0

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    say "not found: ${not_found[*]} (Debian package names)."
    say "Install them with your system's package manager, or set NO_DEPS=1 to build anyway."
    exit 1
fi

missing=()
for entry in "${entries[@]}"; do
    package=${entry%% *}
    dpkg_installed "$package" || missing+=("$package")
done
if [ $servers_needed = 1 ]; then
    for package in "${sound_servers[@]}"; do
        dpkg_installed "$package" || missing+=("$package")
    done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "${DRY_RUN:-0}" = 1 ]; then
    echo "would install: ${missing[*]}"
    exit 0
fi

say "installing ${missing[*]}"
sudo=()
if [ "$EUID" -ne 0 ]; then
    command -v sudo >/dev/null || {
        say "not root and no sudo: install ${missing[*]} as root."
        exit 1
    }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
