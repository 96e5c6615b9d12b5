#!/usr/bin/env bash
# Builds pendro in Release mode and runs every benchmark, one after another.
# A single one: bash scripts/bench.sh library_bench (or access_bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh
only="${1:-}"
for b in bench/*_bench.cc bench/*_bench.sh; do
  name="$(basename "$b")"
  name="${name%.cc}"
  if [ -n "$only" ] && [ "$only" != "$name" ]; then continue; fi
  echo "=== $name"
  case "$b" in
    *.sh) bash "$b" "$PENDRO_BUILD_DIR" ;;
    *) "$PENDRO_BUILD_DIR/bench/$name" ;;
  esac
done
