#!/usr/bin/env bash
# Builds totem.exe and its Windows tests, and runs them under Wine against
# simulated displays: the link and its exchanges, the dialog driven end to
# end (under Xvfb), the resources of the exe read back.
#
#   bash scripts/test-wine.sh LINUX_BUILD
#
# LINUX_BUILD is a Linux build configured with TOTEM_WINE_TESTS=ON (the ci
# preset's build-ci is one): the driver and the pseudo-terminal shim come
# from it, and the cross build goes in LINUX_BUILD/win32.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 LINUX_BUILD" >&2; exit 2; }
linux=$(realpath "$1")
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

cmake --build "$linux" -j"$jobs" --target totem-wine-driver
win32=$linux/win32
cmake --preset win32 -B "$win32" -DTOTEM_WINE_TESTS=ON >/dev/null
cmake --build "$win32" -j"$jobs"

exe=$win32/totem.exe
tools=i686-w64-mingw32
# One 32-bit Windows program that needs nothing beside it but the system's DLLs.
headers=$($tools-objdump -f -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || { echo "test-wine: $exe is not 32-bit"; exit 1; }
grep -q 'Subsystem.*Windows GUI' <<<"$headers" || { echo "test-wine: $exe is no GUI program"; exit 1; }
for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z'); do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | winmm.dll | msvcrt.dll) ;;
    *) echo "test-wine: $exe needs $dll beside it"; exit 1 ;;
  esac
done
echo "test-wine: $exe is a 32-bit Windows program on the system's DLLs only"
# The release exe is stripped.
if [ -n "$($tools-nm "$exe" 2>/dev/null)" ]; then echo "test-wine: $exe still has its symbols"; exit 1; fi

export WINEPREFIX=$win32/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
# Wine names Unix files in the Unix locale's character set: without a UTF-8
# locale (a stock root has no LANG) a file named with « é » cannot be opened.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  wineboot -i >/dev/null 2>&1
  wineserver -w
  echo "test-wine: Wine prefix made in $(($(date +%s) - start)) s"
fi
trap 'wineserver -k 2>/dev/null || true' EXIT

driver=$linux/tests/wine/totem-wine-driver
tests=$win32/tests/wine
echo "== link and exchanges, under Wine"
$driver --prefix "$WINEPREFIX" --link -- wine $tests/totem_link_wine_test.exe
echo "== the resources of totem.exe"
wine $tests/totem_resources_wine_test.exe
echo "== the dialog, under Wine and Xvfb"
# Wine's server and desktop stop before the X server they were started on.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '"$@"; status=$?; wineserver -k; exit $status' -- \
  $driver --prefix "$WINEPREFIX" --dialog -- wine $tests/totem_dialog_wine_test.exe
