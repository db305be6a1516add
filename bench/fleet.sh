#!/usr/bin/env bash
# The fleet at scale: N stations on this machine, each a totem-agent with its
# own simulated display on a pseudo-terminal, on one Mosquitto set up as
# docs/mosquitto documents it (stations over TLS), one
# `totem-fleet push --all` and a `status` after it. Prints the time from the
# push to each display's accepted block, the CPU of the broker and the
# agents and each agent's RSS. Then N stations that exist only as the
# broker's retained messages: status and a push to all of them, with the
# broker saving on every change and, beside it, every 10 s.
#   bash bench/fleet.sh                          N = 1, 100, 500; retained 10000
#   bash bench/fleet.sh 100 1000                 other sizes of agents
#   bash bench/fleet.sh --retained 2000 100      other retained sizes
# Everything listens on 127.0.0.1 only. Lines are kept in
# build-bench/fleet-output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-agent totem-fleet fleet-displays fleet-retained -j6 >/dev/null

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--retained 10000 100 500)
# Two descriptors per agent at the broker and a pseudo-terminal per display,
# with room to spare.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
python3 bench/fleet_bench.py --build build-bench "${args[@]}" | tee build-bench/fleet-output.txt
