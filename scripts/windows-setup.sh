#!/usr/bin/env bash
# Builds the Windows setup, totem-setup-<version>.exe: the 64-bit station
# service and tools (with the libraries built from Debian's sources by
# scripts/win-deps.sh, once, then cached), the 32-bit dialog, and the NSIS
# setup that installs them. Needs the test set's packages
# (bash scripts/setup.sh test: mingw-w64, nsis).
#
#   bash scripts/windows-setup.sh [BUILD_DIR [CMAKE_OPTION...]]
#
# BUILD_DIR (default build-win64) holds the 64-bit build, the dialog's in
# BUILD_DIR/dialog and the setup itself; the options go to the 64-bit
# build's configure. The setup's path is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."
win64=$(realpath -m "${1:-build-win64}")
[ $# -eq 0 ] || shift
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

deps=$(bash scripts/win-deps.sh | tail -1)
# CMake keeps the libraries it found: a new cache folder needs a fresh start.
fresh=
[ "$(cat "$win64/win64-deps" 2>/dev/null)" = "$deps" ] || fresh=--fresh
TOTEM_WIN64_DEPS=$deps cmake $fresh --preset win64 -B "$win64" "$@" >/dev/null
echo "$deps" >"$win64/win64-deps"
cmake --build "$win64" -j"$jobs" >&2

dialog=$win64/dialog
cmake --preset win32 -B "$dialog" >/dev/null
cmake --build "$dialog" -j"$jobs" --target totem >&2
version=$(sed -n 's/^project(totem VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$win64/totem-setup-$version.exe
makensis -V2 -DVERSION="$version" -DDIALOG="$dialog/totem.exe" -DWIN64="$win64" \
  -DICON="$PWD/res/panel.ico" -DOUTFILE="$setup" packaging/windows/totem.nsi >&2
echo "windows-setup: $(stat -c %s "$setup") bytes" >&2
echo "$setup"
