#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds totem with warnings as errors and runs
# every test: the Windows programs under Wine (the 32-bit dialog, the 64-bit
# station service and tools), the Debian packages, the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, the fuzz targets for a short while, and last
# the suite of the ci build, whose summary closes the output.
#
# What does not depend on each other runs side by side: the ci, asan and
# tsan builds, the fuzz targets and the demo on a stock Debian root start
# together; the Wine tests and the
# packages start once the ci build is there, each sanitizer's tests once its
# build is, and the ci suite once the ci build is. The asan chain is the
# longest (the whole suite, instrumented) and the ci suite times its reply
# windows: those two run at normal priority, every other stage below them,
# so neither waits for the processor. The ci suite's log is shown last.
# Each stage writes to build-logs/STAGE.log. A stage that fails does not stop
# the others: every stage whose inputs are there runs, one that needs a
# failed stage's output is marked as not run, and the run ends with one
# table (stage, result, time), the logs of the failed stages, and a non-zero
# status if any failed. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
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
# The README's main command on a fresh Debian 12 root, as a new user runs it.
stock_root() { bash scripts/test-stock-root.sh; }

# --- Running them side by side -----------------------------------------------
# Each stage is a background job in a process group of its own, so that an
# interrupted run can stop it whole.
set -m
declare -A pid started took result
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
# not_run NAME WHY: a stage that cannot run, for the table.
not_run() {
  order+=("$1")
  result[$1]="not run ($2)"
  echo "== $1: not run ($2)"
}
stop_all() {
  local name
  for name in "${!pid[@]}"; do kill -- -"${pid[$name]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT TERM
# What a stage's end lets start, or keeps from starting. The 64-bit Windows
# tests need the ci build (their driver) and the Windows libraries (built
# once, then cached).
declare -A done_
then_start() {
  local name=$1 ok=$2
  done_[$name]=$ok
  case $name in
    "ci build" | "win64 deps")
      if [ -n "${done_["ci build"]:-}" ] && [ -n "${done_["win64 deps"]:-}" ]; then
        if [ "${done_["ci build"]}" = 1 ] && [ "${done_["win64 deps"]}" = 1 ]; then
          start "Wine 64" 5 wine64
        else
          not_run "Wine 64" "its build failed"
        fi
      fi ;;&
    "ci build")
      if [ "$ok" = 1 ]; then
        start "ci tests" 0 ci_tests; start "Wine" 5 wine; start "package" 5 package
      else
        for next in "ci tests" Wine package; do not_run "$next" "ci build failed"; done
      fi ;;
    "asan build")
      if [ "$ok" = 1 ]; then start "asan tests" 0 sanitizer_tests asan
      else not_run "asan tests" "asan build failed"; fi ;;
    "tsan build")
      if [ "$ok" = 1 ]; then start "tsan tests" 5 sanitizer_tests tsan
      else not_run "tsan tests" "tsan build failed"; fi ;;
  esac
}

start "asan build" 0 sanitizer_build asan
start "ci build" 5 ci_build
start "tsan build" 5 sanitizer_build tsan
start "fuzz" 5 fuzz
start "win64 deps" 5 win64_deps
start "stock root" 5 stock_root
failed=()
while [ ${#pid[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${pid[@]}" || status=$?
  for name in "${!pid[@]}"; do [ "${pid[$name]}" = "$ended" ] && break; done
  unset "pid[$name]"
  took[$name]=$((SECONDS - started[$name]))
  if [ "$status" -ne 0 ]; then
    result[$name]="FAILED (status $status)"
    failed+=("$name")
    echo "== $name: FAILED (status $status) after ${took[$name]} s (at $SECONDS s)"
    then_start "$name" 0
  else
    result[$name]=passed
    echo "== $name: passed in ${took[$name]} s (at $SECONDS s)"
    then_start "$name" 1
  fi
done
set +m

echo "== every stage (the whole run: $SECONDS s)"
printf '   %-12s %-28s %s\n' stage result seconds
for name in "${order[@]}"; do
  printf '   %-12s %-28s %s\n' "$name" "${result[$name]}" "${took[$name]:--}"
done
[ ${#failed[@]} -eq 0 ] || echo "== failed: ${failed[*]}"
for name in "${failed[@]}"; do
  [ "$name" = "ci tests" ] && continue  # shown whole below
  echo "== the log of $name ($logs/$name.log), its last 200 lines:"
  tail -n 200 "$logs/$name.log"
done
# The ci suite's summary closes the output.
if [ -f "$logs/ci tests.log" ]; then
  echo "== the tests of the ci build ($logs/ci tests.log)"
  cat "$logs/ci tests.log"
fi

if [ ${#failed[@]} -gt 0 ]; then
  exit 1
fi
