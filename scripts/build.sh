#!/usr/bin/env bash
# Configures and builds pendro in Release mode into build/ (or $PENDRO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${PENDRO_BUILD_DIR:-build}"
source scripts/compiler_cache.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compiler_cache[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "$@"
