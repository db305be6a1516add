#!/usr/bin/env bash
# The journal measured: opening it, the station's start-up and the lookups of
# the API and the MQTT report at 0, 10^4, 10^5 and 10^6 exchanges; what its
# hash chain costs at 10^4, 10^5 and 10^6 (journal-chain-bench) and
# totem-journal verify beside its floor (journal_verify.sh); then a
# push to 100 simulated displays, with the syncs its commits cost counted by
# strace, handed over one after the other (the MQTT binding) and all at once
# (as many API clients).
#   bash bench/journal.sh [BUILD_DIR] [DISPLAYS]   (default build, 100)
# The journals go into a private folder, removed at the end (10^6 exchanges
# take about 700 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
displays=${2:-100}
bench=$build/bench/journal-bench
[ -x "$bench" ] || { echo "journal bench: $bench is missing (build first)"; exit 1; }
command -v strace >/dev/null || { echo "journal bench: strace is missing (apt-get install strace)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/totem-journal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bench" --dir "$work" 2>"$work/log.txt"
# The hash chain: migration, checks, head and commits at 10^4, 10^5, 10^6.
"$build/bench/journal-chain-bench" --dir "$work" 2>>"$work/log.txt"
bash bench/journal_verify.sh "$build"
# Timed alone, then counted under strace (which slows every thread down).
for mode in "" --concurrent; do
  # shellcheck disable=SC2086
  "$bench" --dir "$work" --push "$displays" $mode 2>>"$work/log.txt"
  # shellcheck disable=SC2086
  strace -f -c -o "$work/strace.txt" -e trace=fsync,fdatasync \
    "$bench" --dir "$work" --push "$displays" $mode >/dev/null 2>>"$work/log.txt"
  awk '$NF == "fsync" || $NF == "fdatasync" { print "  " $NF ": " $4 " calls" }' "$work/strace.txt"
done
