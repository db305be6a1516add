#!/usr/bin/env bash
# Builds the Debian packages from a build folder (default build-ci, whose
# build flags are the packages' own) and checks them as a Debian
# administrator would:
#   1. the four packages, each with what it should hold (Qt for the panel alone);
#   2. lintian reports no error and no hardening tag;
#   3. no path in common with Debian's own totem package;
#   4. they really install into a throw-away Debian 12 root, their programs
#      and manual pages work there, and they go again without a trace (but
#      head office's user, which stays as Debian's do);
#   5. head office's setup, docs/siege.md, runs as written with the fleet's
#      package alone (tests/office/install_doc_test.sh), booted under
#      systemd too where systemd-nspawn can boot a root.
# The root is made once with debootstrap and kept, with apt's lists and
# downloads, in ${XDG_CACHE_HOME:-$HOME/.cache}/totem/, so a later run does
# not bootstrap again; each run installs into a fresh copy of it.
#   bash scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-ci}
packages=(totem-prix totem-prix-panel totem-prix-agent totem-prix-fleet)
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
fail() { echo "test-package: $*"; exit 1; }
step() { echo "test-package: $* (at $SECONDS s)"; }

. scripts/stock-root.sh
work=$(mktemp -d)
trap 'stock_root_remove "$work/root"; rm -rf --one-file-system "$work"' EXIT

# --- 1. The packages ---------------------------------------------------------
rm -f "$build"/totem-prix*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$build"/"${p}"_*_amd64.deb 2>/dev/null) || fail "no package $p"
  debs+=("$PWD/$deb")
