#!/usr/bin/env bash
# Adding text PDFs on one core and on all: `pendro add` of 1,000 PDFs with a
# text layer (the sample library's letters, invoices and receipts, repeated;
# every copy analysed with --allow-duplicates), once bound to one core
# (taskset) and once free, and the peak memory of each. Their pages' texts
# are read side by side; only drawing takes poppler's lock.
# Prints REPORT lines (bench/README.md).
#
#   bash scripts/build.sh && bash bench/add_text_bench.sh [build dir]
# PENDRO_BENCH_ADD_PDFS: the number of PDFs (default 1000).
set -euo pipefail
build="${1:-build}"
pendro="$build/src/host/pendro"
measure="$build/bench/measure_command"
count="${PENDRO_BENCH_ADD_PDFS:-1000}"
command -v taskset >/dev/null || { echo "missing taskset (util-linux)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mapfile -t pdfs < <(ls examples/library/Documents/*.pdf)
mkdir -p "$work/in"
for ((i = 0; i < count; i++)); do
  cp "${pdfs[i % ${#pdfs[@]}]}" "$(printf '%s/in/Brief %04d.pdf' "$work" "$i")"
done
cat "$work"/in/*.pdf >/dev/null  # warm the page cache

add() {  # add <cores> -> "<wall s> <peak KB> <cpu s>"
  rm -rf "$work/library" && mkdir -p "$work/library"
  taskset -c "$1" "$measure" -- "$pendro" --library "$work/library" add --quiet \
    --allow-duplicates "$work/in"
}
fmt() { awk -v v="$1" 'BEGIN {printf "%.4g", v}'; }
all="0-$(($(nproc) - 1))"
read -r one_s one_kb _ < <(add 0)
read -r all_s all_kb _ < <(add "$all")
one_rate="$(fmt "$(awk -v n="$count" -v s="$one_s" 'BEGIN {print n / s}')")"
all_rate="$(fmt "$(awk -v n="$count" -v s="$all_s" 'BEGIN {print n / s}')")"
echo "REPORT add $count text PDFs on $(nproc) cores | $all_rate PDFs/s | the same on one core | $one_rate PDFs/s | ratio >= 1.7"
echo "REPORT add $count text PDFs on $(nproc) cores: peak memory | $(fmt "$(awk -v k="$all_kb" 'BEGIN {print k / 1024}')") MB | on one core | $(fmt "$(awk -v k="$one_kb" 'BEGIN {print k / 1024}')") MB | value <= 64"
