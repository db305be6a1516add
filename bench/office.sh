#!/usr/bin/env bash
# The head-office board at 1,000, 10,000 and 100,000 stations (or the sizes
# given): builds office-board-bench in the default build and runs it.
#   bash bench/office.sh [N...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
[ -d "$build" ] || cmake --preset default -S "$here" >/dev/null
cmake --build "$build" --target office-board-bench -j"${JOBS:-6}" >/dev/null
[ $# -gt 0 ] || set -- 1000 10000 100000
for n in "$@"; do
    "$build/bench/office-board-bench" "$n" 200
    echo
done
