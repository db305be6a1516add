#!/usr/bin/env bash
# Sets up, builds, starts two simulated displays ("route" on com1, "boutique"
# on com2) and totem-agent, and prints the address of the station's page.
# Ctrl+C stops everything.
#   bash scripts/demo-agent.sh [BUILD_DIR]   (with a folder: that build, as it is)
# The displays' links live in a private ports folder and the journal in a
# private state folder, both removed at the end: the user's own files are
# never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  build=$1
else
  bash scripts/setup.sh test
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)"
  build=build
fi
[ -x "$build/agent/totem-agent" ] || { echo "demo-agent: $build/agent/totem-agent is missing (the agent's libraries?)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/totem-demo-agent.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM
export XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state

for n in 1 2; do
  "$build"/sim/totem-sim --as com$n >"$work/sim$n.log" 2>&1 &
  pids+=($!)
done
for n in 1 2; do
  for _ in $(seq 100); do grep -q 'relié comme' "$work/sim$n.log" 2>/dev/null && break; sleep 0.1; done
done

"$build"/agent/totem-agent --listen 127.0.0.1:0 --state-dir "$work/state" \
  --display route=com1 --display boutique=com2 2> >(tee "$work/agent.log" >&2) &
pids+=($!)
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/agent.log" 2>/dev/null | head -1) && [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "demo-agent: totem-agent did not start"; exit 1; }

echo
echo "== la page de la station : $url"
echo "== par l'API : curl -d '{\"prices\":{\"sp98\":\"1,899\",\"go\":\"1,659\"}}' '${url}api/v1/displays/route/price-sets?wait=5'"
echo "== ce que les afficheurs simulés reçoivent : $work/sim1.log, $work/sim2.log"
echo "== Ctrl+C pour tout arrêter"
wait "${pids[-1]}"
