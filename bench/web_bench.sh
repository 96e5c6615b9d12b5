#!/usr/bin/env bash
# `pendro web` over a generated library of 50,000 documents: the server time
# (its Server-Timing header) of the library page, of a search as you type
# (one that most documents match and one that none does, which reads every
# text), of a document page and its first page picture, beside the one-shot
# `pendro-cli` commands that give the same lists; and the peak memory of the
# server after all of it. Prints REPORT lines (bench/README.md).
#
# Run from the repository root after a Release build with benchmarks:
#   bash scripts/build.sh && bash bench/web_bench.sh [build dir]
# PENDRO_BENCH_LIBRARIES: a folder where the libraries are kept between runs.
set -euo pipefail
build="${1:-build}"
pendro="$build/src/host/pendro"
cli="$build/src/cli/pendro-cli"
work="$(mktemp -d)"
web_pid=
cleanup() {
  if [ -n "$web_pid" ]; then kill "$web_pid" 2>/dev/null || true; wait "$web_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
libraries="${PENDRO_BENCH_LIBRARIES:-$work}"
count="${PENDRO_BENCH_WEB_DOCUMENTS:-50000}"
library="$libraries/lib$count"
if [ ! -d "$library/Records" ]; then
  PENDRO_BENCH_DOCUMENTS="$count" PENDRO_BENCH_LIBRARY="$library" \
    "$build/bench/library_bench" --generate-only >/dev/null
fi
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

mkdir -p "$work/access" "$work/run"
: >"$work/access/enabled"
export PENDRO_MCP_ACCESS_DIR="$work/access" XDG_RUNTIME_DIR="$work/run" HOME="$work"
/usr/bin/time -f "%M" -o "$work/peak" "$pendro" --library "$library" web >"$work/web.out" 2>"$work/web.err" &
web_pid=$!
for _ in $(seq 300); do grep -q '^Bibliothek: ' "$work/web.out" 2>/dev/null && break; sleep 0.1; done
url="$(head -n 1 "$work/web.out")"
base="${url%%/\?token=*}"
curl -s -o /dev/null -c "$work/jar" "$url"

# server <path>: the server's own time for one request, in ms.
server() {
  curl -s -o /dev/null -D - -b "$work/jar" "$base$1" | tr -d '\r' |
    awk -F'dur=' 'tolower($0) ~ /^server-timing:/ {print $2}'
}
# warm <path> <runs>: the median server time of `runs` requests after one.
warm() {
  server "$1" >/dev/null
  for _ in $(seq "$2"); do server "$1"; done | median
}
# command <runs> <args...>: the median wall time of a pendro-cli command, in ms.
command_ms() {
  local runs="$1"; shift
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N); "$cli" --library "$library" "$@" >/dev/null; t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))e-3
  done | median
}

first="$(server /)"
list="$(warm / 9)"
list_cli="$(command_ms 3 list --limit 51)"
echo "REPORT web: first library page after start, $count documents | $(fmt "$first") ms | - | - | -"
echo "REPORT web: library page, $count documents (server time) | $(fmt "$list") ms | pendro-cli list --limit 51 | $(fmt "$list_cli") ms | value <= 300"
hits="$(warm '/?q=strom&teil=liste' 9)"
hits_cli="$(command_ms 3 search strom --limit 51)"
echo "REPORT web: search as you type 'strom', $count documents (server time) | $(fmt "$hits") ms | pendro-cli search strom --limit 51 | $(fmt "$hits_cli") ms | value <= 150"
none="$(warm '/?q=xqzv&teil=liste' 3)"
none_cli="$(command_ms 3 search xqzv --limit 51)"
echo "REPORT web: search as you type without hits, $count documents (server time) | $(fmt "$none") ms | pendro-cli search xqzv --limit 51 | $(fmt "$none_cli") ms | value <= 150"
id="$(curl -s -b "$work/jar" "$base/" | grep -o '/d/[0-9A-F-]\{36\}' | head -n 1)"
doc="$(warm "$id" 9)"
pic="$(warm "$id/seite/1" 9)"
echo "REPORT web: document page with its first page picture (server time) | $(fmt "$(awk -v a="$doc" -v b="$pic" 'BEGIN {print a + b}')") ms | - | - | value <= 500"
# SIGTERM to pendro web itself (the child of `time`), which then reports.
kill "$(pgrep -P "$web_pid")"; wait "$web_pid" 2>/dev/null || true; web_pid=
echo "REPORT web: peak memory of pendro web, $count documents | $(fmt "$(awk -v k="$(tail -n 1 "$work/peak")" 'BEGIN {print k / 1024}')") MB | - | - | value <= 100"
