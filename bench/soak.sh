#!/usr/bin/env bash
# The soak: N exchanges (2000 by default) of totem-send against the simulated
# display, each with a fault drawn at random from a seed that is printed, so
# a run can be repeated with --seed. Fails when a result was wrong, an
# exchange took over 1.5 s, or anything was left behind.
#   bash bench/soak.sh [-n N] [--seed S]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-soak totem-send -j"${CMAKE_BUILD_PARALLEL_LEVEL:-8}" >/dev/null
echo "soak: $(date -u '+%F %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cpus"
exec build-bench/bench/totem-soak --sender build-bench/app/totem-send "$@"
