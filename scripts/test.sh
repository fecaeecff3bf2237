#!/usr/bin/env bash
# Builds Quorvane and runs the whole test suite: the normal build with
# warnings as errors, then the same tests in an AddressSanitizer and
# UndefinedBehaviorSanitizer build, then each fuzz target briefly.
#
#   scripts/test.sh            everything
#   QUORVANE_FUZZ_SECONDS=60 scripts/test.sh   longer fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test (warnings are errors)"
# The benchmarks are built too, so that they stay warning-free; none is run.
cmake -S . -B build -DQUORVANE_WERROR=ON -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DQUORVANE_WERROR=ON -DQUORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== fuzzing, ${QUORVANE_FUZZ_SECONDS:-20} s per target"
if ! bash tests/fuzz/run_fuzzers.sh build-fuzz "${QUORVANE_FUZZ_SECONDS:-20}"; then
  echo "== fuzzing FAILED (or could not run): see above" >&2
  exit 1
fi
echo "== all tests passed"
