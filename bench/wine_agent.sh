#!/usr/bin/env bash
# The memory of totem-agent.exe under 64-bit Wine with two simulated
# displays (com1, com2): once it serves, then after N sets sent to each.
# Prints what the process says of itself (/metrics: its working set, as
# Windows counts it) and what Linux counts for the Wine process (VmRSS,
# Wine's own libraries included).
#
#   bash bench/wine_agent.sh [LINUX_BUILD] [N]      (build-ci, 20)
#
# LINUX_BUILD is the one scripts/test-wine64.sh was run with.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build-ci}")
count=${2:-20}
[ -f "$linux/win64/CMakeCache.txt" ] || { echo "wine_agent: run scripts/test-wine64.sh $1 first" >&2; exit 1; }
export WINEPREFIX=$linux/win64/wineprefix WINEDEBUG=-all
export TOTEM_AGENT_EXE=$linux/win64/agent/totem-agent.exe
export TOTEM_PTY_SHIM=$linux/tests/wine/pty-shim/m32:$linux/tests/wine/pty-shim/m64
run=$(mktemp -d)
export XDG_CONFIG_HOME=$run/config
mkdir -p "$XDG_CONFIG_HOME/totem/ports"
pids=()
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$run"
}
trap stop EXIT

for port in com1 com2; do
  "$linux/sim/totem-sim" --as "$port" >"$run/$port.log" 2>&1 &
  pids+=($!)
done
for _ in $(seq 50); do [ -L "$XDG_CONFIG_HOME/totem/ports/com2" ] && [ -L "$XDG_CONFIG_HOME/totem/ports/com1" ] && break; sleep 0.1; done
cat >"$run/agent.toml" <<TOML
listen = "127.0.0.1:0"
state_dir = "$run/state"
refresh_minutes = 0
[[display]]
id = "route"
port = "com1"
[[display]]
id = "boutique"
port = "com2"
TOML
tests/wine/agent_under_wine.sh --config "$run/agent.toml" --ready-file "$run/ready" >"$run/agent.log" 2>&1 &
agent=$!
pids+=("$agent")
for _ in $(seq 600); do [ -s "$run/ready" ] && break; sleep 0.1; done
url=$(tr -d '\r\n' <"$run/ready")
url=${url%/}

# The wrapper runs the exe in its own process (agent_under_wine.sh).
figures() {
  local rss anon working
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$agent/status")
  anon=$(awk '/^RssAnon/ {print $2}' "/proc/$agent/status")
  working=$(curl -s "$url/metrics" | awk '/^process_resident_memory_bytes/ {print $2}')
  printf '%-28s working set %5.1f MB   VmRSS %5.1f MB, of which private (RssAnon) %5.1f MB\n' \
    "$1" "$(awk -v b="$working" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1000 }')" "$(awk -v k="$anon" 'BEGIN { print k / 1000 }')"
}
sleep 2
figures "serving, idle:"
for n in $(seq "$count"); do
  for display in route boutique; do
    curl -s -o /dev/null -d "{\"prices\":{\"go\":\"1,6$(printf %02d "$n")\"}}" \
      "$url/api/v1/displays/$display/price-sets?wait=10"
  done
done
sleep 2
figures "after $count sets on each:"
