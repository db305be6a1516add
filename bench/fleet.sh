#!/usr/bin/env bash
# The fleet at scale: N stations on this machine, each a totem-agent with its
# own simulated display on a pseudo-terminal, one Mosquitto, one
# `totem-fleet push --all`. Prints the time from the push to each display's
# accepted block, the CPU of the broker and the agents and each agent's RSS.
#   bash bench/fleet.sh            N = 1 (the single exchange), 100, 500
#   bash bench/fleet.sh 100 1000   other sizes
# Everything listens on 127.0.0.1 only. Lines are kept in
# build-bench/fleet-output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-agent totem-fleet fleet-displays -j8 >/dev/null

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 500)
# Two descriptors per agent at the broker and a pseudo-terminal per display,
# with room to spare.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
python3 bench/fleet_bench.py --build build-bench "${sizes[@]}" | tee build-bench/fleet-output.txt
