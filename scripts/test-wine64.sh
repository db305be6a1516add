#!/usr/bin/env bash
# Builds the 64-bit Windows programs (the station service's tools) and their
# Windows tests, and runs them under 64-bit Wine against simulated displays:
# the link with both reply waits, totem-send.exe and totem-journal.exe.
#
#   bash scripts/test-wine64.sh LINUX_BUILD
#
# LINUX_BUILD is a Linux build configured with TOTEM_WINE_TESTS=ON (build-ci
# is one): the driver and the pseudo-terminal shim come from it. The cross
# build goes in LINUX_BUILD/win64, its Wine prefix in LINUX_BUILD/win64/wineprefix;
# the libraries come from scripts/win-deps.sh (built once, then cached).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 LINUX_BUILD" >&2; exit 2; }
linux=$(realpath "$1")
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[ -x /usr/lib/wine/wine64 ] || { echo "test-wine64: 64-bit Wine is missing (bash scripts/setup.sh test)" >&2; exit 1; }

cmake --build "$linux" -j"$jobs" --target totem-wine-driver
win64=$linux/win64
# The setup, built as the README says, with the Windows tests beside it.
setup=$(bash scripts/windows-setup.sh "$win64" -DTOTEM_WINE_TESTS=ON | tail -1)
echo "test-wine64: $setup, $(stat -c %s "$setup") bytes"
export TOTEM_SETUP_EXE=$setup

# 64-bit programs that need nothing beside them but the system's DLLs.
for exe in "$win64/agent/totem-agent.exe" "$win64/app/totem-send.exe" "$win64/agent/totem-journal.exe"; do
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q 'file format pei-x86-64' <<<"$headers" || { echo "test-wine64: $exe is not 64-bit"; exit 1; }
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]'); do
    case $dll in
      kernel32.dll | msvcrt.dll | advapi32.dll | setupapi.dll | shell32.dll | ole32.dll | winmm.dll | \
        user32.dll | ws2_32.dll | mswsock.dll | crypt32.dll | bcrypt.dll | wevtapi.dll) ;;
      *) echo "test-wine64: $exe needs $dll beside it"; exit 1 ;;
    esac
  done
done
echo "test-wine64: the tools are 64-bit Windows programs on the system's DLLs only"

export WINEPREFIX=$win64/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
# Wine names Unix files in the Unix locale's character set: without a UTF-8
# locale (a stock root has no LANG) a file named with « é » cannot be opened.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  wineboot -i >/dev/null 2>&1
  wineserver -w
  echo "test-wine64: Wine prefix made in $(($(date +%s) - start)) s"
fi
# A new prefix maps com1 to /dev/ttyS0, which may be the system console; the
# driver maps only the simulated displays' ports before any program runs.
rm -f "$WINEPREFIX"/dosdevices/com*
trap 'wineserver -k 2>/dev/null || true' EXIT

driver=$linux/tests/wine/totem-wine-driver
tests=$win64/tests/wine
echo "== link and exchanges, 64-bit, the dialog's polling wait"
$driver --prefix "$WINEPREFIX" --link -- wine "$tests"/totem_link_wine64_test.exe
echo "== link and exchanges, 64-bit, the agent's sleeping wait"
TOTEM_REPLY_WAIT=sleeping $driver --prefix "$WINEPREFIX" --link -- wine "$tests"/totem_link_wine64_test.exe
echo "== the token file's access list, the service's SID"
wine "$tests"/totem_security_wine_test.exe
echo "== paths with backslashes only"
wine "$tests"/totem_paths_wine_test.exe
echo "== totem-send.exe and totem-journal.exe"
$driver --prefix "$WINEPREFIX" --tools -- wine "$tests"/totem_tools_wine_test.exe

# The agent under Wine, driven from Linux, as the Linux agent's tests drive
# it: agent_under_wine.sh maps the displays' ports and runs the exe.
cmake --build "$linux" -j"$jobs" --target totem-sim totem-fleet
export TOTEM_PTY_SHIM=$linux/tests/wine/pty-shim/m32:$linux/tests/wine/pty-shim/m64
export TOTEM_AGENT_EXE=$win64/agent/totem-agent.exe
python=/usr/bin/python3  # Debian's, which has python3-selenium
echo "== totem-agent.exe: sets, a kill -9, its key, the fleet over TLS, the service under Wine's service manager"
$python tests/wine/agent_wine_test.py --agent-exe "$TOTEM_AGENT_EXE" \
  --wrapper "$PWD/tests/wine/agent_under_wine.sh" --sim "$linux/sim/totem-sim" \
  --fleet "$linux/fleet/totem-fleet"
echo "== the page in Chromium against totem-agent.exe"
TZ=Europe/Paris $python tests/web/page_test.py --agent "$PWD/tests/wine/agent_under_wine.sh" \
  --sim "$linux/sim/totem-sim"
