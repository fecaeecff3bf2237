#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# quorvane-log's speed against `wc -l` of the same source: a Synchronet
# daily log of 10 million CR LF lines (bench/make_synchronet_log), warm in
# the page cache, converted with -o to a log file; the median of ROUNDS
# pairs, the two programs of a pair in alternating order, after one pair
# not counted. Also the peak memory (GNU time's maximum resident set), and
# quorvane's counts of the converted log against the source's.
#
#   bench/quorvane_log_bench.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 7)
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j4 --target quorvane-log quorvane quorvcfg make_synchronet_log >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/quorvane-log-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

src="$work/122526.log" out="$work/activity.log"
expected=$("$build/bench/make_synchronet_log" "$src" --lines 10000000)
cat "$src" > /dev/null

. "$(dirname "$0")/timing.sh"  # measure, median, ratio

# pairs A B: the median ratio of command A's time to command B's (B a
# shell command line, so that it may be two) over ROUNDS pairs, the medians
# of both times and A's peak memory, into `result`.
pairs() {
  local -n a=$1
  local b=$2 ratios=() qs=() ws=() peak=0 q m w r
  measure "${a[@]}" > /dev/null
  measure sh -c "$b" > /dev/null
  for r in $(seq "$rounds"); do
    if (( r % 2 )); then
      read -r w _ < <(measure sh -c "$b")
      read -r q m < <(measure "${a[@]}")
    else
      read -r q m < <(measure "${a[@]}")
      read -r w _ < <(measure sh -c "$b")
    fi
    ratios+=("$(ratio "$q" "$w")"); qs+=("$q"); ws+=("$w")
    if (( m > peak )); then peak=$m; fi
  done
  result="$(median "${ratios[@]}") $(median "${qs[@]}") $(median "${ws[@]}") $peak"
}

# 1. the conversion alone, its log thrown away, against wc -l;
# 2. the whole run, -o replacing a log file and flushing it to disk as it
#    does, against wc -l plus dd conv=fsync of a log of the same size.
to_null=("$build/boardlog/quorvane-log" synchronet "$src")
to_file=("$build/boardlog/quorvane-log" synchronet "$src" -o "$out")
"${to_file[@]}"
cp "$out" "$work/same-size.log"
pairs to_null "wc -l '$src' > /dev/null"
read -r r1 q1 w1 m1 <<< "$result"
pairs to_file "wc -l '$src' > /dev/null && dd if='$work/same-size.log' of='$work/copy.log' bs=1M conv=fsync status=none"
read -r r2 q2 w2 m2 <<< "$result"

# The converted log counted by a configured quorvane.
mkdir "$work/board" && cp "$build/stats/quorvane" "$work/board/quorvane"
printf '' > "$work/h.ans"
(cd "$work/board" && printf '%s\n' ../activity.log ../h.ans ../r.ans | "$build/config/quorvcfg" > /dev/null)
got=$(cd "$work/board" && ./quorvane 0 0 | tr -d '\r' | head -1)
[ "$got" = "$expected" ] || { echo "quorvane_log_bench: quorvane printed '$got', the source holds '$expected'" >&2; exit 1; }

echo "Synchronet log: $(( $(stat -c %s "$src") / 1000000 )) MB, $(wc -l < "$src") CR LF lines; converted: $(( $(stat -c %s "$out") / 1000000 )) MB"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  conversion alone vs wc -l:                   ratio %s (%.3fs vs %.3fs), peak %.1f MiB\n' "$r1" "$q1" "$w1" "$(awk -v m="$m1" 'BEGIN { print m / 1024 }')"
printf '  with -o LOG vs wc -l + dd conv=fsync of LOG: ratio %s (%.3fs vs %.3fs), peak %.1f MiB\n' "$r2" "$q2" "$w2" "$(awk -v m="$m2" 'BEGIN { print m / 1024 }')"
echo "  quorvane on the converted log: $got (the source: $expected)"
