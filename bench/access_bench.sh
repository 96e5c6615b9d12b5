#!/usr/bin/env bash
# Side-by-side timings of the access service, on generated libraries:
#  1. `pendro-cli search` over 10,000 documents (4 KB texts) against the
#     floor of reading every text file whole (`cat Records/*.txt`);
#  2. one `pendro-cli mcp` process fed through a pipe with 10,000 pings and
#     1,000 tools/call of list_documents over a 1,000-document library, with
#     its peak memory for 10x fewer requests next to it (it must not grow
#     with the number of requests).
# Prints REPORT lines (bench/README.md).
#
# Run from the repository root after a Release build with benchmarks:
#   bash scripts/build.sh && bash bench/access_bench.sh [build dir]
# PENDRO_BENCH_LIBRARIES: a folder where the libraries are kept between
# runs (default: a temporary folder, removed at the end).
set -euo pipefail
build="${1:-build}"
cli="$build/src/cli/pendro-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
libraries="${PENDRO_BENCH_LIBRARIES:-$work}"

generate() {  # generate <documents>: the library's folder, generated when missing
  local folder="$libraries/lib$1"
  if [ ! -d "$folder/Records" ]; then
    PENDRO_BENCH_DOCUMENTS="$1" PENDRO_BENCH_LIBRARY="$folder" \
      "$build/bench/library_bench" --generate-only >/dev/null
  fi
  echo "$folder"
}
now() { date +%s%N; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }

mkdir -p "$work/access"
: >"$work/access/enabled"
export PENDRO_MCP_ACCESS_DIR="$work/access"

lib10k="$(generate 10000)"
find "$lib10k/Records" -name '*.txt' -exec cat {} + >/dev/null  # warm the page cache
"$cli" --library "$lib10k" search Rechnung --limit 1 >/dev/null
runs=5
t0=$(now)
for _ in $(seq $runs); do find "$lib10k/Records" -name '*.txt' -exec cat {} + >/dev/null; done
t1=$(now)
for _ in $(seq $runs); do "$cli" --library "$lib10k" search strom rechnung --limit 20 >/dev/null; done
t2=$(now)
echo "REPORT search strom rechnung, 10k documents | $(fmt $(((t2 - t1) / runs / 1000))e-3) ms" \
  "| cat of every text file | $(fmt $(((t1 - t0) / runs / 1000))e-3) ms | ratio <= 3"

lib1k="$(generate 1000)"
pings() { seq 1 "$1" | awk '{printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"ping\"}\n", $1}'; }
calls() {
  seq 1 "$1" | awk '{printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"list_documents\",\"arguments\":{\"limit\":50}}}\n", $1}'
}
pings 10000 >"$work/pings10k"
pings 1000 >"$work/pings1k"
calls 1000 >"$work/calls1k"
calls 100 >"$work/calls100"
measure() {  # measure <input> -> "<seconds> <peak KB>"
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" --library "$lib1k" mcp <"$1" >/dev/null
  cat "$work/time"
}
read -r s kb <<<"$(measure "$work/pings10k")"
read -r _ kb1 <<<"$(measure "$work/pings1k")"
echo "REPORT mcp: pings through a pipe | $(fmt "$(awk -v s="$s" 'BEGIN {print 10000 / (s > 0 ? s : 0.01)}')") /s | - | - | value >= 20000"
echo "REPORT mcp: peak memory for 10,000 pings | $(fmt "$(awk -v k="$kb" 'BEGIN {print k / 1024}')") MB | 1,000 pings | $(fmt "$(awk -v k="$kb1" 'BEGIN {print k / 1024}')") MB | ratio <= 1.1"
read -r s kb <<<"$(measure "$work/calls1k")"
read -r _ kb1 <<<"$(measure "$work/calls100")"
echo "REPORT mcp: list_documents calls over 1k documents | $(fmt "$(awk -v s="$s" 'BEGIN {print 1000 / (s > 0 ? s : 0.01)}')") /s | - | - | -"
echo "REPORT mcp: peak memory for 1,000 list_documents calls | $(fmt "$(awk -v k="$kb" 'BEGIN {print k / 1024}')") MB | 100 calls | $(fmt "$(awk -v k="$kb1" 'BEGIN {print k / 1024}')") MB | ratio <= 1.1"
