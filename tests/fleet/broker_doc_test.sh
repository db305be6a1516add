#!/usr/bin/env bash
# docs/courtier-mqtt.md run as written: each of its ```sh blocks, in order, in
# a private folder that stands for the broker, the administrator's
# workstation, a station and head office, with a loopback broker. What only a
# real machine has is played here, and said so below: systemctl (start,
# reload, the agent's credential), scp (a copy), the passwords typed at the
# keyboard (pw-<account>), the ports (free loopback ones), the host names
# (localhost), the packages' examples (the source's own files). The broker must start at every step that restarts it, the
# push must reach the simulated display, and the desired message the
# document shows must be the one the push left on the broker.
#   broker_doc_test.sh SOURCE_DIR BUILD_BIN_DIR...
# BUILD_BIN_DIRs hold totem-fleet, totem-agent and totem-sim.
set -uo pipefail
# Mosquitto cannot listen on port 0 and say which it took: the ports are
# chosen free, and another program may take one before mosquitto binds it.
# The whole run is tried again then (exit 75 says so), up to three times.
if [ -z "${BROKER_DOC_ATTEMPT:-}" ]; then
    for attempt in 1 2 3; do
        BROKER_DOC_ATTEMPT=$attempt bash "$0" "$@"
        status=$?
        [ $status -eq 75 ] || exit $status
        echo "a port was taken meanwhile: again"
    done
    exit 1
fi
src=$1
shift
for d in "$@"; do PATH=$d:$PATH; done
PATH=$PATH:/usr/sbin
export PATH
doc=$src/docs/courtier-mqtt.md
fail() { echo "FAIL: $*"; exit 1; }
for tool in totem-fleet totem-agent totem-sim mosquitto mosquitto_passwd mosquitto_sub openssl; do
    command -v "$tool" >/dev/null || fail "$tool not found"
done

T=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    [ -f "$T/broker.pid" ] && kill "$(cat "$T/broker.pid")" 2>/dev/null
    [ -f "$T/agent.pid" ] && kill "$(cat "$T/agent.pid")" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
P1883=$(free_port) P8883=$(free_port) P8884=$(free_port)
me=$(id -un) group=$(id -gn)
mkdir -p "$T/etc/mosquitto/conf.d" "$T/etc/totem" "$T/home" "$T/var/lib/mosquitto" \
    "$T/run/credentials/totem-agent.service" "$T/state" "$T/config"
chmod 0700 "$T/run/credentials/totem-agent.service"

# What the packages leave: Debian's mosquitto.conf (our paths, and its user
# the one running the test), /etc/mosquitto/conf.d, and /etc/totem, which
# the agent's package makes.
cat >"$T/etc/mosquitto/mosquitto.conf" <<EOF
user $me
pid_file $T/broker.pid.mosquitto
persistence true
persistence_location $T/var/lib/mosquitto/
log_dest file $T/mosquitto.log
include_dir $T/etc/mosquitto/conf.d
EOF

# The document's words that name this machine, each one required: a
# substitution that no longer matches means the document changed under the
# test.
subst=(
    "/usr/share/doc/totem-prix-fleet/examples/mosquitto/|$src/docs/mosquitto/"
    "/usr/share/doc/totem-prix-agent/examples/|$src/res/systemd/"
    "/etc/mosquitto/|$T/etc/mosquitto/"
    "/etc/totem/|$T/etc/totem/"
    "/etc/systemd/system/|$T/etc/systemd/system/"
    "/run/credentials/|$T/run/credentials/"
    "root@courtier.exemple.fr:|"
    "root@st-0001.exemple.fr:|"
    "courtier.exemple.fr|localhost"
    "-o root -g mosquitto|-o $me -g $group"
    "-g mosquitto|-g $group"
    "root:mosquitto|$me:$group"
    "chgrp mosquitto|chgrp $group"
    "scp |cp "
    "1883|$P1883"
    "8883|$P8883"
    "8884|$P8884"
)
used=()
# One pass over FILE, longest words first, so that nothing replaced is
# replaced again (a new port holding "8883"...).
rewrite() {
    local file=$1 i
    for i in "${!subst[@]}"; do
        grep -qF -- "${subst[$i]%%|*}" "$file" && used[$i]=1
    done
    SUBST=$(printf '%s\n' "${subst[@]}") perl -0pi -e '
        BEGIN {
            %to = map { split /\|/, $_, 2 } grep { length } split /\n/, $ENV{SUBST};
            $re = join "|", map { quotemeta } sort { length $b <=> length $a } keys %to;
        }
        s/($re)/$to{$1}/g' "$file"
}

