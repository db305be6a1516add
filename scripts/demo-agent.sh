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
  bash scripts/setup.sh agent
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)"
  build=build
fi
[ -x "$build/agent/totem-agent" ] || { echo "demo-agent: $build/agent/totem-agent is missing (the agent's libraries?)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/totem-demo-agent.XXXXXX")
# shellcheck source=scripts/station-lab.sh
source scripts/station-lab.sh  # pids, and the cleanup at exit
trap 'exit 0' INT TERM
start_station --show
url=$url/

echo
echo "== la page de la station : $url"
echo "== par l'API : curl -d '{\"prices\":{\"sp98\":\"1,899\",\"go\":\"1,659\"}}' '${url}api/v1/displays/route/price-sets?wait=5'"
# The set-up installs curl; a build given by its folder may be on a machine without it.
command -v curl >/dev/null || echo "   (curl n'est pas installé : apt-get install curl, en root)"
echo "== ce que les afficheurs simulés reçoivent : $work/sim1.log, $work/sim2.log"
echo "== Ctrl+C pour tout arrêter"
wait "${pids[-1]}"
