#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# Every package is named here once; quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-qpa-plugins
  libsdl2-dev libpulse-dev
  libsndfile1-dev libmpg123-dev
  libuchardet-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 fonts-urw-base35
  xvfb xauth
  desktop-file-utils appstream
  pulseaudio pulseaudio-utils
  pipewire pipewire-pulse wireplumber dbus
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  clang libclang-rt-14-dev
  sox espeak-ng lame gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
