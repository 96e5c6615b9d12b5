#!/usr/bin/env bash
# Large libraries: the commands and a running session over generated
# libraries of 1,000, 10,000 and 50,000 documents (library_bench's
# generator: records of about 1.5 KB, texts of about 4 KB), side by side in
# one run with the commands that read the same files:
#
#  - one-shot commands, each a new process over a warm page cache and with
#    the catalogue that the first run left in the cache folder: `list
#    --limit 20`, `search strom rechnung` (every document matches), `search
#    4711` (a rare word: a few documents match), `search zahnarzt` (no
#    document matches: the search index rules every text out), `deadlines` and
#    `get`, with their wall time (median of the runs) and peak memory; and
#    `list --limit 20` without a cache folder (every record read);
#  - the references: `cat` of every record file (find -exec cat, since a
#    glob of 50,000 names overflows the argument list), and `rg -i -l` of
#    the same words over the Records folder (every record and text file);
#  - one `pendro-cli mcp` process, and one `pendro serve` answering on its
#    socket, each answering rounds of list_documents, search_documents,
#    upcoming_deadlines and get_document: the first call and the later ones.
#
# Prints REPORT lines (bench/README.md) and, when PENDRO_BENCH_PLOTS names a
# folder, draws time and memory against library size there (gnuplot).
#
#   bash bench/large_library_bench.sh [build dir]
#
# PENDRO_BENCH_SIZES: the library sizes (default "1000 10000 50000 100000");
# PENDRO_BENCH_RUNS: runs of each command per size (default 3);
# PENDRO_BENCH_SESSION_ROUNDS: rounds of calls in a session (default 11);
# PENDRO_BENCH_LIBRARIES: a folder where the libraries are kept between
# runs (default: a temporary folder, removed at the end).
set -euo pipefail
build="${1:-build}"
cli="$build/src/cli/pendro-cli"
host="$build/src/host/pendro"
measure="$build/bench/measure_command"
timer="$build/bench/session_timer"
sizes="${PENDRO_BENCH_SIZES:-1000 10000 50000 100000}"
runs="${PENDRO_BENCH_RUNS:-3}"
rounds="${PENDRO_BENCH_SESSION_ROUNDS:-11}"
for tool in "$cli" "$host" "$measure" "$timer" "$build/bench/library_bench"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (bash scripts/build.sh)" >&2; exit 1; }
done
command -v rg >/dev/null || { echo "missing rg (ripgrep): bash scripts/setup.sh" >&2; exit 1; }

work="$(mktemp -d)"
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
libraries="${PENDRO_BENCH_LIBRARIES:-$work/libraries}"
mkdir -p "$libraries" "$work/access"
: >"$work/access/enabled"
export PENDRO_MCP_ACCESS_DIR="$work/access"
# The catalogues the commands keep between runs; a folder below /dev/null
# cannot be made, so that the commands given it read every record.
export XDG_CACHE_HOME="$work/cache"

library() {  # library <documents>: the folder, generated when missing
  local folder="$libraries/lib$1"
  if [ ! -d "$folder/Records" ]; then
    PENDRO_BENCH_DOCUMENTS="$1" PENDRO_BENCH_LIBRARY="$folder" \
      "$build/bench/library_bench" --generate-only >/dev/null
  fi
  echo "$folder"
}

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
maximum() { sort -g | tail -n 1; }
# The measured runs of one command: lines "<name> <size> <seconds> <KB>".
raw="$work/raw"
: >"$raw"

# The commands measured at each size, as "name|command words" (the library
# folder replaces LIB, the id of a document in its middle replaces ID);
# words before "--" are options of measure_command.
commands=(
  "list|$cli --library LIB list --limit 20"
  "list_uncached|env XDG_CACHE_HOME=/dev/null/none $cli --library LIB list --limit 20"
  "search|$cli --library LIB search strom rechnung"
  "search_rare|$cli --library LIB search 4711"
  "search_none|$cli --library LIB search zahnarzt"
  "deadlines|$cli --library LIB deadlines"
  "get|$cli --library LIB get ID"
  "cat|find LIB/Records -name *.json -exec cat {} +"
  "rg|rg -i -l strom LIB/Records"
  "rg_rare|rg -i -l 4711 LIB/Records"
  "rg_none|--status 1 -- rg -i -l zahnarzt LIB/Records"
)

middle_id() {  # middle_id <library>: the record id of the document in its middle
  local n="${1##*lib}"
  rg -l --fixed-strings "\"filename\":\"Rechnung Stadtwerke $((n / 2)).pdf\"" "$1/Records" |
    head -n 1 | xargs basename | sed 's/\.json$//'
}

