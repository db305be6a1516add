#!/usr/bin/env bash
# Builds the exchange benchmark and runs it: our sender and the pyserial
# reference against the simulated display, side by side. Arguments go to
# totem-bench (-n 100, --scenario slow-display, --breakdown...). Every line is
# kept in build-bench/bench-output.txt; the terminal shows the summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOTEM_TESTS=OFF >/dev/null
cmake --build build-bench --target totem-bench -j"$(nproc)" >/dev/null

out=build-bench/bench-output.txt
{
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cpus, $(uname -sr)"
  echo "date: $(date -u '+%F %H:%M UTC'), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  build-bench/bench/totem-bench "$@"
} >"$out"
grep -v '^exchange ' "$out"
