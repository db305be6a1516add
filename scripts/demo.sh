#!/usr/bin/env bash
# Sets up, builds, starts the display simulator as com1 and sends the test
# prices to it, with the trace of the exchange.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

log=$(mktemp)
build/sim/totem-sim --as com1 >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q 'relié comme' "$log" && break; sleep 0.1; done

echo "== totem-send --test-prices --trace"
status=0
build/app/totem-send --test-prices --trace || status=$?
sleep 0.2
echo
echo "== ce que l'afficheur simulé a reçu"
cat "$log"
exit $status
