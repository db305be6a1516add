#!/usr/bin/env bash
# totem-agent measured: its wake-ups while idle against its due timers, its
# resident memory idle, the latency of /healthz and GET /api/v1/displays
# while clients hold it (idle kept connections, slow headers, ?wait=10; 300
# idle connections from one source address),
# GET /api/v1/displays with wrk at 1 and 50 kept-alive clients beside nginx
# serving the same JSON body, its memory after 2,000 journal answers of
# 1,000 exchanges each, and under a flood of header lines.
#   bash bench/agent.sh [BUILD_DIR] [IDLE_SECONDS]   (default build, 60)
#   TOTEM_AGENT=/path/to/totem-agent bash bench/agent.sh ...   (another agent,
#   an older build say; the helpers still come from BUILD_DIR)
# Everything runs on 127.0.0.1 with private folders, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
idle=${2:-60}
wrk_seconds=10
for tool in "${TOTEM_AGENT:-$build/agent/totem-agent}" "$build/sim/totem-sim" \
            "$build/bench/http-load" "$build/bench/hold-connections"; do
  [ -x "$tool" ] || { echo "agent bench: $tool is missing (build first)"; exit 1; }
done
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "agent bench: $tool is missing (bash scripts/setup.sh bench)"; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/totem-agent-bench.XXXXXX")
chmod 755 "$work"  # nginx's workers read the file as another user
# shellcheck source=scripts/station-lab.sh
source scripts/station-lab.sh  # pids, and the cleanup at exit
start_station
port=${url##*:}
echo "== agent $("${TOTEM_AGENT:-$build/agent/totem-agent}" --version | head -1), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# Both displays show prices, so the list is what a station's really is.
for d in route boutique; do
  curl -sf -o /dev/null -d '{"prices":{"sp98":"1,899","sp95":"1,859","go":"1,659","gpl":"0,999"}}' \
    "$url/api/v1/displays/$d/price-sets?wait=5"
done

# Wake-ups: the context switches of each thread over the idle window, with
# one due timer in it (a set for the middle of the window) and the refresh
# (15 min) beyond it.
at=$(date -u -d "+$((idle / 2)) seconds" +%Y-%m-%dT%H:%M:%SZ)
curl -sf -o /dev/null -d "{\"prices\":{\"sp98\":\"1,909\"},\"at\":\"$at\"}" "$url/api/v1/displays/route/price-sets"
switches() {
  for t in /proc/"$agent"/task/*; do
    awk -v tid="${t##*/}" -v name="$(cat "$t/comm")" \
      '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2}
       END {print tid, name, v + n}' "$t/status"
  done | sort
}
rss() { awk -v k="$1" '$1 == k":" {print $2}' /proc/"$agent"/status; }
switches >"$work/before"
sleep "$idle"
switches >"$work/after"
echo "== idle ${idle} s, one set due at $at (display route), refresh every 15 min"
echo "thread           wake-ups"
join "$work/before" "$work/after" | awk '{printf "%-6s %-11s %6d\n", $1, $2, $5 - $3; total += $5 - $3}
  END {printf "total            %6d\n", total}'
echo "set due in the window: $(curl -sf "$url/api/v1/journal?limit=1" | grep -o '"payload":"[^"]*"')"
echo "== resident memory, idle: $(rss VmRSS) kB, $(ls /proc/"$agent"/task | wc -l) threads"

# Held: 64 idle kept connections, 20 slow headers, 16 ?wait=10, one silent.
echo "== /healthz and GET /api/v1/displays, a new connection every 100 ms for 8 s, while 101 connections hold the agent"
"$build"/bench/hold-connections "$port" held 8

# Held by one source: 300 idle from 127.0.0.2, more than the cap of 256.
echo "== /healthz from 127.0.0.1, a new connection every 100 ms for 20 s, while 127.0.0.2 holds 300 idle connections (half kept, half silent; those closed opened again every 8 s)"
"$build"/bench/hold-connections "$port" crowd 20

# nginx with a private configuration on a free port, serving the same body.
mkdir -p "$work/www" "$work/nginx"
curl -sf "$url/api/v1/displays" >"$work/www/displays.json"
size=$(stat -c %s "$work/www/displays.json")
nport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nport;
    location = /api/v1/displays {
      default_type application/json;
      alias $work/www/displays.json;
    }
  }
}
CONF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.log" &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nport/api/v1/displays" && break; sleep 0.1; done

# wrk's figures in µs: "99%    1.23ms" → 1230.
wrk_line() {
  awk '/^ +50%/ {p50 = $2} /^ +99%/ {p99 = $2} /^Requests\/sec/ {rps = $2}
       /Non-2xx|Socket errors/ {errors = errors " " $0}
       function us(t) { if (t ~ /us$/) return t + 0; if (t ~ /ms$/) return t * 1000; return t * 1000000 }
       END {printf "%8.0f %8.0f %10.0f%s\n", us(p50), us(p99), rps, errors}'
}
echo "== GET /api/v1/displays ($size bytes) with wrk, kept-alive clients, ${wrk_seconds} s a run"
echo "clients run server   p50_us   p99_us      req/s"
for clients in 1 50; do
  threads=$((clients < 4 ? clients : 4))
  for r in 1 2; do
    for server in agent nginx; do
      p=$port; [ $server = nginx ] && p=$nport
      printf '%-7s %-3s %-6s ' "$clients" "$r" "$server"
      wrk -t"$threads" -c"$clients" -d"${wrk_seconds}s" --latency "http://127.0.0.1:$p/api/v1/displays" | wrk_line
    done
  done
done
echo "== resident memory after the load: $(rss VmRSS) kB (peak $(rss VmHWM) kB)"

# The journal's largest answer: 1,000 exchanges, 2,000 times in a row.
echo "== 1,000 exchanges into the journal, then GET /api/v1/journal?limit=1000 2,000 times, one after the other"
for _ in $(seq 1000); do
  curl -sf -o /dev/null -d '{"prices":{"go":"1,659"},"force":true}' \
    "$url/api/v1/displays/boutique/price-sets?wait=5"
done
echo "journal answer: $(curl -sf "$url/api/v1/journal?limit=1000" | wc -c) bytes"
"$build"/bench/http-load "$port" "/api/v1/journal?limit=1000" 1 2000 keep-alive
echo "== resident memory after the journal answers: $(rss VmRSS) kB (peak $(rss VmHWM) kB)"

# Last: an agent that cannot bound its headers does not come back from it.
echo "== one connection at a time sending 8 KB header lines without end, 20 s"
before=$(rss VmRSS)
"$build"/bench/hold-connections "$port" flood 20 >"$work/flood.log" &
flooder=$!
pids+=($flooder)
peak=$before
while kill -0 "$flooder" 2>/dev/null; do
  now=$(rss VmRSS 2>/dev/null || echo 0)
  [ "${now:-0}" -gt "$peak" ] && peak=$now
  sleep 0.5
done
cat "$work/flood.log"
echo "resident memory: $before kB before, at most $peak kB during, $(rss VmRSS) kB after"