done
[ "$(ls "$build"/totem-prix*.deb | wc -l)" -eq ${#packages[@]} ] || fail "packages beyond ${packages[*]}"
step "built ${packages[*]}"

for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$work/$name"
  for f in "$work/$name"/usr/bin/*; do
    file "$f" | grep -q 'not stripped' && fail "$f is not stripped"
  done
  [ -f "$work/$name/usr/share/doc/$name/copyright" ] || fail "$name has no copyright file"
  depends=$(dpkg-deb -f "$deb" Depends)
  case $name:$depends in
    totem-prix-panel:*libqt6widgets6*) ;;
    totem-prix-panel:*) fail "the panel does not depend on Qt: $depends" ;;
    *:*libqt6*) fail "$name depends on Qt: $depends" ;;
  esac
done
for tool in totem-send totem-sim; do [ -x "$work/totem-prix/usr/bin/$tool" ] || fail "no $tool"; done
for tool in totem-agent totem-journal; do
  [ -x "$work/totem-prix-agent/usr/bin/$tool" ] || fail "no $tool in the agent's package"
done
[ -x "$work/totem-prix-fleet/usr/bin/totem-fleet" ] || fail "no totem-fleet"
[ -x "$work/totem-prix-fleet/usr/bin/totem-office" ] || fail "no totem-office in the fleet's package"
# Either package may come alone: both make the settings' folder.
for p in totem-prix-agent totem-prix-fleet; do
  [ -d "$work/$p/etc/totem" ] || fail "the package $p does not make /etc/totem"
done

# The units, as installed: each starts the program its package installs.
for pair in totem-prix-agent/totem-agent.service totem-prix-fleet/totem-office.service; do
  package=${pair%/*} name=${pair#*/}
  unit=$work/$package/usr/lib/systemd/system/$name
  [ -f "$unit" ] || fail "no $name"
  if grep -n /usr/local "$unit"; then fail "$name names /usr/local"; fi
  for exe in $(sed -n 's/^Exec[A-Za-z]*=[-@+!:]*\([^ ]*\).*/\1/p' "$unit"); do
    [ -x "$work/$package$exe" ] || fail "$name starts $exe, not in the package"
  done
  # systemd finds nothing to say about it (its programs looked up in the
  # unpacked package; --man=no: the manual is not installed here).
  sed "s|^\(Exec[A-Za-z]*=[-@+!:]*\)/|\1$work/$package/|" "$unit" >"$work/$name"
  verify=$(systemd-analyze --man=no verify "$work/$name" 2>&1) || true
  [ -z "$verify" ] || fail "systemd-analyze verify $name: $verify"
done
step "systemd-analyze verify finds nothing to say about the units"

# --- 2. lintian ---------------------------------------------------------------
report=$(lintian --info --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)
grep -E '^[EW]:' <<<"$report" || true
grep -q '^E:' <<<"$report" && fail "lintian reports errors"
grep -q 'hardening-' <<<"$report" && { grep 'hardening-' <<<"$report"; fail "not built hardened"; }
step "lintian reports no error and no hardening tag"

# --- 3. Debian's totem --------------------------------------------------------
# Files only: both may own /usr/share/... folders.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort; }
if (cd "$work" && apt-get download totem >/dev/null 2>&1); then
  ours=$(for deb in "${debs[@]}"; do files "$deb"; done | sort)
  clash=$(comm -12 <(echo "$ours") <(files "$work"/totem_*.deb))
  [ -z "$clash" ] || fail "paths also in Debian's totem: $clash"
  step "no path in common with Debian's totem package"
else
  step "SKIPPED the comparison with Debian's totem (apt-get download totem failed)"
fi

# --- 4. A real install, in a throw-away root -----------------------------------
root=$work/root
stock_root_new "$root" || fail "no Debian 12 root"
$SUDO mkdir -p "$root/debs"
$SUDO cp "${debs[@]}" "$root/debs/"
in_root() { in_stock_root "$root" "$1" LANG=C.UTF-8; }

step "installing ${packages[*]} into a fresh copy of the root"
in_root '
  apt-get -q update >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
  apt-get -q install -y --no-install-recommends /debs/*.deb >>/tmp/apt.log 2>&1 ||
    { cat /tmp/apt.log; exit 1; }
  dpkg --audit
' || fail "the packages do not install"

step "their programs and pages, installed"
version=$(sed -n 's/^project(totem VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
in_root '
  # As an ordinary user, as the services and the people run them: the root
  # must let them load their libraries.
  version() {
    local as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    "${as[@]}" "$@" --version | grep -qx "$1 '"$version"'" ||
      { echo "$1 --version: $("${as[@]}" "$@" --version 2>&1)"; exit 1; }
  }
  version totem-send
  version totem-sim
  version totem-agent
  version totem-journal
  version totem-fleet
  version totem-office
  QT_QPA_PLATFORM=offscreen version totem-panel
  pages=(/usr/share/man/man1/totem-*.1.gz)
  [ ${#pages[@]} -eq 7 ] || { echo "manual pages: ${pages[*]}"; exit 1; }
  for page in "${pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    [ "$(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)" -gt 20 ] || { echo "$page is empty"; exit 1; }
  done
  man -w totem-send >/dev/null
  # An installed page shows only pictures installed beside it.
  for doc in /usr/share/doc/totem-prix*/*.md; do
    for picture in $(sed -n "s/.*!\[[^]]*\](\([^) :]*\)).*/\1/p" "$doc"); do
      [ -f "$(dirname "$doc")/$picture" ] || { echo "$doc shows $picture, not installed"; exit 1; }
    done
  done
  [ -d /etc/totem ] || { echo "no /etc/totem"; exit 1; }
  getent passwd totem-office >/dev/null || { echo "no user totem-office"; exit 1; }
  # Nothing enabled by the packages themselves.
  ! ls /etc/systemd/system/*.wants/totem-* 2>/dev/null
' || fail "the installed packages do not work"

step "removing them"
in_root '
  apt-get -q purge -y '"${packages[*]}"' >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
  dpkg --audit
  left=$(dpkg -l "totem-prix*" 2>/dev/null | awk "/^[a-z][a-z] /{print \$1, \$2}" | grep -v "^un " || true)
  [ -z "$left" ] || { echo "still known to dpkg: $left"; exit 1; }
  for f in /usr/bin/totem-* /usr/share/man/man1/totem-* /usr/share/doc/totem-prix* \
           /usr/lib/systemd/system/totem-* /usr/lib/sysusers.d/totem-* /etc/totem; do
    [ ! -e "$f" ] || { echo "left behind: $f"; exit 1; }
  done
  # The user of head office stays, as Debian leaves the users its packages
  # made: files it owns may outlive the package.
  getent passwd totem-office >/dev/null || { echo "the user totem-office went"; exit 1; }
' || fail "the packages do not go cleanly"
stock_root_remove "$root"
step "installed, run and removed cleanly in a Debian 12 root"

# --- 5. Head office, set up as its document says --------------------------------
bash tests/office/install_doc_test.sh "$build"/totem-prix-fleet_*_amd64.deb
