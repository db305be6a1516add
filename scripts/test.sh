#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds totem with warnings as errors and runs
# every test: the Windows programs under Wine (the 32-bit dialog, the 64-bit
# station service and tools), the Debian packages, the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, the fuzz targets for a short while, and last
# the suite of the ci build, whose summary closes the output.
#
# What does not depend on each other runs side by side: the ci, asan and
# tsan builds and the fuzz targets start together; the Wine tests and the
# packages start once the ci build is there, each sanitizer's tests once its
# build is, and the ci suite once the ci build is. The asan chain is the
# longest (the whole suite, instrumented) and the ci suite times its reply
# windows: those two run at normal priority, every other stage below them,
# so neither waits for the processor. The ci suite's log is shown last.
# Each stage writes to build-logs/STAGE.log; a stage that fails stops the run
# and its log is shown. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
# bound each stage's jobs (all cores by default). ccache, when installed,
# keeps its objects in ${XDG_CACHE_HOME:-~/.cache}/totem/ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

bash scripts/setup.sh test

if command -v ccache >/dev/null; then
  export CCACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/totem/ccache
  # Paths under the tree are made relative and the build folder is left out
  # of the hash, so another clone of the tree hits the cache.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

# --- The stages ------------------------------------------------------------
ci_build() {
  cmake --preset ci
  cmake --build --preset ci
}

ci_tests() { ctest --preset ci -j"$test_jobs"; }

wine() { bash scripts/test-wine.sh build-ci; }
win64_deps() { bash scripts/win-deps.sh; }
wine64() { bash scripts/test-wine64.sh build-ci; }
package() { bash scripts/test-package.sh build-ci; }

sanitizer_build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}

# A sanitizer report aborts the process that made it. AddressSanitizer's,
# LeakSanitizer's and ThreadSanitizer's are written under
# build-*/sanitizer-reports instead of standard error, so one from a child
# whose exit status no test looks at still fails the run.
sanitizer_tests() {
  local reports=build-$1/sanitizer-reports status=0
  rm -rf "$reports"
  mkdir -p "$reports"
  ctest --preset "$1" -j"$test_jobs" || status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "test: sanitizer reports in $reports"
    return 1
  fi
  return "$status"
}

fuzz() { bash scripts/fuzz.sh; }

# --- Running them side by side -----------------------------------------------
# Each stage is a background job in a process group of its own, so that a
# failure elsewhere can stop it whole.
set -m
declare -A pid started took
order=()
# start NAME NICENESS FUNCTION [ARG...]
start() {
  local name=$1 niceness=$2
  shift 2
  echo "== $name: started (at $SECONDS s)"
  started[$name]=$SECONDS
  order+=("$name")
  (renice -n "$niceness" -p "$BASHPID" >/dev/null && "$@") >"$logs/$name.log" 2>&1 </dev/null &
  pid[$name]=$!
}
stop_all() {
  local name
  for name in "${!pid[@]}"; do kill -- -"${pid[$name]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT TERM
# What a stage's end lets start. The 64-bit Windows tests need the ci build
# (their driver) and the Windows libraries (built once, then cached).
declare -A done_
then_start() {
  done_[$1]=1
  case $1 in
    "ci build" | "win64 deps")
      if [ -n "${done_["ci build"]:-}" ] && [ -n "${done_["win64 deps"]:-}" ]; then
        start "Wine 64" 5 wine64
      fi ;;&
    "ci build") start "ci tests" 0 ci_tests; start "Wine" 5 wine; start "package" 5 package ;;
    "asan build") start "asan tests" 0 sanitizer_tests asan ;;
    "tsan build") start "tsan tests" 5 sanitizer_tests tsan ;;
  esac
}

start "asan build" 0 sanitizer_build asan
start "ci build" 5 ci_build
start "tsan build" 5 sanitizer_build tsan
start "fuzz" 5 fuzz
start "win64 deps" 5 win64_deps
# Each stage as it ends, whichever it is; the first failure ends the run,
# with that stage's log.
while [ ${#pid[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${pid[@]}" || status=$?
  for name in "${!pid[@]}"; do [ "${pid[$name]}" = "$ended" ] && break; done
  unset "pid[$name]"
  took[$name]=$((SECONDS - started[$name]))
  if [ "$status" -ne 0 ]; then
    echo "== $name: FAILED (status $status) after ${took[$name]} s; its log ($logs/$name.log):"
    cat "$logs/$name.log"
    stop_all
    exit "$status"
  fi
  echo "== $name: passed in ${took[$name]} s (at $SECONDS s)"
  then_start "$name"
done
set +m

echo "== the time of each stage, in seconds (the whole run: $SECONDS s)"
for name in "${order[@]}"; do printf '   %-12s %5d\n' "$name" "${took[$name]}"; done

echo "== the tests of the ci build ($logs/ci tests.log)"
cat "$logs/ci tests.log"
