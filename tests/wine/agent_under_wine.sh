#!/usr/bin/env bash
# Runs totem-agent.exe under Wine in place of the Linux totem-agent, for the
# tests written against the Linux one (tests/web): the same arguments, the
# displays the test linked as comN in $XDG_CONFIG_HOME/totem/ports mapped to
# Wine's COMn (and no other COM port), the file paths turned into Windows
# ones (Z:\...). The process keeps this script's PID, so the test stops the
# agent as it would stop the Linux one.
#
#   TOTEM_AGENT_EXE=.../totem-agent.exe WINEPREFIX=... TOTEM_PTY_SHIM=DIR:DIR \
#     agent_under_wine.sh ARGS...
set -euo pipefail
: "${TOTEM_AGENT_EXE:?}" "${WINEPREFIX:?}" "${TOTEM_PTY_SHIM:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's drive Z: is the root; no Wine program is needed to say so.
win() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}

# A settings file's own paths (state_dir, token_file...) become Windows ones
# in a copy beside it.
convert_config() {
  local out=$1.wine.toml
  python3 - "$1" "$out" <<'PY'
import json, re, sys
src, dst = sys.argv[1:]
def win(m):
    # The TOML string's own escapes (\\u00e9 for é) are read, not copied.
    path = "Z:" + json.loads('"' + m.group(2) + '"').replace("/", "\\")
    return m.group(1) + json.dumps(path, ensure_ascii=False)
text = open(src, encoding="utf-8").read()
text = re.sub(r'^((?:state_dir|token_file|password_file|ca_file|cert_file|key_file)\s*=\s*)"(/[^"]*)"',
              win, text, flags=re.M)
open(dst, "w", encoding="utf-8").write(text)
PY
  win "$out"
}

args=()
while [ $# -gt 0 ]; do
  case $1 in
    -c | --config) args+=("$1" "$(convert_config "$2")"); shift 2 ;;
    --ready-file | --state-dir | --token-file) args+=("$1" "$(win "$2")"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

ports=${XDG_CONFIG_HOME:-$HOME/.config}/totem/ports
# "comN target" for each link in FOLDER.
links() {
  local link
  for link in "$1"/com*; do
    [ -L "$link" ] && printf '%s %s\n' "${link##*/}" "$(readlink "$link")"
  done
  true
}
# Wine reads the ports when its server starts, and its mount manager links
# them in dosdevices then: a restart ends every program of the prefix, an
# agent already running too. Restarted only when the ports it has under the
# names wanted and COM1 are not the ones wanted (a second agent beside the
# first keeps the first alive); the serial ports Wine finds itself, linked
# under other names, do not count.
mapped=$(links "$WINEPREFIX/dosdevices" | while read -r name target; do
  if [ "$name" = com1 ] || [ -L "$ports/$name" ]; then echo "$name $target"; fi
done)
if [ "$(links "$ports")" != "$mapped" ]; then
  reg=$(mktemp)
  {
    printf 'REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
    # COM1 always: a new prefix would map it to /dev/ttyS0.
    [ -L "$ports/com1" ] || printf '"COM1"=""\n'
    for link in "$ports"/com*; do
      [ -L "$link" ] || continue
      n=${link##*/com}
      printf '"COM%s"="%s"\n' "$n" "$(readlink "$link")"
    done
  } >"$reg"
  wine reg import "$(win "$reg")" >/dev/null 2>&1
  rm -f "$reg" "$WINEPREFIX"/dosdevices/com*
  wineserver -k 2>/dev/null || true
  wineserver -w
fi
# By its Windows name and with the 64-bit loader: otherwise Wine starts it
# through start.exe, another process, and a signal to this one misses it.
LD_LIBRARY_PATH=$TOTEM_PTY_SHIM LD_PRELOAD=libtotem_pty_shim.so exec /usr/lib/wine/wine64 "$(win "$TOTEM_AGENT_EXE")" "${args[@]}"
