#!/usr/bin/env bash
# One comparison of the declared prices against a generated national-size
# feed (11,000 stations by default): time and memory, for our station first,
# in the middle and last in the file. Each reading runs in a process of its
# own, so the generator's memory is not counted.
#   bash bench/declaration/run.sh [BUILD_DIR] [STATIONS]
set -euo pipefail
build=${1:-build}
stations=${2:-11000}
bench=$build/bench/declaration/declaration-bench
[ -x "$bench" ] || { echo "run.sh: $bench is missing (build the declaration part)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir/instantane.zip" "$stations"
for index in 0 $((stations / 2)) $((stations - 1)); do
  "$bench" read "$dir/instantane.zip" "$("$bench" id "$index")" 20
done
