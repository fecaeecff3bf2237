#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the tests use (scripts/setup.sh --test), builds Quorvane and
# runs the whole test suite: first the headless build (QUORVANE_ADVERT=OFF,
# a quick step), then the normal build with warnings as errors, its install
# tree and its Debian package, then the optimised Release build with
# warnings as errors, then the same tests in an AddressSanitizer and
# UndefinedBehaviorSanitizer build, then each fuzz target briefly.
#
#   scripts/test.sh            everything
#   QUORVANE_FUZZ_SECONDS=60 scripts/test.sh   longer fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6  # the build machine is shared

echo "== headless build (QUORVANE_ADVERT=OFF): quorvane, quorvcfg, quorvane-paths and their tests"
# Disabled packages make any find_package() of them an error, so this
# configures only if the headless build looks for no SDL, PNG, GIF or zlib;
# the ROM font of console-data is not asked for either.
no_advert_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON)
cmake --no-warn-unused-cli -S . -B build-headless -DQUORVANE_ADVERT=OFF -DQUORVANE_WERROR=ON "${no_advert_packages[@]}" >/dev/null
if grep -q '^QUORVANE_ROM_FONT' build-headless/CMakeCache.txt; then
  echo "== the headless build asks for the ROM font" >&2
  exit 1
fi
cmake --build build-headless -j "$jobs"
ctest --test-dir build-headless --output-on-failure -j "$jobs"
bash scripts/check_install.sh build-headless
# Without tests, not even GoogleTest is looked for.
cmake --no-warn-unused-cli -S . -B build-headless-notests -DQUORVANE_ADVERT=OFF -DBUILD_TESTING=OFF -DQUORVANE_WERROR=ON \
  "${no_advert_packages[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build-headless-notests -j "$jobs"

echo "== build and test (warnings are errors)"
# The benchmarks are built too, so that they stay warning-free; none is run.
# (BUILD_TESTING given: scripts/demo.sh leaves it off in build/.)
cmake -S . -B build -DBUILD_TESTING=ON -DQUORVANE_WERROR=ON -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== the install tree and the Debian package"
bash scripts/check_install.sh build
bash scripts/check_deb.sh build

echo "== optimised Release build and its tests (warnings are errors)"
# CMake's Release flags (-O3 -DNDEBUG; the build above is RelWithDebInfo,
# -O2), where the compiler's deeper analysis finds warnings -O2 does not.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs"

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
