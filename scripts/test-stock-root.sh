#!/usr/bin/env bash
# The README's main command as a new user runs it: on a fresh Debian 12 root
# (debootstrap's minbase, Debian's own /etc/hosts, no LANG, no display, no
# compiler cache), `bash scripts/demo.sh` installs what it needs, builds, and
# sends the test prices to the simulated display. The tree is copied in as
# git sees it (tracked files and the untracked ones it does not ignore).
#   bash scripts/test-stock-root.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stock-root.sh
fail() { echo "test-stock-root: $*"; exit 1; }
step() { echo "test-stock-root: $* (at $SECONDS s)"; }

work=$(mktemp -d)
trap 'stock_root_remove "$work/root"; rm -rf --one-file-system "$work"' EXIT
root=$work/root
stock_root_new "$root" || fail "no Debian 12 root"
$stock_root_sudo mkdir -p "$root/home/src"
git ls-files -z --cached --others --exclude-standard |
  (while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
  tar --null -T - -cf - | $stock_root_sudo tar -C "$root/home/src" -xf -
step "a fresh Debian 12 root with the tree in /home/src"

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
out=$work/demo.log
status=0
# nproc in the root is the machine's: the job count is the user's own, as
# the README's command gives it.
in_stock_root "$root" 'cd /home/src && bash scripts/demo.sh' HOME=/root \
  CMAKE_BUILD_PARALLEL_LEVEL="$jobs" >"$out" 2>&1 || status=$?
grep -v '^\(Get\|Preparing\|Unpacking\|Selecting\|Setting up\|Processing\)' "$out" | tail -40
[ "$status" -eq 0 ] || fail "bash scripts/demo.sh ended with status $status"
grep -q "^== ce que l'afficheur simulé a reçu" "$out" || fail "the demo did not reach the display"
grep -qx 'OK' "$out" || fail "the display did not answer OK"
step "bash scripts/demo.sh: set up, built and sent the test prices on a stock root"
