#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds totem with warnings as errors and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
# The Windows program under Wine needs the Linux build's simulator driver.
bash scripts/test-wine.sh
# Last, so that its summary closes the output.
ctest --preset ci -j"$(nproc)"
