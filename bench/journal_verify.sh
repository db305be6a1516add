#!/usr/bin/env bash
# totem-journal verify beside its floor, in one run: a journal of N exchanges
# whose every row is keyed (journal-chain-bench --fill-keyed), then, ROUNDS
# times in turn, the whole check; the sqlite3 tool printing every chained
# table's rows as text, piped to `openssl dgst -sha256`; the same with
# `.dump`; and the file's bytes hashed by `openssl dgst -sha256` and by
# `sha256sum`. Min, median, max, and the load average at each size.
#   bash bench/journal_verify.sh [BUILD_DIR] [SIZES] [ROUNDS]   (build, 100000,1000000, 3)
#   TOTEM_JOURNAL_BEFORE=/path/to/totem-journal bash bench/journal_verify.sh ...
#     (another build's verify, an older one say, in the same rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sizes=${2:-100000,1000000}
rounds=${3:-3}
fill=$build/bench/journal-chain-bench
tool=$build/agent/totem-journal
before=${TOTEM_JOURNAL_BEFORE:-}
for x in "$fill" "$tool" ${before:+"$before"}; do
  [ -x "$x" ] || { echo "journal verify bench: $x is missing (build first)"; exit 1; }
done
for c in sqlite3 openssl sha256sum; do
  command -v "$c" >/dev/null || { echo "journal verify bench: $c is missing"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/totem-verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows="SELECT * FROM price_sets; SELECT * FROM set_events; SELECT * FROM exchanges;
SELECT * FROM declaration_checks; SELECT * FROM chain_checkpoints; SELECT * FROM chain_keyed;"

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
stats() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { printf "%d / %d / %d", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

echo "openssl: $(openssl version); sqlite3: $(sqlite3 --version | cut -d' ' -f1); $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%9s %8s %20s %20s %20s %20s %20s %6s %15s%s\n" exchanges MB "verify ms" "rows|openssl ms" \
  ".dump|openssl ms" "file openssl ms" "file sha256sum ms" ratio load \
  "${before:+$(printf ' %20s' 'before ms')}"
IFS=, read -ra list <<<"$sizes"
for n in "${list[@]}"; do
  "$fill" --fill-keyed "$n" --dir "$work"
  j=$work/keyed-$n.sqlite
  "$tool" verify --journal "$j" | head -1 | grep -q "^chaîne intacte" || { echo "journal verify bench: $j does not verify"; exit 1; }
  load=$(cut -d' ' -f1 /proc/loadavg)
  v="" r="" d="" f="" u="" b=""
  for _ in $(seq "$rounds"); do
    v+=" $(ms "$tool" verify --journal "$j")"
    [ -z "$before" ] || b+=" $(ms "$before" verify --journal "$j")"
    r+=" $(ms sh -c 'sqlite3 "$1" "$2" | openssl dgst -sha256' - "$j" "$rows")"
    d+=" $(ms sh -c 'sqlite3 "$1" .dump | openssl dgst -sha256' - "$j")"
    f+=" $(ms openssl dgst -sha256 "$j")"
    u+=" $(ms sha256sum "$j")"
  done
  # verify's median over the rows|openssl peer's: at most 1 is the goal.
  ratio=$(awk -v a="$(echo $v | stats)" -v b="$(echo $r | stats)" \
    'BEGIN { split(a, x, " / "); split(b, y, " / "); printf "%.2f", x[2] / y[2] }')
  printf "%9s %8s %20s %20s %20s %20s %20s %6s %15s%s\n" "$n" $(($(stat -c %s "$j") / 1000000)) \
    "$(echo $v | stats)" "$(echo $r | stats)" "$(echo $d | stats)" "$(echo $f | stats)" \
    "$(echo $u | stats)" "$ratio" "$load-$(cut -d' ' -f1 /proc/loadavg)" \
    "${before:+$(printf ' %20s' "$(echo $b | stats)")}"
  rm -f "$j" "$j-wal" "$j-shm" "$work/keyed-$n.key"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
