#!/usr/bin/env bash
# docs/siege.md run as written, as root in throw-away Debian 12 roots with
# the packages just built: each of its ```sh blocks in order, from the
# folder that holds the packages (its first block installs the fleet's
# alone). Then head office must run, under the user the package made, with
# the password its steps wrote handed over as its unit says, and its login
# page must answer over TLS under the name the steps gave it.
#   1. in a chroot, where systemctl is played as the unit would run it;
#   2. booted with systemd-nspawn, where systemctl is systemd's own:
#      `enable --now` leaves the service active, its page answers, `stop`
#      takes less than 5 s; then settings that cannot work and missing
#      secrets stop it, said in its journal, and systemd does not start it
#      again. Where nspawn cannot boot a root, this part says why and is
#      left.
# What only a real set-up has is played, in both: the typed passwords, the
# administrator's certificate authority (what docs/courtier-mqtt.md leaves
# in ~/totem-ca), scp (a copy), every address on loopback and a free port.
#   bash tests/office/install_doc_test.sh DEB...
set -euo pipefail
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
cd "$(dirname "$0")/../.."
src=$PWD
fail() { echo "office install: FAIL: $*"; exit 1; }
step() { echo "office install: $* (at $SECONDS s)"; }
[ ${#debs[@]} -gt 0 ] || fail "no packages given"
. scripts/stock-root.sh
. tests/doc_blocks.sh

work=$(mktemp -d)
nspawn_pid=
# What the chroot's walk started runs on when the walk fails or is
# interrupted: every process whose root is the chroot goes.
stop_chroot_processes() {
    $stock_root_sudo bash -c 'for p in /proc/[0-9]*; do
        case $(readlink "$p/root" 2>/dev/null) in "$1"*) kill -9 "${p#/proc/}" 2>/dev/null ;; esac
    done; true' stop "$work/chroot"
}
cleanup() {
    stop_chroot_processes
    if [ -n "$nspawn_pid" ]; then
        $stock_root_sudo kill "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 100); do [ -d "/proc/$nspawn_pid" ] || break; sleep 0.1; done
        $stock_root_sudo kill -9 "$nspawn_pid" 2>/dev/null || true
    fi
    stock_root_remove "$work/chroot"
    stock_root_remove "$work/booted"
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'fail "line $LINENO: $BASH_COMMAND"' ERR

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/walk"
doc_blocks docs/siege.md "$work/walk"
blocks=("$work"/walk/block-*.sh)
[ ${#blocks[@]} -ge 6 ] || fail "only ${#blocks[@]} sh blocks in docs/siege.md"
# The document's words for what this test plays, each one required: one
# that no longer matches means the document changed under the test.
subst=(
    "root@siege.exemple.fr:|"
    "scp |cp "
    '"0.0.0.0:8431"|"127.0.0.1:'$port'"'
)
for s in "${subst[@]}"; do
    grep -qF -- "${s%%|*}" "${blocks[@]}" || fail "the document no longer says: ${s%%|*}"
    for b in "${blocks[@]}"; do
        from=${s%%|*} to=${s#*|} perl -pi -e 's/\Q$ENV{from}\E/$ENV{to}/g' "$b"
    done
done

# Sourced before each block: the typed passwords and, in the chroot,
# systemctl.
cat >"$work/walk/prelude.sh" <<'EOF'
set -e
read() {
    local var
    while [ $# -gt 1 ]; do case $1 in -rsp | -p) shift 2 ;; *) shift ;; esac; done
    var=$1
    printf -v "$var" '%s' "mot-de-passe-$var-du-test"
}
totem-office() {
    case "$1 $2" in
        "user add" | "user passwd") printf 'mot-de-passe-de-claire\n' | command totem-office "$@" --password-fd 0 ;;
        *) command totem-office "$@" ;;
    esac
}
if [ ! -d /run/systemd/system ]; then systemctl() { bash /walk/systemctl.sh "$@"; }; fi
EOF

# systemctl in the chroot: the unit's user, state folder and credentials,
# as systemd would make them, then its program.
cat >"$work/walk/systemctl.sh" <<'EOF'
set -euo pipefail
unit=/lib/systemd/system/totem-office.service
case "$*" in
    daemon-reload) ;;
    "enable --now totem-office")
        creds=/run/credentials/totem-office.service
        install -d -m 0500 -o totem-office -g totem-office "$creds"
        for f in "$unit" /etc/systemd/system/totem-office.service.d/*.conf; do
            [ -f "$f" ] || continue
            sed -n 's/^LoadCredential=\([^:]*\):\(.*\)/\1 \2/p' "$f" | while read -r name path; do
                # systemd fails the start for a file it does not find.
                [ -f "$path" ] || { echo "$path: not found (status 243)"; exit 243; }
                install -m 0400 -o totem-office -g totem-office "$path" "$creds/$name"
            done
        done
        install -d -m 0700 -o totem-office -g totem-office /var/lib/totem-office
        exec=$(sed -n 's/^ExecStart=//p' "$unit")
        # Type=notify: started once it says it is ready.
        rm -rf /run/totem-office && install -d -o totem-office -g totem-office /run/totem-office
        setsid setpriv --reuid=totem-office --regid=totem-office --init-groups \
            $exec --ready-file /run/totem-office/ready >/run/office.log 2>&1 </dev/null &
        echo $! >/run/office.pid
        for _ in $(seq 200); do
            [ -s /run/totem-office/ready ] && exit 0
            kill -0 "$(cat /run/office.pid)" 2>/dev/null || break
            sleep 0.1
        done
        echo "totem-office did not start:"; cat /run/office.log; exit 1 ;;
    "is-active totem-office") kill -0 "$(cat /run/office.pid)" && echo active ;;
    *) echo "systemctl $* is not played by this test"; exit 1 ;;
esac
EOF

# The whole walk, as root in the root: each block in order, in its own
# shell, then the login page by the name the steps gave it, the user and
# the files as the document says.
cat >"$work/walk/walk.sh" <<EOF
set -euo pipefail
for b in /walk/block-*.sh; do
    echo "== \$(basename "\$b")"
    # A shell of its own: set -e holds there, as it would not in a list.
    bash -c 'cd /debs; source /walk/prelude.sh; source "\$1"' block "\$b" >/tmp/block.out 2>&1 ||
        { cat "\$b" /tmp/block.out; echo "\$b failed"; exit 1; }
done
curl -fsS --max-time 10 --cacert /root/totem-ca/ca.crt --resolve siege.exemple.fr:$port:127.0.0.1 \\
    https://siege.exemple.fr:$port/ | grep -q 'id="connexion-formulaire"' ||
    { echo "the login page does not answer on https://siege.exemple.fr:$port/"; exit 1; }
getent passwd totem-office >/dev/null || { echo "no user totem-office"; exit 1; }
[ "\$(stat -c %U:%a /etc/totem/office-users)" = totem-office:600 ] ||
    { echo "the users file is not the service's, 0600"; exit 1; }
[ "\$(stat -c %U:%a /etc/totem/office-mqtt.password)" = root:600 ] ||
    { echo "the password file is not root's, 0600"; exit 1; }
EOF

# A root with curl and openssl (the administrator's commands), the
# packages in /debs, the walk, and the administrator's authority in root's
# home.
prepare() {
    local root=$1 extra=$2
    stock_root_new "$root" || fail "no Debian 12 root"
    $stock_root_sudo mkdir -p "$root/debs" "$root/walk"
    $stock_root_sudo cp "${debs[@]}" "$root/debs/"
    $stock_root_sudo cp "$work"/walk/* "$root/walk/"
    in_stock_root "$root" '
        apt-get -q update >/tmp/apt.log 2>&1 &&
        apt-get -q install -y --no-install-recommends curl openssl '"$extra"' >>/tmp/apt.log 2>&1 ||
            { cat /tmp/apt.log; exit 1; }
        mkdir -p /root/totem-ca && cd /root/totem-ca
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
            -subj "/CN=autorite du test" -keyout ca.key -out ca.crt 2>/dev/null
    ' LANG=C.UTF-8 || fail "the root cannot be prepared"
}

# --- 1. In a chroot -----------------------------------------------------------
prepare "$work/chroot" ""
in_stock_root "$work/chroot" 'bash /walk/walk.sh' LANG=C.UTF-8 HOME=/root ||
    fail "the document's steps do not work in a chroot"
stop_chroot_processes
stock_root_remove "$work/chroot"
step "the document's steps run in a chroot, and head office's page answers"

# --- 2. Booted ----------------------------------------------------------------
command -v systemd-nspawn >/dev/null ||
    { step "SKIPPED the booted walk: no systemd-nspawn (package systemd-container)"; exit 0; }
root=$work/booted
prepare "$root" "systemd systemd-sysv dbus"
# Without a systemd of its own here (a container), nspawn neither registers
# the machine nor makes it a unit.
nspawn_host=()
[ -d /run/systemd/system ] || nspawn_host=(--register=no --keep-unit)
# No network: the packages' dependencies come from apt's cache, which the
# chroot's walk filled.
$stock_root_sudo systemd-nspawn -q -D "$root" -M "totem-walk-$$" "${nspawn_host[@]}" --private-network \
    --bind="$stock_root_cache/apt-archives:/var/cache/apt/archives" \
    --bind="$stock_root_cache/apt-lists:/var/lib/apt/lists" -b >"$work/nspawn.log" 2>&1 </dev/null &
nspawn_pid=$!
init=
for _ in $(seq 300); do
    # The container's systemd: nspawn's child (nspawn is sudo's, with sudo).
    parents=$nspawn_pid$(pgrep -P "$nspawn_pid" -x systemd-nspawn | sed 's/^/,/' || true)
    init=$(pgrep -P "$parents" -x systemd || true)
    [ -n "$init" ] && break
    [ -d "/proc/$nspawn_pid" ] || break
    sleep 0.1
done
in_booted() {
    $stock_root_sudo nsenter -t "$init" -a /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$1"
}
if [ -z "$init" ] ||
    ! in_booted 'timeout 60 systemctl is-system-running --wait >/dev/null || true; [ -d /run/systemd/system ]'; then
    step "SKIPPED the booted walk: systemd-nspawn cannot boot a root here: $(tail -3 "$work/nspawn.log" | tr '\n' ' ')"
    exit 0
fi
step "booted the root with systemd-nspawn"
in_booted 'bash /walk/walk.sh' || {
    in_booted 'journalctl -u totem-office --no-pager | tail -20' || true
    fail "the document's steps do not work under systemd"
}
in_booted 'systemctl is-active --quiet totem-office' || fail "totem-office is not active after the steps"
in_booted 'start=$(date +%s%N); systemctl stop totem-office; end=$(date +%s%N)
    echo "stopped in $(( (end - start) / 1000000 )) ms"; [ $(( end - start )) -lt 5000000000 ]' ||
    fail "systemctl stop totem-office took 5 s or more"
step "under systemd: active, its page answers, stopped within 5 s"

# Settings that cannot work stop it with the file and its step, and systemd
# does not start it again: a webhook whose secret has no LoadCredential (2),
# no credential at all (2), then the broker's password gone from /etc/totem
# (systemd's 243).
fails_once() {
    in_booted '! systemctl start totem-office 2>/dev/null
        state=$(systemctl show -p ActiveState --value totem-office)
        status=$(systemctl show -p ExecMainStatus --value totem-office)
        [ "$state $status" = "failed '"$1"'" ] || { echo "after a failed start: $state, status $status"; exit 1; }
        systemctl reset-failed totem-office'
}
in_booted "sed -i -e 's|^# webhook_url = |webhook_url = |' -e 's|^# webhook_secret_file = |webhook_secret_file = |' \
    /etc/totem/office.toml"
fails_once 2 || fail "settings that cannot work: not a failure systemd leaves"
in_booted 'journalctl -u totem-office --no-pager |
    grep -qF "webhook-secret : absent ; systemd l'"'"'y copie de /etc/totem/office-webhook.secret"' ||
    fail "the journal does not say which file is absent and what makes it"
in_booted "sed -i -e 's|^webhook_url = |# webhook_url = |' -e 's|^webhook_secret_file = |# webhook_secret_file = |' \
    /etc/totem/office.toml"
# A unit that hands it no credential at all: systemd hides the folder of
# credentials from it, and the password is absent, not refused.
in_booted "printf '[Service]\nLoadCredential=\n' >/etc/systemd/system/totem-office.service.d/zz-none.conf
    systemctl daemon-reload"
fails_once 2 || fail "no credential at all: not a failure systemd leaves"
in_booted 'journalctl -u totem-office --no-pager |
    grep -qF "mqtt-password : absent ; systemd l'"'"'y copie de /etc/totem/office-mqtt.password"' ||
    fail "without credentials, the journal does not say the password is absent and what makes it"
in_booted 'rm /etc/systemd/system/totem-office.service.d/zz-none.conf /etc/totem/office-mqtt.password
    systemctl daemon-reload'
fails_once 243 || fail "a credential file missing: not a failure systemd leaves"
step "under systemd: settings that cannot work or a missing secret stop it, not restarted"
