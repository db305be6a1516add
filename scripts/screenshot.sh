#!/usr/bin/env bash
# Photographs the dialog on a virtual screen (Xvfb), sending the test prices
# to the simulated display linked as com1. AFFICHAGE is clicked with xdotool
# at the button's place, as a user would.
#   bash scripts/screenshot.sh [FILE]   (default build/totem-panel.png;
#   bash scripts/screenshot.sh docs/totem.png renews the technician's page's picture)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
  picture=$(realpath -m "${1:-build/totem-panel.png}")
  mkdir -p "$(dirname "$picture")"
  bash scripts/setup.sh screenshot
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)" --target totem-panel totem-sim
  exec xvfb-run -a -s "-screen 0 640x480x24" bash "$0" --inside "$picture"
fi

work=$(mktemp -d)
sim_pid=
totem_pid=
cleanup() {
  [ -n "$totem_pid" ] && kill "$totem_pid" 2>/dev/null && wait "$totem_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private ports folder: the user's own com1 link stays as it is.
export XDG_CONFIG_HOME="$work/config"
build/sim/totem-sim --as com1 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q 'relié comme' "$work/sim.log" && break; sleep 0.1; done

build/app/qt/totem-panel &
totem_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name 'Affichage Totem Compatible')
window=${window%%$'\n'*}
sleep 0.5

# The window is 194 x 157 dialog units; AFFICHAGE sits at 7,72, 65 x 14.
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$(( (7 + 65 / 2) * WIDTH / 194 ))
y=$(( (72 + 14 / 2) * HEIGHT / 157 ))
xdotool mousemove --window "$window" "$x" "$y" click 1
for _ in $(seq 50); do grep -q 'EOT reçu' "$work/sim.log" && break; sleep 0.1; done
# Move the pointer off the button so that it is drawn at rest.
xdotool mousemove --window "$window" 1 1
sleep 0.5

import -window "$window" "$2"
echo "== ce que l'afficheur simulé a reçu"
cat "$work/sim.log"
echo "screenshot: $2"
