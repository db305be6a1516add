#!/usr/bin/env bash
# Sets up, builds, starts the display simulator as com1 and opens the dialog:
# press AFFICHAGE, the dialog shows "OK" and the simulator the prices it got.
# Without a display server it sends the test prices with totem-send instead.
#   bash scripts/demo.sh [BUILD_DIR]   (with a folder: that build, as it is)
# The simulator's com1 lives in a private ports folder, removed at the end:
# the user's own ~/.config/totem is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  build=$1
else
  bash scripts/setup.sh demo
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)"
  build=build
fi

window=
{ [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && window=yes

work=$(mktemp -d "${TMPDIR:-/tmp}/totem-demo.XXXXXX")
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state  # nothing of the user's own is touched
log=$work/sim.log

if [ -n "$window" ]; then
  # Live, beside the window.
  "$build"/sim/totem-sim --as com1 > >(tee "$log") 2>&1 &
else
  # Shown after the exchange, so it does not mix with the trace.
  "$build"/sim/totem-sim --as com1 >"$log" 2>&1 &
fi
sim=$!
for _ in $(seq 100); do grep -q 'relié comme' "$log" 2>/dev/null && break; sleep 0.1; done

if [ -n "$window" ]; then
  echo "== totem-panel : appuyez sur AFFICHAGE, puis fermez la fenêtre pour finir"
  "$build"/app/qt/totem-panel
  exit 0
fi

echo "== pas d'écran graphique (DISPLAY et WAYLAND_DISPLAY sont vides) : la fenêtre"
echo "   ne peut pas s'ouvrir ; le même échange, sans fenêtre :"
echo "== totem-send --test-prices --trace --no-journal"
status=0
# The journal would go with the demo's temporary folder: none is asked for.
"$build"/app/totem-send --test-prices --trace --no-journal || status=$?
for _ in $(seq 50); do grep -q 'EOT reçu' "$log" && break; sleep 0.1; done
echo
echo "== ce que l'afficheur simulé a reçu"
cat "$log"
echo "== pour voir la fenêtre : lancez « bash scripts/demo.sh » dans une session de"
echo "   bureau (ou par ssh -X) ; sans écran, « bash scripts/screenshot.sh » la"
echo "   photographie sur un écran virtuel (xvfb-run) dans build/totem-panel.png"
exit $status
