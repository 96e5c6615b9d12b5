#!/usr/bin/env bash
# Fuzzes one target for a while:
#
#   run.sh PROGRAM TARGET SECONDS WORK_DIR fresh|keep
#
# The run starts from the target's seed corpus (corpus/TARGET) and the
# inputs that once failed (regressions/TARGET), both beside this script;
# inputs that reach new code go to WORK_DIR/corpus (emptied first with
# "fresh"), never into the repository. The options in TARGET.options (one
# libFuzzer flag a line; a -dict= path is taken from beside this script)
# are passed on. Prints one line with the number of executions; on a
# failure, the end of the fuzzer's report and the failing input in hex
# (also kept in WORK_DIR), and ends with the fuzzer's status.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program=$1 target=$2 seconds=$3 work=$4 mode=$5

[ "$mode" = fresh ] && rm -rf "$work"
mkdir -p "$work/corpus"
inputs=("$work/corpus" "$here/corpus/$target")
[ -d "$here/regressions/$target" ] && inputs+=("$here/regressions/$target")

options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/")
if [ -f "$here/$target.options" ]; then
  while read -r option; do
    case "$option" in
      "" | "#"*) ;;
      -dict=*) options+=("-dict=$here/${option#-dict=}") ;;
      *) options+=("$option") ;;
    esac
  done < "$here/$target.options"
fi

log="$work/fuzz.log"
status=0
"$program" "${options[@]}" "${inputs[@]}" > "$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
corpus=$(find "$work/corpus" -type f | wc -l)
echo "$target: ${runs:-?} executions in ${seconds} s, ${corpus} new corpus inputs, status ${status}"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -f "$artifact" ] || continue
    echo "input $artifact:"
    od -A x -t x1z -v "$artifact" | head -n 64
  done
fi
exit "$status"
