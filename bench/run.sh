#!/usr/bin/env bash
# Builds the exchange benchmark and runs it: our sender and the pyserial
# reference against the simulated display, side by side. Arguments go to
# totem-bench (-n 100, --scenario slow-display, --breakdown...). Every line is
# kept in build-bench/bench-output.txt; the terminal shows the summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-bench -j"$(nproc)" >/dev/null

# Time the hypervisor took from this machine's processors (in clock ticks):
# on a shared virtual machine it shows up as stray maxima in every column.
steal() { awk '/^cpu /{print $9}' /proc/stat; }

out=build-bench/bench-output.txt
status=0
{
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cpus, $(uname -sr)"
  echo "date: $(date -u '+%F %H:%M UTC'), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  before=$(steal)
  build-bench/bench/totem-bench "$@" || status=$?
  echo "cpu time stolen by the hypervisor during the run: $(( $(steal) - before )) ticks of 1/$(getconf CLK_TCK) s, all cpus"
} >"$out"
grep -v '^exchange ' "$out"
exit $status
