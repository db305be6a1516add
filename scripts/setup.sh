#!/usr/bin/env bash
# Installs what a task needs on Debian 12, and nothing more:
#   bash scripts/setup.sh [demo|agent|package|test|bench|screenshot]...   (default: test)
#   demo        build the programs and run the demo (compiler, CMake, Qt)
#   agent       the demo's, and the station agent's libraries (demo-agent.sh)
#   test        everything scripts/test.sh runs: the demo's, the test
#               libraries, the Windows cross builds and Wine (this set alone
#               adds the i386 architecture), the package checks; and
#               scripts/test-win-deps.sh's
#   package     every part of the build and cpack's tools (the Debian packages)
#   bench       the benchmarks' reference sender
#   screenshot  the window on a virtual screen, photographed
# Safe to run again: it installs only what is missing.
set -euo pipefail

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

demo=(
  cmake g++ make                       # the core and the tools
  pkg-config libre2-dev libexpected-dev  # the price check (totem-send, totem-agent)
  qt6-base-dev fonts-dejavu-core       # the window (totem-panel)
)
agent=(
  "${demo[@]}"
  libsqlite3-dev libtomlplusplus-dev nlohmann-json3-dev  # totem-agent
  libboost-dev                         # its HTTP server and client (Beast, header-only)
  libsodium-dev                        # the journal's hash chain and signed checkpoints
  libexpat1-dev libzip-dev libssl-dev  # the declared prices: feed, fetch
  libcairo2-dev libfreetype-dev        # the inspection report (PDF; fonts-dejavu-core, above, inside it)
  curl                                 # the example request demo-agent.sh prints
)
package=(
  "${agent[@]}"
  libmosquitto-dev                     # totem-fleet and the agent's MQTT binding
  libsodium-dev                        # totem-office: Argon2id, HMAC
  dpkg-dev file                        # cpack: dpkg-shlibdeps, dpkg-buildflags
)
test=(
  "${agent[@]}"
  libgtest-dev                         # the tests
  libcpp-httplib-dev                   # the tests' HTTP client and server (the programs use http/)
  prometheus                           # promtool, which checks the agent's /metrics
  xvfb xauth                           # the Windows dialog's test, under Xvfb
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix  # totem.exe, cross-built
  wine wine32:i386                     # its tests, under Wine
  chromium chromium-driver chromium-l10n python3-selenium  # the agent's page, in a French browser
  npm                                  # axe-core, the pages' accessibility check (tests/web/axe.py)
  lintian dpkg-dev file man-db mandoc  # the Debian packages and the manual pages
  debootstrap                          # the packages' install test, in a throw-away root
  systemd-container procps             # and head office's setup there, booted (systemd-nspawn; pgrep finds its init)
  systemd                              # systemd-analyze, which checks the agent's unit
  poppler-utils                        # the report's PDF read back (pdftotext, pdfinfo)
  sqlite3                              # a journal altered by hand, as its check must see
  locales                              # the French locale, compiled by a test
  libmosquitto-dev                     # the MQTT side (totem-fleet, the agent's binding)
  mosquitto openssl                    # its tests' private broker, with TLS
  libsodium-dev                        # head office (totem-office): Argon2id, HMAC
  prometheus mandoc                    # its /metrics checked by promtool, its manual page by mandoc
  mosquitto-clients                    # the broker document's own checks, run by a test
  clang libclang-rt-14-dev             # the fuzz targets (libFuzzer)
  g++-mingw-w64-x86-64-posix wine64    # the 64-bit Windows programs and their tests
  nsis                                 # their setup (totem-setup-<version>.exe)
  dpkg-dev tcl unicode-data python3-six debian-archive-keyring  # their libraries, from Debian's sources
  autoconf automake libtool            # libsodium's build for Windows (its source has no configure)
  libboost-dev libexpected-dev nlohmann-json3-dev libtomlplusplus-dev  # and the header-only ones
  ccache                               # the test command's builds, kept between runs
)
bench=(
  cmake g++ make
  python3 python3-serial               # the benchmark's reference sender
  "${agent[@]}"                        # bench/agent.sh's agent
  nginx curl wrk                       # and its peer, its probe and the load
  libmosquitto-dev mosquitto openssl   # the fleet benchmark's agents and broker, with TLS
  libsodium-dev                        # the head-office board's benchmark (bench/office.sh)
)
screenshot=(
  "${demo[@]}"
  xvfb xauth xdotool imagemagick       # the window on a virtual screen, its picture
)

[ $# -gt 0 ] || set -- test
packages=()
for set in "$@"; do
  case $set in
    demo) packages+=("${demo[@]}") ;;
    agent) packages+=("${agent[@]}") ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    screenshot) packages+=("${screenshot[@]}") ;;
    *) echo "setup: unknown set '$set' (demo, agent, package, test, bench, screenshot)" >&2; exit 2 ;;
  esac
done

# wine32 is an i386 package; only the test set asks for one.
if printf '%s\n' "${packages[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  # Another Node.js's own npm will do: Debian's npm would replace that Node.js.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Wait for another apt run (a second setup, unattended upgrades) instead of failing.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y "${missing[@]}"
fi

# The pages' tests load axe-core's pinned release from the user's cache.
if printf '%s\n' "$@" | grep -qx test; then
  python3 "$(dirname "$0")/../tests/web/axe.py" install >/dev/null
fi
