#!/usr/bin/env bash
# Builds pendro in Release mode, runs every benchmark one after another and
# writes bench/REPORT.md, the table of every figure beside its reference,
# with the plots in bench/plots/ (bench/README.md).
# A single one: bash scripts/bench.sh library_bench (or access_bench.sh);
# then nothing is written.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh
only="${1:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The generated libraries are shared by the shell benchmarks of one run.
export PENDRO_BENCH_LIBRARIES="$work/libraries"
export PENDRO_BENCH_PLOTS="$work/plots"
mkdir -p "$PENDRO_BENCH_LIBRARIES" "$PENDRO_BENCH_PLOTS"
log="$work/log"
start=$(date +%s)
status=0
for b in bench/*_bench.cc bench/*_bench.sh; do
  name="$(basename "$b")"
  name="${name%.cc}"
  if [ -n "$only" ] && [ "$only" != "$name" ]; then continue; fi
  echo "=== $name" | tee -a "$log"
  case "$b" in
    *.sh) run=(bash "$b" "$PENDRO_BUILD_DIR") ;;
    *) run=("$PENDRO_BUILD_DIR/bench/$name") ;;
  esac
  # In the whole run the split benchmark, minutes a round, runs one round
  # (unless PENDRO_BENCH_ROUNDS says otherwise), to keep within the time.
  if [ -z "$only" ] && [ "$name" = split_bench ]; then
    run=(env PENDRO_BENCH_ROUNDS="${PENDRO_BENCH_ROUNDS:-1}" "${run[@]}")
  fi
  if ! "${run[@]}" 2>&1 | tee -a "$log"; then
    echo "FAILED $name" | tee -a "$log"
    status=1
  fi
done

if [ -z "$only" ]; then
  rm -rf bench/plots
  mkdir -p bench/plots
  cp "$PENDRO_BENCH_PLOTS"/*.png bench/plots/ 2>/dev/null || true
  bash scripts/bench_report.sh "$log" $(($(date +%s) - start)) plots >bench/REPORT.md
  echo "Written: bench/REPORT.md"
fi
exit $status
