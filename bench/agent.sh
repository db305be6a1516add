#!/usr/bin/env bash
# totem-agent measured: its wake-ups while idle against its due timers, its
# resident memory, and GET /api/v1/displays at 50 concurrent clients beside
# nginx serving a static JSON file of the same size, in the same run.
#   bash bench/agent.sh [BUILD_DIR] [IDLE_SECONDS]   (default build, 60)
# Everything runs on 127.0.0.1 with private folders, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
idle=${2:-60}
clients=50
requests=200   # per client and per round
rounds=3
for tool in "$build/agent/totem-agent" "$build/sim/totem-sim" "$build/bench/http-load"; do
  [ -x "$tool" ] || { echo "agent bench: $tool is missing (build first)"; exit 1; }
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "agent bench: nginx is missing (apt-get install nginx)"; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/totem-agent-bench.XXXXXX")
chmod 755 "$work"  # nginx's workers read the file as another user
# shellcheck source=scripts/station-lab.sh
source scripts/station-lab.sh  # pids, and the cleanup at exit
start_station
port=${url##*:}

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
echo "== resident memory, idle: $(rss VmRSS) kB"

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

# A new connection per request, then kept alive as a browser keeps it (the
# server's limits close it now and then: the client opens it again).
for mode in close keep-alive; do
  case $mode in
    close) echo "== GET /api/v1/displays ($size bytes), $clients clients at once, a new connection per request, $((clients * requests)) requests a round" ;;
    keep-alive) echo "== the same, each client on one kept-alive connection" ;;
  esac
  echo "round server  result"
  for r in $(seq "$rounds"); do
    echo "$r     agent   $("$build"/bench/http-load "$port" /api/v1/displays "$clients" "$requests" ${mode/close/})"
    echo "$r     nginx   $("$build"/bench/http-load "$nport" /api/v1/displays "$clients" "$requests" ${mode/close/})"
  done
done
echo "== resident memory after the load: $(rss VmRSS) kB (peak $(rss VmHWM) kB), $(ls /proc/"$agent"/task | wc -l) threads"
