#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build-ci) and checks
# it: lintian reports no error, apt would install it, its binaries are
# stripped, and it ships no path that Debian's own `totem` package ships.
#   bash scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-ci}

rm -f "$build"/totem-prix_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/totem-prix_*_amd64.deb)
echo "test-package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -q '^E:' <<<"$report"; then echo "test-package: lintian reports errors"; exit 1; fi
echo "test-package: lintian reports no error"

# What apt would do with it here, without doing it.
apt-get -s install "$PWD/$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
echo "test-package: apt would install it"

dpkg-deb -x "$deb" "$work/root"
for f in "$work"/root/usr/bin/*; do
  if file "$f" | grep -q 'not stripped'; then echo "test-package: $f is not stripped"; exit 1; fi
done

# The agent's unit names the programs where the package puts them, and
# systemd finds nothing to say about it (its programs looked up in the
# unpacked package; --man=no: the manual is not installed here).
unit=$(find "$work/root" -name totem-agent.service | head -1)
if [ -n "$unit" ]; then
  if grep -n /usr/local "$unit"; then echo "test-package: the unit names /usr/local"; exit 1; fi
  for exe in $(sed -n 's/^Exec[A-Za-z]*=[-@+!:]*\([^ ]*\).*/\1/p' "$unit"); do
    [ -x "$work/root$exe" ] || { echo "test-package: the unit starts $exe, not in the package"; exit 1; }
  done
  sed "s|^\(Exec[A-Za-z]*=[-@+!:]*\)/|\1$work/root/|" "$unit" >"$work/totem-agent.service"
  verify=$(systemd-analyze --man=no verify "$work/totem-agent.service" 2>&1)
  if [ -n "$verify" ]; then echo "test-package: systemd-analyze verify:"; echo "$verify"; exit 1; fi
  echo "test-package: systemd-analyze verify finds nothing to say about the unit"
fi

# Files only: both packages may own /usr/share/... folders.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort; }
if (cd "$work" && apt-get download totem >/dev/null 2>&1); then
  clash=$(comm -12 <(files "$deb") <(files "$work"/totem_*.deb))
  if [ -n "$clash" ]; then echo "test-package: paths also in Debian's totem:"; echo "$clash"; exit 1; fi
  echo "test-package: no path in common with Debian's totem package"
else
  echo "test-package: SKIPPED the comparison with Debian's totem (apt-get download totem failed)"
fi
