#!/usr/bin/env bash
# The inspection report beside the station's work, in one run: a journal of
# N keyed exchanges (journal-chain-bench --fill-keyed: one a minute, ending
# now, so December 2026 holds 44,640), under totem-agent; then, ROUNDS times
# in turn, twenty `GET /api/v1/price-sets/1` alone, the same while two
# December reports are drawn, and one December report alone. Then the
# agent's resident memory (VmRSS, RssAnon, and the drawing libraries mapped
# or not) idle, after 2,000 `journal?limit=1000` answers and after 10
# reports; and four reports asked at once (one drawn, two waiting, one 503).
#   bash bench/report.sh [BUILD_DIR] [EXCHANGES] [ROUNDS]   (build, 1000000, 3)
#   TOTEM_AGENT=/path/to/totem-agent bash bench/report.sh ...   (another agent)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
rounds=${3:-3}
for tool in "${TOTEM_AGENT:-$build/agent/totem-agent}" "$build/bench/journal-chain-bench" \
            "$build/bench/http-load" "$build/sim/totem-sim"; do
  [ -x "$tool" ] || { echo "report bench: $tool is missing (build first)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/totem-report-bench.XXXXXX")
# shellcheck source=scripts/station-lab.sh
source scripts/station-lab.sh  # pids, and the cleanup at exit

"$build/bench/journal-chain-bench" --fill-keyed "$n" --dir "$work" >/dev/null
mkdir -p "$work/state"
mv "$work/keyed-$n.sqlite" "$work/state/journal.sqlite"
mv "$work/keyed-$n.key" "$work/state/journal.key"
start_station
port=${url##*:}
report="$url/api/v1/report?du=2026-12-01&au=2026-12-31"
echo "== agent $("${TOTEM_AGENT:-$build/agent/totem-agent}" --version | head -1), $n exchanges ($(du -m "$work/state/journal.sqlite" | cut -f1) MB), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

status() { awk -v k="$1" '$1 == k":" {print $2}' /proc/"$agent"/status; }
drawing() { grep -cE 'lib(cairo|pango|pixman|freetype|png|harfbuzz|fontconfig|glib)' /proc/"$agent"/maps || true; }
memory() {
  echo "$1: VmRSS $(status VmRSS) kB, RssAnon $(status RssAnon) kB, VmHWM $(status VmHWM) kB, drawing libraries' mappings $(drawing)"
}
p99() { "$build/bench/http-load" "$port" /api/v1/price-sets/1 1 20 keep-alive | sed -n 's/.*median_us=\([0-9]*\) p99_us=\([0-9]*\).*/\1 \2/p'; }
seconds() { curl -s -o "$work/$1" -w '%{http_code} %{time_total}' "$report"; }
memory "idle"

echo "round | reads alone median / p99 µs | reads beside two reports median / p99 µs | the two reports (status s) | one report alone (status s, bytes)"
for r in $(seq "$rounds"); do
  alone=$(p99)
  seconds a.pdf >"$work/a.t" &
  ra=$!
  seconds b.pdf >"$work/b.t" &
  rb=$!
  # Both under way (the child started) before the reads.
  sleep 0.3
  beside=$(p99)
  wait "$ra" "$rb"
  one=$(seconds one.pdf)
  echo "$r | ${alone/ / \/ } | ${beside/ / \/ } | $(cat "$work/a.t"), $(cat "$work/b.t") | $one, $(stat -c %s "$work/one.pdf")"
done
memory "after $((rounds * 3)) reports"

"$build/bench/http-load" "$port" "/api/v1/journal?limit=1000" 1 2000 keep-alive >/dev/null
memory "after 2,000 journal?limit=1000 answers"
for _ in $(seq 10); do curl -sf -o /dev/null "$report"; done
memory "after 10 more reports"

echo "== four reports asked at once: their statuses"
asked=()
for i in 1 2 3 4; do
  curl -s -o /dev/null -w '%{http_code}\n' "$report" >"$work/q$i" &
  asked+=($!)
done
wait "${asked[@]}"
sort "$work"/q? | uniq -c | awk '{printf "%s × %s  ", $1, $2} END {print ""}'