# The configuration files the document installs, as they land: our paths
# and ports, and every listener on loopback only. Each is rewritten once,
# until the document installs it again.
rewrite_installed() {
    local f sum
    for f in "$T"/etc/mosquitto/conf.d/*.conf; do
        [ -f "$f" ] || continue
        sum=$(sha1sum <"$f")
        [ "$sum" = "$(cat "$f.done" 2>/dev/null)" ] && continue
        rewrite "$f"
        sed -i -E "s/^listener ([0-9]+)\$/listener \\1 127.0.0.1/" "$f"
        sha1sum <"$f" >"$f.done"
    done
}

# What stands in for the machine's own services.
cat >"$T/prelude.sh" <<'EOF'
set -e
# The packages are there already (checked before the blocks run).
apt-get() { :; }
# A typed password: "pw-<account>", twice for mosquitto_passwd.
mosquitto_passwd() { local user=${*: -1}; printf 'pw-%s\npw-%s\n' "$user" "$user" | command mosquitto_passwd "$@" >/dev/null 2>&1; }
read() {
    local prompt="" var
    while [ $# -gt 1 ]; do case $1 in -rsp | -p) prompt=$2; shift 2 ;; *) shift ;; esac; done
    var=$1 prompt=${prompt#Mot de passe de }
    printf -v "$var" 'pw-%s' "${prompt%% :*}"
}
systemctl() { "$TEST_DIR/systemctl.sh" "$@"; }
EOF

cat >"$T/systemctl.sh" <<EOF
#!/usr/bin/env bash
# systemctl for the test: mosquitto and totem-agent as their units run them.
set -u
T=$T
case "\$*" in
    "restart mosquitto")
        [ -f \$T/broker.pid ] && kill \$(cat \$T/broker.pid) 2>/dev/null && sleep 0.3
        bash "$T/rewrite.sh"
        before=\$(cat \$T/mosquitto.log 2>/dev/null | grep -c ' running')
        mosquitto -c \$T/etc/mosquitto/mosquitto.conf >>\$T/mosquitto.err 2>&1 &
        echo \$! >\$T/broker.pid
        for _ in \$(seq 200); do
            kill -0 \$(cat \$T/broker.pid) 2>/dev/null || {
                grep -q "Address already in use" \$T/mosquitto.log \$T/mosquitto.err && exit 75
                echo "mosquitto did not start:"; tail -n 5 \$T/mosquitto.log \$T/mosquitto.err; exit 1; }
            [ "\$(cat \$T/mosquitto.log 2>/dev/null | grep -c ' running')" -gt "\$before" ] && exit 0
            sleep 0.1
        done
        echo "mosquitto did not say it runs"; exit 1 ;;
    "reload mosquitto") kill -HUP \$(cat \$T/broker.pid) ;;
    "daemon-reload") ;;
    "restart totem-agent")
        [ -f \$T/agent.pid ] && kill \$(cat \$T/agent.pid) 2>/dev/null && sleep 0.3
        # LoadCredential: a copy the service alone may read.
        for f in \$T/etc/systemd/system/totem-agent.service.d/*.conf; do
            sed -n 's/^LoadCredential=\([^:]*\):\(.*\)/\1 \2/p' "\$f" | while read -r name path; do
                install -m 0400 "\$path" \$T/run/credentials/totem-agent.service/"\$name"
            done
        done
        XDG_CONFIG_HOME=\$T/config totem-agent --config \$T/etc/totem/agent.toml \\
            --listen 127.0.0.1:0 --state-dir \$T/state >>\$T/agent.log 2>&1 &
        echo \$! >\$T/agent.pid
        # systemd's start returns once the agent runs; it has said where
        # its display stands a moment later.
        mosquitto_sub -h 127.0.0.1 -p $P1883 -u siege -P pw-siege \\
            -t 'totem/v1/st-0001/totem/reported' -C 1 -W 20 >/dev/null ||
            { echo "the agent did not report:"; cat \$T/agent.log; exit 1; } ;;
    *) echo "systemctl \$* is not played by this test"; exit 1 ;;
esac
EOF
chmod +x "$T/systemctl.sh"
{
    echo "T=$T"
    declare -p subst
    declare -f rewrite rewrite_installed
    echo "used=()"
    echo "rewrite_installed"
} >"$T/rewrite.sh"

# The station has settings already: the document adds its [mqtt] to them.
{ echo "# réglages de la station, gardés"; cat "$src/res/systemd/agent.toml"; } >"$T/etc/totem/agent.toml"

# The station's display, as com1 in its ports folder.
XDG_CONFIG_HOME=$T/config totem-sim --as com1 >"$T/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$T/config/totem/ports/com1" ] && break; sleep 0.05; done

. "$src/tests/doc_blocks.sh"
doc_blocks "$doc" "$T"
blocks=("$T"/block-*.sh)
[ ${#blocks[@]} -ge 8 ] || fail "only ${#blocks[@]} sh blocks in $doc"

for b in "${blocks[@]}"; do
    rewrite "$b"
    echo "== $(basename "$b")"
    (cd "$src" && HOME=$T/home TEST_DIR=$T bash -c "source $T/prelude.sh; source $b") >"$b.out" 2>&1
    status=$?
    [ $status -eq 75 ] && exit 75
    [ $status -eq 0 ] || { cat "$b" "$b.out"; fail "$(basename "$b") failed"; }
    cat "$b.out"
    rewrite_installed
done
for i in "${!subst[@]}"; do
    [ -n "${used[$i]:-}" ] || case ${subst[$i]%%|*} in
        -g\ mosquitto | 1883 | 8883 | 8884) ;;  # also in the installed files
        *) fail "the document no longer says: ${subst[$i]%%|*}" ;;
    esac
done

grep -q "^# réglages de la station, gardés" "$T/etc/totem/agent.toml" ||
    fail "the station's settings were overwritten"
[ "$(grep -c '^\[mqtt\]' "$T/etc/totem/agent.toml")" -eq 1 ] || fail "not one [mqtt] in agent.toml"
# The push reached the display...
grep -q "1,899" "$T/sim.log" || { cat "$T/sim.log" "$T/agent.log"; fail "the display got no prices"; }
# ...and left on the broker the message the document shows.
shown=$(awk '/^```json$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$doc" | head -1)
kept=$(mosquitto_sub -h 127.0.0.1 -p "$P1883" -u siege -P pw-siege \
    -t 'totem/v1/st-0001/totem/desired' -C 1 -W 5)
version=$(grep -o '"version":"[^"]*"' <<<"$kept" | cut -d'"' -f4)
[ -n "$version" ] || fail "no desired message kept: $kept"
[ "${shown/s000000000001-20261224T051512.123Z-3fa2c1d9/$version}" = "$kept" ] ||
    fail "the document shows $shown, the push left $kept"
echo "OK: the document runs as written"
