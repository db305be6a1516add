#!/usr/bin/env bash
# scripts/demo.sh leaves the user's files as it found them: its com1 lives in
# a private ports folder under TMPDIR, and that folder is gone at the end.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail=0
no() { echo "FAIL: $*"; fail=1; }

# A technician's home: com1 is an adapter, and there is more in the folder.
home=$root/home
mkdir -p "$home/.config/totem/ports" "$root/tmp"
ln -s /dev/ttyUSB0 "$home/.config/totem/ports/com1"
echo "keep" >"$home/.config/totem/notes"
snapshot() { (cd "$home" && find . -printf '%p %y %l %s %T@\n' | sort); }
before=$(snapshot)

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$home" TMPDIR="$root/tmp" \
  bash "$source_dir/scripts/demo.sh" "$build_dir" 2>&1)
status=$?
[ $status -eq 0 ] || no "demo.sh exited $status"
grep -qx OK <<<"$out" || no "the exchange did not end with OK"
grep -q 'prix reçus :  SP98 1,111' <<<"$out" || no "the simulator did not show the prices"
# Its last words name the command that shows the window.
grep -q 'lancez « bash scripts/demo.sh » dans une session' <<<"$out" || no "no command named to see the window"
linked=$(sed -n 's/.*relié comme com1 (\(.*\))$/\1/p' <<<"$out")
case $linked in
  "$root/tmp/"*) ;;
  *) no "the simulator's com1 is not in the private folder: '$linked'" ;;
esac
[ "$(snapshot)" = "$before" ] || no "the home folder changed"
[ -z "$(ls -A "$root/tmp")" ] || no "left behind: $(ls -A "$root/tmp")"
[ $fail -eq 0 ] || echo "$out"
exit $fail
