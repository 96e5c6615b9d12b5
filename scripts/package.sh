#!/usr/bin/env bash
# Makes the Debian packages pendro and libpendro-dev from the Release build
# in build/ (or $PENDRO_BUILD_DIR), into <build>/packages/. Builds only what
# the packages ship (the programs and the library modules), with the
# hardening flags every Release build has.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${PENDRO_BUILD_DIR:-build}"
source scripts/compiler_cache.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compiler_cache[@]}" >/dev/null
(cd "$build_dir" && cpack -G DEB -B packages)
ls "$build_dir"/packages/*.deb
