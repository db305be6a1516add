# A throw-away stock Debian 12 root, for the checks that must see what a new
# user's machine sees (sourced by test-package.sh and test-stock-root.sh):
#   stock_root_new DIR      a fresh copy of the root in DIR
#   in_stock_root DIR CMD   CMD run by bash in that root, as root, with an
#                           empty environment but PATH and what follows it as
#                           NAME=VALUE words; its /proc and /dev are mounted
#                           for it and unmounted after it
#   stock_root_remove DIR   whatever is still mounted there unmounted, what
#                           apt fetched there kept for the next root, DIR gone
# The root is bootstrapped once (debootstrap, minbase) and kept, with apt's
# lists and downloads, in ${XDG_CACHE_HOME:-$HOME/.cache}/totem/; each copy
# has Debian's own /etc/hosts (localhost on 127.0.0.1 and ::1) and no LANG.
# Each root has its own copy of apt's lists and downloads, so that two roots
# at once never wait on each other's apt lock.
# Needs root (or sudo) and debootstrap.

stock_root_cache=${XDG_CACHE_HOME:-$HOME/.cache}/totem
stock_root_sudo=
[ "$(id -u)" -eq 0 ] || stock_root_sudo=sudo

# The mirror this machine's apt uses.
stock_root_mirror() {
  local mirror
  mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources \
             2>/dev/null | head -1)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(http[^ ]*\) bookworm .*/\1/p' /etc/apt/sources.list \
                                 2>/dev/null | head -1)
  echo "${mirror:-http://deb.debian.org/debian}"
}

# The cached root as a tar file, made under a lock: two stages may ask at once.
stock_root_base() {
  local base=$stock_root_cache/bookworm-root.tar boot
  mkdir -p "$stock_root_cache/apt-archives/partial" "$stock_root_cache/apt-lists/partial"
  (
    flock 9
    if [ ! -f "$base" ]; then
      boot=$(mktemp -d "$stock_root_cache/boot.XXXXXX")
      echo "stock root: bootstrapping Debian 12 from $(stock_root_mirror) (once: kept in $base)" >&2
      $stock_root_sudo debootstrap --variant=minbase --include=man-db bookworm "$boot" \
        "$(stock_root_mirror)" >"$boot.log" 2>&1 ||
        { tail -30 "$boot.log" >&2; $stock_root_sudo rm -rf "$boot" "$boot.log"; exit 1; }
      $stock_root_sudo tar -C "$boot" -cf "$base.part" . && mv "$base.part" "$base"
      $stock_root_sudo rm -rf "$boot" "$boot.log"
    fi
  ) 9>"$stock_root_cache/bookworm-root.lock" || { echo "stock root: debootstrap failed" >&2; return 1; }
  echo "$base"
}

stock_root_new() {
  local root=$1 base
  base=$(stock_root_base) || return 1
  mkdir -p "$root"
  $stock_root_sudo tar -C "$root" -xf "$base"
  # The tar's "." is debootstrap's target, a mktemp folder (0700): a root's
  # / must let its users through, or no service's user loads a library.
  $stock_root_sudo chmod 0755 "$root"
  $stock_root_sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
  (
    flock -s 9
    # The files only, never apt's lock files: a lock shared by a hard link
    # is the same lock. Hard links where the cache and the root share a
    # filesystem.
    local f
    for f in "$stock_root_cache"/apt-archives/*.deb; do
      [ -e "$f" ] || continue
      $stock_root_sudo ln "$f" "$root/var/cache/apt/archives/" 2>/dev/null ||
        $stock_root_sudo cp "$f" "$root/var/cache/apt/archives/"
    done
    $stock_root_sudo find "$stock_root_cache/apt-lists" -maxdepth 1 -type f ! -name lock \
      -exec cp {} "$root/var/lib/apt/lists/" \;
  ) 9>"$stock_root_cache/apt-cache.lock"
  # Debian's hosts file, as a new installation writes it: a name that
  # resolves to ::1 before 127.0.0.1 is what users' machines have.
  printf '%s\n' '127.0.0.1	localhost' '::1		localhost ip6-localhost ip6-loopback' \
    'ff02::1		ip6-allnodes' 'ff02::2		ip6-allrouters' |
    $stock_root_sudo tee "$root/etc/hosts" >/dev/null
}

# The mounts go in a mount namespace of their own, so that they vanish with
# it. In a chroot, / is no mount point and its propagation cannot be made
# private: the mounts may then show outside, so they are unmounted after the
# command whatever happened, and stock_root_remove unmounts what an
# interrupted run left.
stock_root_mounts='
root=$1
mount --make-rprivate / 2>/dev/null || true
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
shift 2
status=0
chroot "$root" "$@" || status=$?
umount -R -l "$root/dev" "$root/proc" 2>/dev/null || true
exit $status
'

in_stock_root() {
  local root=$1 command=$2
  shift 2
  local propagation=private
  # unshare makes / private itself, which a chroot's / refuses.
  $stock_root_sudo unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
  $stock_root_sudo unshare --mount --propagation "$propagation" \
    bash -euo pipefail -c "$stock_root_mounts" stock-root "$root" "$stock_root_cache" \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@" \
    bash -euo pipefail -c "$command"
}

stock_root_remove() {
  local root=$1 mounts
  [ -d "$root" ] || return 0
  # Deepest first.
  mounts=$(findmnt -rno TARGET 2>/dev/null | grep -F "$root/" | sort -r || true)
  for m in $mounts; do $stock_root_sudo umount -l "$m" 2>/dev/null || true; done
  # What apt fetched there, for the next root.
  if [ -d "$root/var/cache/apt/archives" ]; then
    (
      flock 9
      $stock_root_sudo find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' \
        -exec cp -n {} "$stock_root_cache/apt-archives/" \;
      $stock_root_sudo find "$root/var/lib/apt/lists" -maxdepth 1 -type f ! -name lock \
        -exec cp -u {} "$stock_root_cache/apt-lists/" \;
    ) 9>"$stock_root_cache/apt-cache.lock"
  fi
  # Never into another filesystem: a mount left behind is not ours to empty.
  $stock_root_sudo rm -rf --one-file-system "$root"
}
