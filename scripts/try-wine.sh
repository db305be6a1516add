#!/usr/bin/env bash
# Tries totem.exe under Wine with COM1 on the display simulator: press
# AFFICHAGE, the window shows "OK" and the simulator below prints what it
# received. Needs an X display (the desktop, or xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
cmake --preset default -DTOTEM_WINE_TESTS=ON >/dev/null
cmake --build --preset default -j"$(nproc)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc)" --target totem

export WINEPREFIX=$PWD/build-win32/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }

log=$(mktemp)
build/sim/totem-sim >"$log" 2>&1 &
sim=$!
trap 'kill $sim $tail 2>/dev/null; wineserver -k >/dev/null 2>&1; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q 'afficheur prêt sur' "$log" && break; sleep 0.1; done
pty=$(sed -n 's/.*afficheur prêt sur //p' "$log")

# COM1 is the simulator's pseudo-terminal; Wine reads the mapping at start.
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n"COM1"="%s"\n' "$pty" >"$WINEPREFIX/try-ports.reg"
wine reg import "$WINEPREFIX/try-ports.reg" >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true

tail -f "$log" &
tail=$!
# A pseudo-terminal refuses 7 data bits with parity; the shim of the tests
# lets Wine's serial layer take it as it is (a real port needs nothing).
shim=$PWD/build/tests/wine/pty-shim
LD_LIBRARY_PATH=$shim/m32:$shim/m64 LD_PRELOAD=libtotem_pty_shim.so wine build-win32/totem.exe
