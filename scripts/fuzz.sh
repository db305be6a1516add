#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz, and runs them side by side,
# each for a bounded time, from its seeds in tests/fuzz/corpus/<target>/. A crash, a sanitizer
# report or a property that does not hold fails the run and shows the input.
#   bash scripts/fuzz.sh [seconds per target, 20 by default]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
case $seconds in '' | *[!0-9]*) echo "usage : scripts/fuzz.sh [secondes]" >&2; exit 2 ;; esac
build=build-fuzz
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

mkdir -p "$build"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTOTEM_FUZZ=ON -DBUILD_TESTING=OFF -DTOTEM_GUI=OFF -DTOTEM_AGENT=OFF -DTOTEM_FLEET=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target totem_fuzz_targets -j"$jobs"

# The targets run side by side: each is one process for a fixed time.
names=()
declare -A runs
for source in tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  work=$build/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=tests/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  echo "== fuzz: $name, ${seconds} s"
  # New inputs go to the work folder; the committed seeds are only read.
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" $seeds >"$work/log" 2>&1 &
  runs[$name]=$!
  names+=("$name")
done

failed=()
for name in "${names[@]}"; do
  work=$build/fuzz-work/$name
  if ! wait "${runs[$name]}"; then
    echo "fuzz: $name:"
    tail -n 60 "$work/log"
    for input in "$work"/artifacts/*; do
      [ -f "$input" ] || continue
      echo "fuzz: $name fails on $input:"
      od -A d -t x1 -v "$input" | head -n 40
    done
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units' "$work/log" | sed "s/^/  $name: /" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target held for ${seconds} s"
