#!/usr/bin/env bash
# Configures a sanitizer build with clang and builds the named targets:
#
#   bash scripts/sanitized_build.sh address,undefined|thread DIR [TARGET...]
#
# Without targets everything is built. The folder is configured once and
# reused by later builds; benchmarks are left out, and the thread build
# leaves out the fuzz targets too (they need the address build's libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=$1 build_dir=$2
shift 2

fuzzers=ON
[ "$sanitizers" = thread ] && fuzzers=OFF
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DPENDRO_SANITIZE="$sanitizers" \
    -DPENDRO_BUILD_BENCHMARKS=OFF -DPENDRO_BUILD_FUZZERS="$fuzzers" > /dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
