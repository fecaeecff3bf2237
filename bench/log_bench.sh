#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The log tally's four figures, on a board's log warm in the page cache
# (bench/make_log FILE --lines 10000000: 10 million CR LF lines of about 54
# bytes, three in seven of them records), each a median of ROUNDS pairs
# taken in one run, the two programs of a pair in alternating order, after
# one pair of warm-up runs that is not counted:
#
#   1. quorvane's tally alone (its header picture missing, so it stops after
#      the summary line) against `wc -l` of the log, both pinned with
#      taskset to one processor;
#   2. the same on two processors;
#   3. the same on all the processors this script may use;
#   4. the whole run, its report written to a file and flushed to disk as the
#      program does, against `wc -l` of the log plus `dd conv=fsync` of the
#      same report, on all processors;
#
#   and, on the first of those processors, the parts of the tally's time
#      taken apart by reader_floor_bench: the kernel's copy alone, the fast
#      line loop alone over data in the cache, and the two together (the
#      reader's bytes taken in as it chooses, copied, and in place);
#
#   the first three and those parts again once the log has been dropped
#      from the page cache and read back from the disk;
#
#   5. a log whose first line is a hole of 2 GiB (what copytruncate leaves
#      when the board writes on without O_APPEND), a record after it: the
#      tally on all processors against the tally on one;
#
# and the peak memory (maximum resident set size, GNU time) of the tally and
# of the whole run. The load average is printed before and after: the
# figures are ratios within one run, but a busy machine still moves them.
#
#   bench/log_bench.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 7)
set -euo pipefail
build=${1:-build}
rounds=${2:-7}

