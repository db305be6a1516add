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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
