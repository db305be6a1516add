#!/usr/bin/env bash
# Installs what a task needs on Debian 12, and nothing more:
#   bash scripts/setup.sh [demo|agent|package|test|bench|screenshot]...   (default: test)
#   demo        build the programs and run the demo (compiler, CMake, Qt)
#   agent       the demo's, and the station agent's libraries (demo-agent.sh)
#   test        everything scripts/test.sh runs: the demo's, the test
#               libraries, the Windows cross build and Wine (this set alone
#               adds the i386 architecture), the package checks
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
  libsqlite3-dev libtomlplusplus-dev libcpp-httplib-dev nlohmann-json3-dev  # totem-agent
  curl                                 # the example request demo-agent.sh prints
)
package=(
  "${agent[@]}"
  libmosquitto-dev                     # totem-fleet and the agent's MQTT binding
  dpkg-dev file                        # cpack: dpkg-shlibdeps, dpkg-buildflags
)
test=(
  "${agent[@]}"
  libgtest-dev                         # the tests
  xvfb xauth                           # the Windows dialog's test, under Xvfb
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix  # totem.exe, cross-built
  wine wine32:i386                     # its tests, under Wine
  chromium chromium-driver python3-selenium  # the agent's web page, tested in a browser
  lintian dpkg-dev file man-db mandoc  # the Debian packages and the manual pages
  debootstrap                          # the packages' install test, in a throw-away root
  locales                              # the French locale, compiled by a test
  libmosquitto-dev                     # the MQTT side (totem-fleet, the agent's binding)
  mosquitto openssl                    # its tests' private broker, with TLS
  clang libclang-rt-14-dev             # the fuzz targets (libFuzzer)
  ccache                               # the test command's builds, kept between runs
)
bench=(
  cmake g++ make
  python3 python3-serial               # the benchmark's reference sender
  "${agent[@]}"                        # bench/agent.sh's agent
  nginx curl                           # and its peer and probe
  libmosquitto-dev mosquitto           # the fleet benchmark's agents and broker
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
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Wait for another apt run (a second setup, unattended upgrades) instead of failing.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y "${missing[@]}"
fi
