#!/usr/bin/env bash
# Adding receipt photos with `pendro add` side by side with the `tesseract`
# command reading the same images one after another (`-l deu`, plain text),
# and pendro's peak memory for 10 and for 100 photos: adding holds only the
# inputs in work, so the peak must not grow with their number.
#
# The photos are the image-only sample scans (a receipt and the pages of a
# scanned stack) drawn at 200 ppi as grey JPEGs, repeated to the number
# wanted; every copy is analysed (--allow-duplicates).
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

mkdir -p "$work/pages"
pdftoppm -r 200 -gray -jpeg examples/scanned-receipt.pdf "$work/pages/receipt"
pdftoppm -r 200 -gray -jpeg examples/scanned-stack.pdf "$work/pages/stack"
mapfile -t pages < <(ls "$work/pages"/*.jpg)

photos() {  # photos <count>: a folder of that many photos
  local folder="$work/photos$1" i
  mkdir -p "$folder"
  for ((i = 0; i < $1; i++)); do
    cp "${pages[i % ${#pages[@]}]}" "$(printf '%s/Beleg %03d.jpg' "$folder" "$i")"
  done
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
read -r _ few_kb _ < <(add "$few_folder")
read -r many_s many_kb _ < <(add "$many_folder")
read -r tess_s _ _ < <("$measure" -- bash -c \
  'for f in "$0"/*.jpg; do tesseract "$f" - -l deu >/dev/null 2>&1; done' "$many_folder")

echo "REPORT pendro add peak memory, 10 receipt photos | $(mb "$few_kb") MB | - | - | value <= 200"
echo "REPORT pendro add peak memory, $many receipt photos | $(mb "$many_kb") MB" \
  "| the same for 10 photos | $(mb "$few_kb") MB | value <= 200"
echo "REPORT pendro add, $many receipt photos | $(fmt "$many_s") s" \
  "| tesseract on the same images one after another | $(fmt "$tess_s") s | ratio <= 0.55"
