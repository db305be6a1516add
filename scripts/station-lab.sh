# Sourced by demo-agent.sh and bench/agent.sh: two simulated displays
# ("route" on com1, "boutique" on com2) in a private ports folder, and
# totem-agent on a free loopback port, all under the folder $work. Needs
# $build and $work; appends the processes to the array pids, sets $agent
# (its pid) and $url (http://127.0.0.1:PORT, no final slash). At exit, every
# process in pids is stopped and $work removed. $TOTEM_AGENT, when set, is
# the agent to run instead of $build's (an older build, for a benchmark).
#   start_station [--show]   (--show: the agent's log on stderr too, as it goes)

pids=()
stop_station() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_station EXIT

start_station() {
  export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
  local n
  for n in 1 2; do
    "$build"/sim/totem-sim --as com$n >"$work/sim$n.log" 2>&1 &
    pids+=($!)
  done
  for n in 1 2; do
    for _ in $(seq 100); do grep -q 'relié comme' "$work/sim$n.log" 2>/dev/null && break; sleep 0.1; done
  done
  local program=${TOTEM_AGENT:-$build/agent/totem-agent}
  local args=(--listen 127.0.0.1:0 --state-dir "$work/state" --display route=com1
              --display boutique=com2)
  # The agent writes its address in its ready file once it serves; an older
  # one without --ready-file only says it in its log.
  local ready=
  if [[ $("$program" --help) == *--ready-file* ]]; then
    ready=$work/ready
    args+=(--ready-file "$ready")
  fi
  if [ "${1:-}" = --show ]; then
    "$program" "${args[@]}" 2> >(tee "$work/agent.log" >&2) &
  else
    "$program" "${args[@]}" 2>"$work/agent.log" &
  fi
  agent=$!
  pids+=($agent)
  url=
  for _ in $(seq 100); do
    if [ -n "$ready" ]; then
      # The Windows agent under Wine ends its line with CRLF.
      url=$(tr -d '\r' <"$ready" 2>/dev/null | sed -n 's|^\(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' || true)
    else
      url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/agent.log" 2>/dev/null | head -1 || true)
    fi
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "totem-agent did not start"; cat "$work/agent.log"; return 1; }
}
