#!/usr/bin/env bash
# Head office at scale (bench/office_scale.py): N whole stations in
# fleet-load processes (a few MQTT threads each) on one broker, and in turn
# with them N bare subscribers of the same broker; totem-office on top; per
# round a push approved by a second person with each.
#   bash bench/office_scale.sh 1000 10000
#   bash bench/office_scale.sh --rounds 3 --users 20 --journal-memory 10000
# Each station still runs two threads of the station core (its display's
# worker, its journal's writer): 10,000 stations take about 20,000 of
# kernel.pid_max. With --raise-limits (root), the bench raises
# kernel.pid_max and vm.max_map_count for its run and puts them back after.
# The broker holds every connection in one process: its open files (the
# hard limit this bench runs with) bound N.
# Everything listens on 127.0.0.1 only; the stations' journals live in
# /dev/shm for the run. Lines are kept in build-bench/office-scale-output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

raise=false
args=()
for a in "$@"; do
    if [ "$a" = --raise-limits ]; then raise=true; else args+=("$a"); fi
done

bash scripts/setup.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-office fleet-load -j"${JOBS:-6}" >/dev/null

if $raise; then
    old_pid_max=$(cat /proc/sys/kernel/pid_max)
    old_map_count=$(cat /proc/sys/vm/max_map_count)
    trap 'sysctl -q -w kernel.pid_max="$old_pid_max" vm.max_map_count="$old_map_count"' EXIT
    sysctl -q -w kernel.pid_max=131072 vm.max_map_count=262144
fi
python3 bench/office_scale.py --build build-bench "${args[@]}" | tee build-bench/office-scale-output.txt
