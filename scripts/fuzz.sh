#!/usr/bin/env bash
# Fuzzes longer than the test suite does:
#
#   bash scripts/fuzz.sh [TARGET] [SECONDS]
#
# TARGET is one of the programs in fuzz/ without "_fuzz" (json_reader,
# mcp_line, pdf_reader, ...); without it, or with "all", every target runs,
# two at a time. SECONDS is per target (default 120). Builds the fuzzers
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (or
# $PENDRO_ASAN_DIR) first. Inputs that reach new code are kept in
# build-asan/fuzz/long/TARGET/corpus between runs; a failing input is kept
# there too, and its report is printed. A new regression input belongs in
# fuzz/regressions/TARGET/ (and its fix beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-all}"
seconds="${2:-120}"
build_dir="${PENDRO_ASAN_DIR:-build-asan}"

targets=()
for source in fuzz/*_fuzz.cc; do
  name="$(basename "$source" _fuzz.cc)"
  if [ "$target" = all ] || [ "$target" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "Unbekanntes Fuzz-Ziel: $target" >&2
  exit 2
fi

bash scripts/sanitized_build.sh address,undefined "$build_dir" "${targets[@]/%/_fuzz}"

# Two at a time; each pair's reports are printed when both are done.
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for name in "${pair[@]}"; do
    mkdir -p "$build_dir/fuzz/long/$name"
    bash fuzz/run.sh "$build_dir/fuzz/$name""_fuzz" "$name" "$seconds" "$build_dir/fuzz/long/$name" keep \
      > "$build_dir/fuzz/long/$name.report" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  for name in "${pair[@]}"; do cat "$build_dir/fuzz/long/$name.report"; done
done
exit "$failed"
