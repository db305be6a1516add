#!/usr/bin/env bash
# What MBs of noise on the line cost totem-sim: its resident memory before and
# after, the most it ever held, and the size of the log it wrote.
#   bash bench/noise.sh [MB, 5 by default]
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-5}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target totem-sim -j"${CMAKE_BUILD_PARALLEL_LEVEL:-8}" >/dev/null

home=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$home"' EXIT
XDG_CONFIG_HOME=$home build-bench/sim/totem-sim --as com1 >"$home/log" &
sim=$!
for _ in $(seq 100); do [ -L "$home/totem/ports/com1" ] && break; sleep 0.05; done
device=$(readlink "$home/totem/ports/com1")
rss() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$sim/status"; }

before=$(rss VmRSS)
start=$(date +%s.%N)
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$device"
end=$(date +%s.%N)
sleep 1.5
echo "noise: ${mb} MB of random bytes in $(echo "$end - $start" | bc) s;" \
  "totem-sim resident $before kB before, $(rss VmRSS) kB after, at most $(rss VmHWM) kB;" \
  "log $(stat -c %s "$home/log") bytes in $(wc -l <"$home/log") lines"
