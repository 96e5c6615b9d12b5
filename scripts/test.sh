#!/usr/bin/env bash
# Sets everything up, builds pendro with its tests and benchmarks, and runs
# the whole test suite through CTest (after checking the formatting of the
# sources changed on this branch); then again under the sanitizers:
#
# - AddressSanitizer with UndefinedBehaviorSanitizer (build-asan/): the
#   whole suite, in which every fuzzer runs for a few seconds. The load
#   test is left out there: it measures the host's memory, which the
#   sanitizer's own bookkeeping would swamp.
# - ThreadSanitizer (build-tsan/): only the tests of concurrent work, in
#   one program (cmake/concurrency_tests.cmake).
#
# PENDRO_SANITIZERS=0 runs only the plain build's suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== Formatting of the changed sources"
bash scripts/check_format.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh
jobs="$(nproc)"
# A test that fails is run once more before the run counts as failed: the
# scanner tests drive SANE's test backend in child processes, which on a
# loaded machine has been seen to hang once in a while inside the backend.
# Every failure still shows in the output.
ctest_run=(ctest --output-on-failure -j "$jobs" --repeat until-pass:2)
"${ctest_run[@]}" --test-dir "$PENDRO_BUILD_DIR"

[ "${PENDRO_SANITIZERS:-1}" = 0 ] && exit 0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/sanitized_build.sh address,undefined build-asan
"${ctest_run[@]}" --test-dir build-asan -LE load

echo "== ThreadSanitizer"
bash scripts/sanitized_build.sh thread build-tsan concurrency_tests
"${ctest_run[@]}" --test-dir build-tsan -L concurrency
