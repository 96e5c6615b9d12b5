#!/usr/bin/env bash
# Side-by-side timings of the access service, on generated libraries:
#  1. `pendro-cli search` over 10,000 documents (4 KB texts) against the
#     floor of reading every text file whole (`cat Records/*.txt`);
#  2. one `pendro-cli mcp` process fed through a pipe with 10,000 pings and
#     1,000 tools/call of list_documents over a 1,000-document library, with
#     its peak memory for 10x fewer requests next to it (it must not grow
#     with the number of requests).
#
# Run from the repository root after a Release build with benchmarks:
#   bash scripts/build.sh && bash bench/access_bench.sh [build dir]
set -euo pipefail
build="${1:-build}"
cli="$build/src/cli/pendro-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

generate() {  # generate <documents> <folder>
  PENDRO_BENCH_DOCUMENTS="$1" PENDRO_BENCH_LIBRARY="$2" \
    "$build/bench/library_bench" --benchmark_filter=NONE >/dev/null 2>&1
}
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

mkdir -p "$work/access"
: >"$work/access/enabled"
export PENDRO_MCP_ACCESS_DIR="$work/access"

echo "== search_documents over 10,000 documents"
generate 10000 "$work/lib10k"
cat "$work"/lib10k/Records/*.txt >/dev/null  # warm the page cache
"$cli" --library "$work/lib10k" search Rechnung --limit 1 >/dev/null
runs=5
t0=$(now); for _ in $(seq $runs); do cat "$work"/lib10k/Records/*.txt >/dev/null; done; t1=$(now)
for _ in $(seq $runs); do "$cli" --library "$work/lib10k" search strom rechnung --limit 20 >/dev/null; done; t2=$(now)
floor=$(( ($t1 - $t0) / runs / 1000000 )); search=$(( ($t2 - $t1) / runs / 1000000 ))
echo "reading all texts (cat): ${floor} ms   pendro-cli search: ${search} ms   ratio: $(awk "BEGIN{printf \"%.2f\", $search/($floor>0?$floor:1)}")"

echo "== pendro-cli mcp through a pipe, 1,000-document library"
generate 1000 "$work/lib1k"
pings() { seq 1 "$1" | awk '{printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"ping\"}\n", $1}'; }
calls() {
  seq 1 "$1" | awk '{printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"list_documents\",\"arguments\":{\"limit\":50}}}\n", $1}'
}
pings 10000 >"$work/pings10k"; pings 1000 >"$work/pings1k"
calls 1000 >"$work/calls1k"; calls 100 >"$work/calls100"
measure() {  # measure <input> -> "<seconds> <peak KB>"
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" --library "$work/lib1k" mcp <"$1" >/dev/null
  cat "$work/time"
}
read -r s kb <<<"$(measure "$work/pings10k")"; read -r _ kb1 <<<"$(measure "$work/pings1k")"
echo "10,000 pings: ${s} s ($(awk "BEGIN{printf \"%d\", 10000/($s>0?$s:0.001)}") per second), peak ${kb} KB (1,000 pings: ${kb1} KB)"
read -r s kb <<<"$(measure "$work/calls1k")"; read -r _ kb1 <<<"$(measure "$work/calls100")"
echo "1,000 list_documents calls: ${s} s ($(awk "BEGIN{printf \"%.1f\", 1000/($s>0?$s:0.001)}") per second), peak ${kb} KB (100 calls: ${kb1} KB)"
