#!/usr/bin/env bash
# A 10-page feeder scan with SANE's test scanner (300 dpi, grey, the grid
# picture, 80 x 100 mm): `pendro scan --output` (blank check, one PDF,
# orientation and text recognition of every page, overlapped with the
# scan) against `scanimage --batch` writing the same pages as PNM files,
# once with pages delivered at once and once at a real feeder's pace. Median of
# PENDRO_BENCH_ROUNDS runs (default 3). Prints REPORT lines (bench/README.md).
#
# Run from the repository root after a Release build:
#   bash scripts/build.sh && bash bench/scan_bench.sh [build dir]
set -euo pipefail
build="${1:-build}"
pendro="$build/src/host/pendro"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rounds="${PENDRO_BENCH_ROUNDS:-3}"

command -v scanimage >/dev/null || { echo "scanimage fehlt (sane-utils)" >&2; exit 1; }
mkdir -p "$work/sane"
echo test >"$work/sane/dll.conf"
export SANE_CONFIG_DIR="$work/sane"

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }

# One figure: pendro scan against scanimage --batch, both with the test
# scanner's options `$2` (extra test.conf lines), median of `rounds`.
measure() {
  local label="$1" settings="$2" ours=() theirs=()
  printf 'number_of_devices 1\ntest-picture "Grid"\n%b' "$settings" >"$work/sane/test.conf"
  for ((i = 0; i < rounds; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t0=$(now)
    scanimage -d test --source "Automatic Document Feeder" --mode Gray --resolution 300 \
      --batch="$work/out/page%d.pnm" >/dev/null 2>&1
    t1=$(now)
    "$pendro" scan --device test --source adf --mode gray --resolution 300 \
      --output "$work/out/scan.pdf" >/dev/null
    t2=$(now)
    pages=$(ls "$work/out"/page*.pnm | wc -l)
    [ "$pages" -eq 10 ] || { echo "scanimage gab $pages Seiten" >&2; exit 1; }
    theirs+=($(((t1 - t0) / 1000000)))
    ours+=($(((t2 - t1) / 1000000)))
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  echo "REPORT 10-page feeder scan into one searchable PDF, $label (median of $rounds) | $(fmt "$a") ms | scanimage --batch of the same pages | $(fmt "$b") ms | ratio <= 1.2"
}

# The test scanner as it is: every page at once, so that all the time is
# recognition.
measure "pages delivered at once" ""
# The test scanner slowed to a real feeder's pace: 200 ms before each
# chunk of data (its longest delay), about 1.25 s a page at 300 dpi, or
# 48 pages a minute, as a fast office feeder.
measure "feeder at 48 pages a minute" "read-delay true\nread-delay-duration 200000\n"
