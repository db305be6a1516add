#!/usr/bin/env bash
# Sets up, builds, starts the display simulator as com1 and opens the dialog:
# press AFFICHAGE, the dialog shows "OK" and the simulator the prices it got.
# Without a display server it sends the test prices with totem-send instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

window=
[ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && window=yes

log=$(mktemp)
if [ -n "$window" ]; then
  # Live, beside the window.
  build/sim/totem-sim --as com1 > >(tee "$log") 2>&1 &
else
  # Shown after the exchange, so it does not mix with the trace.
  build/sim/totem-sim --as com1 >"$log" 2>&1 &
fi
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q 'relié comme' "$log" && break; sleep 0.1; done

if [ -n "$window" ]; then
  echo "== totem : appuyez sur AFFICHAGE, puis fermez la fenêtre pour finir"
  build/app/qt/totem-panel
  exit 0
fi

echo "== pas d'écran graphique (DISPLAY et WAYLAND_DISPLAY sont vides) : la fenêtre"
echo "   ne peut pas s'ouvrir ; le même échange, sans fenêtre :"
echo "== totem-send --test-prices --trace"
status=0
build/app/totem-send --test-prices --trace || status=$?
sleep 0.2
echo
echo "== ce que l'afficheur simulé a reçu"
cat "$log"
echo "== pour voir la fenêtre : lancez cette commande dans une session de bureau"
echo "   (ou par ssh -X) ; sans écran, bash scripts/screenshot.sh la photographie"
echo "   sur un écran virtuel (xvfb-run) dans docs/totem.png"
exit $status
