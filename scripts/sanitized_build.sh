#!/usr/bin/env bash
# Configures a sanitizer build with clang and builds the named targets:
#
#   bash scripts/sanitized_build.sh address,undefined|thread DIR [TARGET...]
#
# Without targets everything is built. The folder is configured on every
# call, so that a changed option takes effect; benchmarks are left out, and
# the thread build leaves out the fuzz targets too (they need the address
# build's libFuzzer). PENDRO_CLANG names the compiler (default: the newest
# clang++ found, versioned names first).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=$1 build_dir=$2
shift 2

clang="${PENDRO_CLANG:-}"
if [ -z "$clang" ]; then
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14 clang++; do
    if command -v "$candidate" >/dev/null 2>&1; then clang=$candidate; break; fi
  done
fi
[ -n "$clang" ] || { echo "sanitized_build.sh: no clang++ found" >&2; exit 1; }

fuzzers=ON
[ "$sanitizers" = thread ] && fuzzers=OFF
source scripts/compiler_cache.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$(command -v "$clang")" -DPENDRO_SANITIZE="$sanitizers" \
  -DPENDRO_BUILD_BENCHMARKS=OFF -DPENDRO_BUILD_FUZZERS="$fuzzers" \
  "${compiler_cache[@]}" > /dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
