#!/usr/bin/env bash
# Installs what building, running and testing totem needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

packages=(
  cmake g++ make libgtest-dev          # the core, the tools and their tests
  python3 python3-serial               # the benchmark's reference sender
  qt6-base-dev fonts-dejavu-core       # the window (totem) and its tests
  xvfb xauth xdotool imagemagick       # the window on a virtual screen, its screenshot
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix  # totem.exe, cross-built
  wine wine32:i386                     # its tests, under Wine (and Xvfb)
  libmosquitto-dev nlohmann-json3-dev  # the MQTT side (totem-fleet, the agent's binding)
  mosquitto openssl                    # its tests' private broker, with TLS
  clang libclang-rt-14-dev             # the fuzz targets (libFuzzer)
)

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Wait for another apt run (a second setup, unattended upgrades) instead of failing.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y "${missing[@]}"
fi