for n in $sizes; do
  lib="$(library "$n")"
  id="$(middle_id "$lib")"
  find "$lib" -type f -exec cat {} + >/dev/null  # warm the page cache
  for round in $(seq 0 "$runs"); do              # round 0 warms up
    for entry in "${commands[@]}"; do
      name="${entry%%|*}"
      words="${entry#*|}"
      words="${words//LIB/$lib}"
      words="${words//ID/$id}"
      # shellcheck disable=SC2086 # the words are split on purpose, without globbing
      read -r -a argv <<<"$words"
      [[ "$words" == *" -- "* ]] || argv=(-- "${argv[@]}")
      result="$("$measure" "${argv[@]}")"
      [ "$round" -gt 0 ] && echo "$name $n $result" >>"$raw"
    done
  done
  # The size of the catalogue and search index the commands left, against
  # that of the texts.
  newest="$(ls -t "$XDG_CACHE_HOME/pendro" | grep -v '\.search$' | head -n 1)"
  echo "$n $(cat "$XDG_CACHE_HOME/pendro/$newest"* | wc -c)" \
    "$(find "$lib/Records" -name '*.txt' -printf '%s\n' | awk '{s += $1} END {print s}')" \
    >>"$work/cache_sizes"
done

# figure <name> <size> <time|kb>: the median time in ms, or the peak in MB.
figure() {
  if [ "$3" = time ]; then
    awk -v c="$1" -v n="$2" '$1 == c && $2 == n {print $3 * 1000}' "$raw" | median
  else
    awk -v c="$1" -v n="$2" '$1 == c && $2 == n {print $4 / 1024}' "$raw" | maximum
  fi
}
report() { echo "REPORT $1 | $2 | $3 | $4 | $5"; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }
label() { awk -v n="$1" 'BEGIN {printf "%dk", n / 1000}'; }

for n in $sizes; do
  k="$(label "$n")"
  [ "$n" -lt 10000 ] && continue  # the small library is only for the plots
  report "list --limit 20, $k documents: time" "$(fmt "$(figure list "$n" time)") ms" \
    "cat of every record file" "$(fmt "$(figure cat "$n" time)") ms" "ratio <= 0.2"
  report "list --limit 20, $k documents: time, at most 150 ms" \
    "$(fmt "$(figure list "$n" time)") ms" "-" "-" "value <= 150"
  report "list --limit 20 without cache, $k documents: time" \
    "$(fmt "$(figure list_uncached "$n" time)") ms" \
    "cat of every record file" "$(fmt "$(figure cat "$n" time)") ms" "-"
  report "search strom rechnung, $k documents: time" "$(fmt "$(figure search "$n" time)") ms" \
    "rg -i -l strom Records" "$(fmt "$(figure rg "$n" time)") ms" "ratio <= 1"
  report "search 4711 (a rare word), $k documents: time" \
    "$(fmt "$(figure search_rare "$n" time)") ms" \
    "rg -i -l 4711 Records" "$(fmt "$(figure rg_rare "$n" time)") ms" "ratio <= 1"
  report "search zahnarzt (no hit), $k documents: time" \
    "$(fmt "$(figure search_none "$n" time)") ms" \
    "rg -i -l zahnarzt Records" "$(fmt "$(figure rg_none "$n" time)") ms" "ratio <= 0.2"
  report "deadlines, $k documents: time" "$(fmt "$(figure deadlines "$n" time)") ms" \
    "cat of every record file" "$(fmt "$(figure cat "$n" time)") ms" "ratio <= 0.2"
  report "get, $k documents: time" "$(fmt "$(figure get "$n" time)") ms" \
    "cat of every record file" "$(fmt "$(figure cat "$n" time)") ms" "ratio <= 0.2"
  read -r _ cache_bytes text_bytes < <(awk -v n="$n" '$1 == n' "$work/cache_sizes")
  report "catalogue cache with search index, $k documents: size" "$(fmt "$((cache_bytes / 1024))") KB" \
    "the texts" "$(fmt "$((text_bytes / 1024))") KB" "ratio <= 0.4"
  for c in list list_uncached search search_rare search_none deadlines get; do
    ref=cat
    case "$c" in search) ref=rg ;; search_rare) ref=rg_rare ;; search_none) ref=rg_none ;; esac
    report "$c, $k documents: peak memory" "$(fmt "$(figure "$c" "$n" kb)") MB" \
      "$ref" "$(fmt "$(figure "$ref" "$n" kb)") MB" "value <= 64"
  done
done

