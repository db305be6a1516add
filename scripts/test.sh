#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds totem with warnings as errors and runs
# every test: the Windows program under Wine, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, the fuzz targets for a short while, and last the suite of
# the ci build, whose summary closes the output. CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL bound the jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
step() { echo "== $* (at $SECONDS s)"; }

bash scripts/setup.sh test
step "the ci build"
cmake --preset ci
cmake --build --preset ci -j"$jobs"
step "the Windows program under Wine"
bash scripts/test-wine.sh build-ci
step "the Debian package"
bash scripts/test-package.sh build-ci

# A sanitizer report aborts the process that made it. AddressSanitizer's,
# LeakSanitizer's and ThreadSanitizer's are written under
# build-*/sanitizer-reports instead of standard error, so one from a child
# whose exit status no test looks at still fails the run.
for sanitizer in asan tsan; do
  step "the tests under the $sanitizer preset"
  cmake --preset $sanitizer >/dev/null
  cmake --build --preset $sanitizer -j"$jobs"
  reports=build-$sanitizer/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  ctest --preset $sanitizer -j"$test_jobs" || status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "test: sanitizer reports in $reports"
    exit 1
  fi
  [ "${status:-0}" -eq 0 ] || exit "$status"
done

step "the fuzz targets"
bash scripts/fuzz.sh

step "the tests of the ci build"
ctest --preset ci -j"$test_jobs"
