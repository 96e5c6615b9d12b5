#!/usr/bin/env bash
# Sets everything up, builds pendro with its tests and benchmarks, and runs
# the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh
ctest --test-dir "$PENDRO_BUILD_DIR" --output-on-failure -j "$(nproc)"
