#!/usr/bin/env bash
# The CPU an exchange costs on Windows with each reply wait: the dialog's
# polling reads and the agent's sleeping ones, under 64-bit Wine against
# totem-sim on a pseudo-terminal mapped to COM1 (nothing else is mapped).
# For each display behaviour and each wait it prints wait-bench.exe's line
# (the process's own CPU) and the CPU Wine's server spent meanwhile, less
# what it spends starting and ending the program (one run of one exchange).
#
#   bash bench/wine_wait.sh [LINUX_BUILD] [N]      (build-ci, 40 exchanges)
#
# LINUX_BUILD is the one scripts/test-wine64.sh was run with: the 64-bit
# build is its win64/, totem-sim and the pseudo-terminal shim come from it.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build-ci}")
count=${2:-40}
win64=$linux/win64
[ -f "$win64/CMakeCache.txt" ] || { echo "wine_wait: run scripts/test-wine64.sh $1 first" >&2; exit 1; }
cmake --build "$win64" --target wait-bench >/dev/null
cmake --build "$linux" --target totem-sim >/dev/null

export WINEPREFIX=$win64/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -f "$WINEPREFIX"/dosdevices/com*
run=$(mktemp -d)
sim=
server=
stop() {
  [ -z "$sim" ] || { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
  # Through the server, which ends its Wine processes too; a signal would
  # leave them behind.
  [ -z "$server" ] || { wineserver -k 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  sim="" server=""
}
trap 'stop; rm -rf "$run"' EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
shim=$linux/tests/wine/pty-shim/m32:$linux/tests/wine/pty-shim/m64

# bench OPTIONS WAIT N: one run of wait-bench.exe against a fresh display;
# sets line (its output) and served (the server's CPU ticks meanwhile).
bench() {
  # shellcheck disable=SC2086
  "$linux/sim/totem-sim" $1 >"$run/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 50); do grep -q 'prêt sur' "$run/sim.log" && break; sleep 0.1; done
  pty=$(sed -n 's/.*prêt sur \(\/dev\/pts\/[0-9]*\).*/\1/p' "$run/sim.log")
  printf 'REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n"COM1"="%s"\n' \
    "$pty" >"$run/ports.reg"
  wine reg import "$run/ports.reg" >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w
  # Our own server, in the foreground, so its CPU can be read.
  wineserver -f -p5 &
  server=$!
  sleep 0.5
  local before
  before=$(ticks "$server")
  line=$(LD_LIBRARY_PATH=$shim LD_PRELOAD=libtotem_pty_shim.so \
    wine "$win64/bench/windows/wait-bench.exe" "$2" "$3" | tr -d '\r')
  served=$(($(ticks "$server") - before))
  stop
}

bench "" polling 1
startup=$served

# display behaviour (totem-sim options) | label
scenarios=("|answers at once" "--delay 250|each reply after 250 ms" "--silence|silence (300 ms window)")
for s in "${scenarios[@]}"; do
  options=${s%%|*} label=${s#*|}
  for wait in polling sleeping; do
    bench "$options" "$wait" "$count"
    server_ms=$(awk -v t=$((served - startup)) -v hz="$hz" -v n="$count" \
      'BEGIN { if (t < 0) t = 0; printf "%.2f", t * 1000 / hz / n }')
    echo "$label | $line wineserver_cpu_ms_per_exchange=$server_ms"
  done
done
