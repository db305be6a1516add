#!/usr/bin/env bash
# The inspection report beside the station's work, in one run: a journal of
# N keyed exchanges (journal-chain-bench --fill-keyed: one a minute, ending
# now, so December 2026 holds 44,640), under this build's totem-agent and,
# when TOTEM_PEER_AGENT names one, another (an older build) in turn. Each
# round, for each agent: READS (200) `GET /api/v1/price-sets/1` in a row
# and 30 more paced over 3 s, alone, then the same while two December
# reports are drawn, then one December report alone.
# Then each agent's resident memory (VmRSS, RssAnon, and how many of its
# mappings are the drawing libraries') idle, after 10 reports and after
# 2,000 `journal?limit=1000` answers; and four reports asked at once.
#   bash bench/report.sh [BUILD_DIR] [EXCHANGES] [ROUNDS]   (build, 1000000, 3)
#   TOTEM_PEER_AGENT=/path/to/totem-agent READS=20 bash bench/report.sh ...
# Everything runs on 127.0.0.1 in a private folder, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
rounds=${3:-3}
reads=${READS:-200}
ours=$build/agent/totem-agent
agents=("$ours")
[ -n "${TOTEM_PEER_AGENT:-}" ] && agents=("$TOTEM_PEER_AGENT" "$ours")
for tool in "${agents[@]}" "$build/bench/journal-chain-bench" "$build/bench/http-load" \
            "$build/sim/totem-sim"; do
  [ -x "$tool" ] || { echo "report bench: $tool is missing (build first)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/totem-report-bench.XXXXXX")
pids=()
agent=
cleanup() {
  [ -n "$agent" ] && kill "$agent" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/xdg-state

"$build/bench/journal-chain-bench" --fill-keyed "$n" --dir "$work" >/dev/null
mkdir -p "$work/state"
mv "$work/keyed-$n.sqlite" "$work/state/journal.sqlite"
mv "$work/keyed-$n.key" "$work/state/journal.key"
# A simulated display, so that no agent opens a real port.
"$build/sim/totem-sim" --as com1 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'relié comme' "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

start_agent() {
  rm -f "$work/ready"
  "$1" --listen 127.0.0.1:0 --state-dir "$work/state" --display route=com1 \
    --ready-file "$work/ready" 2>"$work/agent.log" &
  agent=$!
  url=
  for _ in $(seq 600); do
    url=$(sed -n 's|^\(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$work/ready" 2>/dev/null || true)
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "report bench: $1 did not start"; cat "$work/agent.log"; exit 1; }
  port=${url##*:}
  report="$url/api/v1/report?du=2026-12-01&au=2026-12-31"
}
stop_agent() {
  kill "$agent"
  wait "$agent" || true
  agent=
}
name() { [ "$1" = "$ours" ] && echo "this build" || echo "peer"; }
status() { awk -v k="$1" '$1 == k":" {print $2}' /proc/"$agent"/status; }
drawing() { grep -cE 'lib(cairo|pango|pixman|freetype|png16|harfbuzz|fontconfig|glib)' /proc/"$agent"/maps || true; }
memory() { echo "$(status VmRSS) / $(status RssAnon) / $(drawing)"; }
reads() {
  "$build/bench/http-load" "$port" /api/v1/price-sets/1 1 "$reads" keep-alive |
    sed -n 's/.*median_us=\([0-9]*\) p99_us=\([0-9]*\) max_us=\([0-9]*\).*/\1 \/ \2 \/ \3/p'
}
# One read every 100 ms for 3 s, each on a new connection: a read held
# behind a report shows in the slowest, whenever it comes.
paced() {
  for _ in $(seq 30); do
    curl -s -o /dev/null -w '%{time_total}\n' "$url/api/v1/price-sets/1"
    sleep 0.1
  done | sort -n | awk '{ v[NR] = $1 * 1e6 } END { printf "%d / %d", v[int((NR + 1) / 2)], v[NR] }'
}
draw() { curl -s -o "$work/$1" -w '%{http_code} %{time_total}' "$report"; }

echo "== $n exchanges ($(du -m "$work/state/journal.sqlite" | cut -f1) MB), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for a in "${agents[@]}"; do echo "$(name "$a"): $a ($(ldd "$a" | wc -l) libraries)"; done
echo "round | agent | $reads reads in a row, alone, median / p99 / max µs | the same beside two reports | 30 paced reads, alone, median / max µs | the same beside two reports | the two reports (status s) | one report alone (status s, bytes)"
for r in $(seq "$rounds"); do
  for a in "${agents[@]}"; do
    start_agent "$a"
    alone=$(reads)
    alonePaced=$(paced)
    draw a.pdf >"$work/a.t" &
    ra=$!
    draw b.pdf >"$work/b.t" &
    rb=$!
    sleep 0.3  # both asked before the reads
    beside=$(reads)
    besidePaced=$(paced)
    wait "$ra" "$rb"
    one=$(draw one.pdf)
    echo "$r | $(name "$a") | $alone | $beside | $alonePaced | $besidePaced | $(cat "$work/a.t"), $(cat "$work/b.t") | $one, $(stat -c %s "$work/one.pdf")"
    stop_agent
  done
done

echo "agent | VmRSS / RssAnon kB / drawing mappings: idle | after 10 reports | after 2,000 journal?limit=1000 | VmHWM | four reports at once"
for a in "${agents[@]}"; do
  start_agent "$a"
  sleep 2
  idle=$(memory)
  for _ in $(seq 10); do curl -sf -o /dev/null "$report"; done
  reported=$(memory)
  "$build/bench/http-load" "$port" "/api/v1/journal?limit=1000" 1 2000 keep-alive >/dev/null
  journal=$(memory)
  asked=()
  for i in 1 2 3 4; do
    curl -s -o /dev/null -w '%{http_code}\n' "$report" >"$work/q$i" &
    asked+=($!)
  done
  wait "${asked[@]}"
  echo "$(name "$a") | $idle | $reported | $journal | $(status VmHWM) | $(sort "$work"/q? | uniq -c | awk '{printf "%s×%s ", $1, $2}')"
  stop_agent
done
