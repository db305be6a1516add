#!/usr/bin/env bash
# The Windows libraries tried for real: builds them (scripts/win-deps.sh,
# cached), cross-builds tests/windeps against them, checks the program is a
# 64-bit one on the system's DLLs only, and runs it under 64-bit Wine with a
# private Mosquitto broker on a free loopback port, over TLS with
# certificates made here.
#
#   bash scripts/test-win-deps.sh [BUILD]     (default: build-ci/win64-deps)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-ci/win64-deps}")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
wine64=/usr/lib/wine/wine64
[ -x $wine64 ] || { echo "test-win-deps: 64-bit Wine is missing (wine64; bash scripts/setup.sh test)" >&2; exit 1; }

run=$(mktemp -d)
broker=
cleanup() {
  [ -z "$broker" ] || kill "$broker" 2>/dev/null || true
  WINEPREFIX=$build/wineprefix wineserver -k 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

deps=$(bash scripts/win-deps.sh | tail -1)
# Built once: the second run finds the same folder.
again=$(bash scripts/win-deps.sh 2>"$run/again.log" | tail -1)
[ "$again" = "$deps" ] && grep -q '^win-deps: cached' "$run/again.log" ||
  { echo "test-win-deps: the second run of win-deps.sh did not reuse $deps"; exit 1; }
# Sources whose archive signature does not verify are never built: with a
# keyring of Debian's retired keys, the script stops and leaves no cache.
if TOTEM_CACHE=$run/cache TOTEM_DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-removed-keys.gpg \
  bash scripts/win-deps.sh >"$run/unsigned.log" 2>&1; then
  echo "test-win-deps: win-deps.sh built from sources it could not verify"; exit 1
fi
grep -q 'is not signed' "$run/unsigned.log" && [ -z "$(find "$run/cache" -mindepth 1 -type d)" ] ||
  { echo "test-win-deps: an unverified archive did not stop win-deps.sh cleanly:"; cat "$run/unsigned.log"; exit 1; }
echo "test-win-deps: the cache is reused, and an archive signed by no key of Debian's is refused"

# CMake keeps the libraries it found: a new cache folder needs a fresh start.
fresh=
[ "$(cat "$build/win64-deps" 2>/dev/null)" = "$deps" ] || fresh=--fresh
cmake $fresh -S tests/windeps -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-x86_64.cmake" \
  -DTOTEM_WIN64_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "$deps" >"$build/win64-deps"
cmake --build "$build" -j"$jobs"

exe=$build/totem_windeps_test.exe
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-x86-64' <<<"$headers" || { echo "test-win-deps: $exe is not 64-bit"; exit 1; }
for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z'); do
  case $dll in
    kernel32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | crypt32.dll | advapi32.dll | user32.dll | gdi32.dll | bcrypt.dll) ;;
    *) echo "test-win-deps: $exe needs $dll beside it"; exit 1 ;;
  esac
done
echo "test-win-deps: $exe is a 64-bit Windows program on the system's DLLs only"

# Two authorities: the broker's, and one that signed nothing of it.
cert() { openssl "$@" >>"$run/openssl.log" 2>&1; }
for ca in ca other-ca; do
  cert req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=totem $ca" -keyout "$run/$ca.key" -out "$run/$ca.crt"
done
cert req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout "$run/server.key" -out "$run/server.csr"
echo "subjectAltName=IP:127.0.0.1" >"$run/san.ext"
cert x509 -req -in "$run/server.csr" -CA "$run/ca.crt" -CAkey "$run/ca.key" -CAcreateserial \
  -days 2 -extfile "$run/san.ext" -out "$run/server.crt"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$run/mosquitto.conf" <<EOF
user $(id -un)
persistence false
log_dest file $run/mosquitto.log
listener $port 127.0.0.1
allow_anonymous true
cafile $run/ca.crt
certfile $run/server.crt
keyfile $run/server.key
tls_version tlsv1.2
EOF
mosquitto -c "$run/mosquitto.conf" 2>"$run/mosquitto.stderr" &
broker=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 $broker 2>/dev/null || { echo "test-win-deps: mosquitto stopped:"; cat "$run/mosquitto.stderr"; exit 1; }
  sleep 0.1
done

export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all WINELOADER=$wine64
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  $wine64 wineboot -i >/dev/null 2>&1
  wineserver -w
  echo "test-win-deps: 64-bit Wine prefix made in $(($(date +%s) - start)) s"
fi
# Wine's drive Z: is the Linux root.
windows_path() { echo "Z:${1//\//\\}"; }
TOTEM_TEST_CA=$(windows_path "$run/ca.crt")
TOTEM_TEST_OTHER_CA=$(windows_path "$run/other-ca.crt")
export TOTEM_TEST_MQTT_TLS_PORT=$port TOTEM_TEST_CA TOTEM_TEST_OTHER_CA
status=0
$wine64 "$exe" || status=$?
[ $status -eq 0 ] || { echo "test-win-deps: the broker's log:"; cat "$run/mosquitto.log"; }
exit $status
