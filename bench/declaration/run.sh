#!/usr/bin/env bash
# One comparison of the declared prices against a generated national-size
# feed (11,000 stations by default): time and memory, for our station first,
# in the middle and last in the file; then the same with the competitors
# read in the same pass, our position known from the last reading, and at
# the first reading, when it is not. Each reading runs in a process of its own, so the
# generator's memory is not counted.
#   bash bench/declaration/run.sh [BUILD_DIR] [STATIONS]
set -euo pipefail
build=${1:-build}
stations=${2:-11000}
bench=$build/bench/declaration/declaration-bench
[ -x "$bench" ] || { echo "run.sh: $bench is missing (build the declaration part)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir/instantane.zip" "$stations"
for mode in "" competitors first; do
  for index in 0 $((stations / 2)) $((stations - 1)); do
    "$bench" read "$dir/instantane.zip" "$("$bench" id "$index")" 20 $mode
  done
done