here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target quorvane quorvcfg make_log reader_floor_bench >/dev/null
build=$(cd "$build" && pwd)  # quorvcfg runs in the scratch directories
work=$(mktemp -d /tmp/quorvane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The processors this script may use, one a line.
mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
                    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
all=$(IFS=,; echo "${cpus[*]}")
two="${cpus[0]},${cpus[1]:-${cpus[0]}}"

# configure DIR LOG HEADER REPORT: a copy of quorvane in DIR whose slots
# name those files, set by quorvcfg from its standard input.
configure() {
  mkdir -p "$1" && cp "$build/stats/quorvane" "$1/quorvane"
  (cd "$1" && printf '%s\n' "$2" "$3" "$4" | "$build/config/quorvcfg" > /dev/null) ||
    { echo "log_bench: quorvcfg could not set the paths in $1/quorvane" >&2; exit 1; }
}

log="$work/board.log"
expected=$("$build/bench/make_log" "$log" --lines 10000000)
printf '' > "$work/h.ans"
configure "$work/whole" "$log" "$work/h.ans" "$work/report.ans"
configure "$work/tally" "$log" "$work/none.ans" "$work/report.ans"
for run in whole tally; do
  got=$(cd "$work" && { "$run/quorvane" 0 0 || true; } | tr -d '\r' | head -1)
  [ "$got" = "$expected" ] || { echo "log_bench: quorvane ($run) printed '$got', expected '$expected'" >&2; exit 1; }
done
cat "$log" > /dev/null  # into the page cache

. "$here/timing.sh"  # measure, median, ratio

peak_tally=0 peak_whole=0
# pairs CPUS: the tally's ratio to wc -l over ROUNDS pairs, pinned to CPUS,
# and the medians of the times, into `result`. One pair first, not counted,
# runs both programs on those processors once, so that the first counted
# pair does not pay alone for what the runs before it left in the caches
# (the other processors' runs, a page cache still being filled).
pairs() {
  local ratios=() qs=() ws=() q qm w wm
  measure taskset -c "$1" wc -l "$log" > /dev/null
  (cd "$work" && measure taskset -c "$1" tally/quorvane 0 0) > /dev/null
  for r in $(seq "$rounds"); do
    if (( r % 2 )); then
      read -r w wm < <(measure taskset -c "$1" wc -l "$log")
      read -r q qm < <(cd "$work" && measure taskset -c "$1" tally/quorvane 0 0)
    else
      read -r q qm < <(cd "$work" && measure taskset -c "$1" tally/quorvane 0 0)
      read -r w wm < <(measure taskset -c "$1" wc -l "$log")
    fi
    ratios+=("$(ratio "$q" "$w")"); qs+=("$q"); ws+=("$w")
    (( qm > peak_tally )) && peak_tally=$qm
  done
  result="$(median "${ratios[@]}") $(median "${qs[@]}") $(median "${ws[@]}")"
}

# tally_figures: the pairs on one, two and all processors, and the parts
# of the time within one process on the first.
tally_figures() {
  local set rt q w n
  for set in "${cpus[0]}" "$two" "$all"; do
    pairs "$set"
    read -r rt q w <<< "$result"
    n=$(tr ',' '\n' <<< "$set" | sort -u | wc -l)
    printf '  %-44s %8s %8.3fs %8.3fs\n' "$n processor(s): $set" "$rt" "$q" "$w"
  done
  echo "  on processor ${cpus[0]}, within one process (medians of $rounds):" \
    "$(taskset -c "${cpus[0]}" "$build/bench/reader_floor_bench" "$log" "$rounds")"
}

echo "board log: $(( $(stat -c %s "$log") / 1000000 )) MB, $(wc -l < "$log") CR LF lines, $expected"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors may be used: $all"
printf '  %-44s %8s %9s %9s\n' "tally alone vs wc -l, pinned to" "ratio" "quorvane" "wc -l"
tally_figures

# The same log read back from the disk: dropped from the page cache and
# read again, so that the kernel holds it as a log it has read (in large
# pages where it can) rather than as one a program wrote a few KiB at a
# time, the state after a reboot or once other files have pushed it out.
sync "$log"
dd if="$log" iflag=nocache count=0 status=none
cat "$log" > /dev/null
echo "the log read back from the disk:"
tally_figures

# The whole run against wc -l plus dd conv=fsync of the report it writes,
# after one run of each, not counted, as above.
ratios=() qs=() bs=()
(cd "$work" && measure taskset -c "$all" whole/quorvane 0 0) > /dev/null
measure taskset -c "$all" dd if="$work/report.ans" of="$work/copy.ans" bs=1M conv=fsync status=none > /dev/null
for r in $(seq "$rounds"); do
  read -r q qm < <(cd "$work" && measure taskset -c "$all" whole/quorvane 0 0)
  (( qm > peak_whole )) && peak_whole=$qm
  rm -f "$work/copy.ans"
  read -r w _ < <(measure taskset -c "$all" wc -l "$log")
  read -r d _ < <(measure taskset -c "$all" dd if="$work/report.ans" of="$work/copy.ans" bs=1M conv=fsync status=none)
  b=$(awk -v a="$w" -v b="$d" 'BEGIN { printf "%.4f", a + b }')
  ratios+=("$(ratio "$q" "$b")"); qs+=("$q"); bs+=("$b")
done
printf '  %-44s %8s %8.3fs %8.3fs\n' "whole run vs wc -l + dd conv=fsync, $(nproc) proc." \
  "$(median "${ratios[@]}")" "$(median "${qs[@]}")" "$(median "${bs[@]}")"
echo "  report: $(( $(stat -c %s "$work/report.ans") / 1000000 )) MB"
# The hole: the tally on all processors against the tally on one, the
# median of ROUNDS pairs after one pair not counted (the first read of the
# hole fills the page cache).
hole="$work/hole.log"
truncate -s 2G "$hole"
printf '\r\n12/22/26 09:14:03 01 Downloaded QVSTAT15.ZIP (212,880 bytes)\r\n' >> "$hole"
configure "$work/hole" "$hole" "$work/none.ans" "$work/report.ans"
got=$(cd "$work" && { hole/quorvane 0 0 || true; } | tr -d '\r' | head -1)
[[ $got =~ ^DLS:\ 1\ ULS:\ 0\ POST:\ 0(\ [A-Z]+:\ 0)*$ ]] || { echo "log_bench: quorvane (hole) printed '$got'" >&2; exit 1; }
ratios=() qs=() os=()
(cd "$work" && measure taskset -c "${cpus[0]}" hole/quorvane 0 0) > /dev/null
for r in $(seq "$rounds"); do
  read -r q _ < <(cd "$work" && measure taskset -c "$all" hole/quorvane 0 0)
  read -r o _ < <(cd "$work" && measure taskset -c "${cpus[0]}" hole/quorvane 0 0)
  ratios+=("$(ratio "$q" "$o")"); qs+=("$q"); os+=("$o")
done
printf '  %-44s %8s %8.3fs %8.3fs\n' "2 GiB hole, $(nproc) proc. vs 1 (tally alone)" \
  "$(median "${ratios[@]}")" "$(median "${qs[@]}")" "$(median "${os[@]}")"
rm -f "$hole"

awk -v t="$peak_tally" -v w="$peak_whole" 'BEGIN { printf "  peak memory: tally %.1f MiB, whole run %.1f MiB\n", t / 1024, w / 1024 }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
