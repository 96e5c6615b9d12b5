#!/usr/bin/env bash
# Adding receipt photos with `pendro add` side by side with the `tesseract`
# command reading the same images one after another (`-l deu`, plain text),
# and pendro's peak memory for 10 and for 100 photos: adding holds only the
# inputs in work, so the peak must not grow with their number.
#
# The photos are the receipts of the receipt benchmark's set (bench/
# receipt_set.h: 300 dpi, till slips on scanner beds, faded, creased,
# turned) as JPEG files (bench/receipt_photos), every one different.
# Prints REPORT lines (bench/README.md).
#
# Run from the repository root after a Release build with benchmarks:
#   bash scripts/build.sh && bash bench/add_bench.sh [build dir]
# PENDRO_BENCH_ADD_PHOTOS: the larger number of photos (default 100).
set -euo pipefail
build="${1:-build}"
pendro="$build/src/host/pendro"
measure="$build/bench/measure_command"
many="${PENDRO_BENCH_ADD_PHOTOS:-100}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

photos() {  # photos <count>: a folder of that many receipt photos
  local folder="$work/photos$1"
  mkdir -p "$folder"
  "$build/bench/receipt_photos" "$folder" "$1"
  echo "$folder"
}
add() {  # add <folder> -> "<wall s> <peak KB> <cpu s>"
  rm -rf "$work/library" && mkdir -p "$work/library"
  "$measure" -- "$pendro" --library "$work/library" add --quiet --allow-duplicates "$1"
}
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.4g", kb / 1024}'; }

few_folder="$(photos 10)"
many_folder="$(photos "$many")"
tesseract_on() {  # tesseract_on <folder> -> "<wall s> <peak KB> <cpu s>"
  "$measure" -- bash -c 'for f in "$0"/*.jpg; do tesseract "$f" - -l deu >/dev/null 2>&1; done' "$1"
}
read -r few_s few_kb _ < <(add "$few_folder")
read -r few_tess_s _ _ < <(tesseract_on "$few_folder")
read -r many_s many_kb _ < <(add "$many_folder")
read -r tess_s _ _ < <(tesseract_on "$many_folder")

echo "REPORT pendro add peak memory, 10 receipt photos | $(mb "$few_kb") MB | - | - | value <= 200"
echo "REPORT pendro add peak memory, $many receipt photos | $(mb "$many_kb") MB" \
  "| the same for 10 photos | $(mb "$few_kb") MB | value <= 200"
echo "REPORT pendro add, 10 receipt photos | $(fmt "$few_s") s" \
  "| tesseract on the same images one after another | $(fmt "$few_tess_s") s | ratio <= 0.55"
echo "REPORT pendro add, $many receipt photos | $(fmt "$many_s") s" \
  "| tesseract on the same images one after another | $(fmt "$tess_s") s | ratio <= 0.55"