# Growth from the middle to the largest size, against the growth of the
# library itself: linear cost gives a ratio of 1.
set -- $sizes
if [ $# -ge 2 ]; then
  small="${*: -2:1}" large="${*: -1}"
  growth="$(awk -v a="$small" -v b="$large" 'BEGIN {print b / a}')"
  for c in list search search_none cat rg; do
    t="$(awk -v a="$(figure "$c" "$small" time)" -v b="$(figure "$c" "$large" time)" \
      'BEGIN {print b / a}')"
    goal="ratio <= 1"
    case "$c" in cat | rg) goal="-" ;; esac
    report "$c: time at $(label "$large") / time at $(label "$small")" "$(fmt "$t") x" \
      "library size $(label "$large") / $(label "$small")" "$(fmt "$growth") x" "$goal"
  done
fi

# The sessions: one pendro-cli mcp process, and pendro serve on its socket.
session_tools() {  # the tools and their arguments for session_timer, into the array `tools`
  tools=(list_documents '{"limit":20}' search_documents '{"query":"strom rechnung"}'
    upcoming_deadlines '{}' get_document "{\"id\":\"$1\"}")
}
session_report() {  # session_report <server> <k> <session_timer output>
  while read -r tool first med slowest; do
    report "$1, $2 documents: $tool, first call" "$(fmt "$first") ms" "-" "-" "value <= 150"
    report "$1, $2 documents: $tool, slowest of $((rounds - 1)) later calls" \
      "$(fmt "$slowest") ms" "first call" "$(fmt "$first") ms" "value <= 5"
    report "$1, $2 documents: $tool, median of later calls" "$(fmt "$med") ms" \
      "first call" "$(fmt "$first") ms" "-"
  done <<<"$3"
}
mkdir -p "$work/host"
: >"$work/host/enabled"
for n in $sizes; do
  [ "$n" -lt 10000 ] && continue
  lib="$(library "$n")"
  id="$(middle_id "$lib")"
  session_tools "$id"
  out="$("$timer" --rounds "$rounds" "${tools[@]}" -- "$cli" --library "$lib" mcp)"
  session_report "pendro-cli mcp" "$(label "$n")" "$out"

  PENDRO_MCP_ACCESS_DIR="$work/host" "$host" --library "$lib" serve </dev/null >"$work/host.out" 2>&1 &
  host_pid=$!
  for _ in $(seq 100); do grep -q Bereit "$work/host.out" && break; sleep 0.1; done
  out="$("$timer" --rounds "$rounds" --socket "$work/host/mcp.sock" "${tools[@]}")"
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
  session_report "pendro serve" "$(label "$n")" "$out"
done

# Plots: time and memory against library size, log-log.
if [ -n "${PENDRO_BENCH_PLOTS:-}" ] && command -v gnuplot >/dev/null; then
  mkdir -p "$PENDRO_BENCH_PLOTS"
  data="$work/plot.dat"
  for n in $sizes; do
    line="$n"
    for c in list search search_none cat rg rg_none list_uncached; do
      line="$line $(figure "$c" "$n" time)"
    done
    for c in list search search_none cat rg rg_none list_uncached; do
      line="$line $(figure "$c" "$n" kb)"
    done
    echo "$line"
  done >"$data"
  plot() {  # plot <file> <title> <y label> <first column>
    gnuplot <<EOF
set terminal pngcairo size 900,560 font ",11"
set output "$PENDRO_BENCH_PLOTS/$1"
set title "$2"
set xlabel "documents in the library"
set ylabel "$3"
set logscale xy
set key top left
set grid
plot "$data" using 1:$4 with linespoints lw 2 lc rgb "#1f77b4" title "pendro-cli list --limit 20", \
     "" using 1:$(($4 + 1)) with linespoints lw 2 lc rgb "#d62728" title "pendro-cli search strom rechnung", \
     "" using 1:$(($4 + 2)) with linespoints lw 2 lc rgb "#9467bd" title "pendro-cli search zahnarzt (no hit)", \
     "" using 1:$(($4 + 3)) with linespoints lw 2 dt 2 lc rgb "#2ca02c" title "cat of every record file", \
     "" using 1:$(($4 + 4)) with linespoints lw 2 dt 2 lc rgb "#ff7f0e" title "rg -i -l strom Records", \
     "" using 1:$(($4 + 5)) with linespoints lw 2 dt 2 lc rgb "#8c564b" title "rg -i -l zahnarzt Records", \
     "" using 1:$(($4 + 6)) with linespoints lw 2 dt 3 lc rgb "#17becf" title "pendro-cli list --limit 20, no cache"
EOF
  }
  plot large_library_time.png "Time of one command (median, warm page cache)" "milliseconds" 2
  plot large_library_memory.png "Peak memory of one command" "MB" 9
fi
