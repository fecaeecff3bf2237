#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang in BUILD_DIR (a build of the whole
# project with QUORVANE_FUZZ, so that they link the programs' libraries) and
# runs each for SECONDS on a scratch copy of its committed seed corpus.
# Fails when a target crashes, leaks or finds an input that breaks its
# property; the input is kept as BUILD_DIR/artifacts/<target>/crash-*.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS]      (build-fuzz, 20)
#   FUZZ_JOBS=4 ... runs that many fuzzing processes per target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-20}
jobs=${FUZZ_JOBS:-1}

targets=(fuzz_log_tally fuzz_report fuzz_answer fuzz_dos_path fuzz_quorvane_log)

if ! command -v clang++ > /dev/null; then
  echo "run_fuzzers: clang++ is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# A build directory configured from another source tree (the fuzz targets
# were once a project of their own) is configured afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  echo "run_fuzzers: $build was configured from another source; configuring it afresh" >&2
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORVANE_FUZZ=ON -DQUORVANE_ADVERT=OFF -DBUILD_TESTING=OFF -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >/dev/null
build=$(cd "$build" && pwd)  # the fuzzers run there: -jobs writes fuzz-N.log into the current directory

# The largest input tried per target: logs and headers long enough for lines
# past the 80-byte line buffer, answers past 40 characters, paths far past a
# slot's 40.
declare -A max_len=([fuzz_log_tally]=1024 [fuzz_report]=2048 [fuzz_answer]=512 [fuzz_dos_path]=256 [fuzz_quorvane_log]=1024)

parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")

status=0
for target in "${targets[@]}"; do
  seeds="$here/corpus/${target#fuzz_}"
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  log="$build/$target.log"
  echo "-- $target: ${seconds} s"
  if (cd "$build" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
       ${parallel[@]+"${parallel[@]}"} -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "$seeds" > "$log" 2>&1); then
    # One line of figures per fuzzing process: the runs of all of them.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n }')
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | sort -n | tail -1)
    cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    echo "   ${runs:-?} runs, coverage ${cov:-?} edges, corpus $(ls "$work" | wc -l) inputs, peak ${rss:-?} MB"
  else
    echo "$target FAILED; its output ends:" >&2
    tail -n 30 "$log" >&2
    status=1
  fi
done
exit "$status"
