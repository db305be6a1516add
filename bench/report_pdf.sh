#!/usr/bin/env bash
# The inspection report's PDF as the agent draws it: the agent's resident
# memory idle, at its highest while reports are drawn and after them, and
# the size of the PDF. Two simulated displays, SETS sets acknowledged on
# each, then ROUNDS reports of today, one after the other.
#   bash bench/report_pdf.sh [BUILD_DIR] [SETS] [ROUNDS]   (build, 40, 10)
# $TOTEM_AGENT runs another agent (an older build, or totem-agent.exe through
# tests/wine/agent_under_wine.sh) against the same station.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sets=${2:-40}
rounds=${3:-10}
for tool in "${TOTEM_AGENT:-$build/agent/totem-agent}" "$build/sim/totem-sim" pdfinfo curl; do
  command -v "$tool" >/dev/null || { echo "report bench: $tool is missing"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/totem-report-bench.XXXXXX")
source scripts/station-lab.sh
start_station

for n in $(seq "$sets"); do
  for d in route boutique; do
    curl -sf -o /dev/null -d "{\"prices\":{\"sp98\":\"1,$((800 + n))\",\"go\":\"1,$((600 + n))\"}}" \
      "$url/api/v1/displays/$d/price-sets?wait=5"
  done
done
kb() { awk -v k="$1" '$1 == k":" {print $2}' /proc/"$agent"/status; }
idle=$(kb VmRSS)
maps_idle=$(wc -l </proc/"$agent"/maps)
# Sampled as fast as awk reads: the highest resident size while drawing.
(
  peak=0
  while [ ! -f "$work/done" ]; do
    now=$(kb VmRSS)
    [ "$now" -le "$peak" ] || peak=$now
  done
  echo "$peak" >"$work/peak"
) &
sampler=$!
today=$(TZ=Europe/Paris date +%F)
start=$(date +%s%N)
for _ in $(seq "$rounds"); do
  curl -sf -o "$work/rapport.pdf" "$url/api/v1/report?du=$today&au=$today"
done
elapsed=$((($(date +%s%N) - start) / 1000000))
touch "$work/done"
wait "$sampler"
after=$(kb VmRSS)
anon=$(kb RssAnon)
maps_after=$(wc -l </proc/"$agent"/maps)
echo "== load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "PDF: $(stat -c %s "$work/rapport.pdf") bytes, $(pdfinfo "$work/rapport.pdf" | awk '/^Pages:/ {print $2}') pages ($sets sets on each of 2 displays)"
echo "reports: $rounds in $elapsed ms"
echo "VmRSS kB: idle $idle, highest while drawing $(cat "$work/peak"), after $after (RssAnon $anon)"
echo "mappings: idle $maps_idle, after $maps_after"
[ -z "${TOTEM_KEEP_PDF:-}" ] || cp "$work/rapport.pdf" "$TOTEM_KEEP_PDF"
