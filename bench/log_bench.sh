#!/usr/bin/env bash
# Times quorvane's log tally against `wc -l` on the same generated CRLF log,
# alternating the two, and prints the median time ratio and both peak
# memories (maximum resident set size, from GNU time).
#
#   bench/log_bench.sh [BUILD_DIR] [SIZE_MB] [ROUNDS]
set -euo pipefail
build=${1:-build}
size_mb=${2:-512}
rounds=${3:-7}
here=$(cd "$(dirname "$0")" && pwd)

cmake -S "$here/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target quorvane quorvcfg make_log line_floor >/dev/null
build=$(cd "$build" && pwd)  # quorvcfg runs in the scratch directory
work=$(mktemp -d /tmp/quorvane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

expected=$("$build/bench/make_log" "$work/log" "$size_mb")
# The counts run into the hundreds of thousands, so the report's bars are
# long; the report goes to /dev/null so that the figures are the tally's.
printf '' > "$work/h.ans"
# configure DIR LOG HEADER REPORT: a copy of quorvane in DIR whose slots
# name those files, set by quorvcfg from its standard input.
configure() {
  mkdir -p "$1" && cp "$build/stats/quorvane" "$1/quorvane"
  (cd "$1" && printf '%s\n' "$2" "$3" "$4" | "$build/config/quorvcfg" > /dev/null) ||
    { echo "log_bench: quorvcfg could not set the paths in $1/quorvane" >&2; exit 1; }
}
configure "$work" "$work/log" "$work/h.ans" /dev/null

got=$(cd "$work" && ./quorvane 0 0 | tr -d '\r')
if [ "$got" != "$expected" ]; then
  echo "log_bench: quorvane printed '$got', expected '$expected'" >&2
  exit 1
fi
cat "$work/log" > /dev/null  # into the page cache for both

measure() {  # prints "seconds peak_kib": wall time from bash's clock, peak from GNU time
  local t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/t" "$@" > /dev/null
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(cat "$work/t")"
}
# A second copy whose header picture is missing stops right after the
# summary line: the log tally alone.
configure "$work/tally-only" "$work/log" "$work/none.ans" /dev/null

q_times=(); t_times=(); w_times=(); f_times=(); ratios=(); t_ratios=(); f_ratios=(); q_mem=0; w_mem=0
for _ in $(seq "$rounds"); do
  read -r qt qm < <(cd "$work" && measure ./quorvane 0 0)
  read -r wt wm < <(measure wc -l "$work/log")
  read -r tt _ < <(cd "$work" && measure tally-only/quorvane 0 0 || true)
  read -r ft _ < <(measure "$build/bench/line_floor" "$work/log")
  q_times+=("$qt"); w_times+=("$wt"); t_times+=("$tt"); f_times+=("$ft")
  f_ratios+=("$(awk -v q="$ft" -v w="$wt" 'BEGIN { printf "%.3f", (w > 0 ? q / w : 0) }')")
  ratios+=("$(awk -v q="$qt" -v w="$wt" 'BEGIN { printf "%.3f", (w > 0 ? q / w : 0) }')")
  t_ratios+=("$(awk -v q="$tt" -v w="$wt" 'BEGIN { printf "%.3f", (w > 0 ? q / w : 0) }')")
  [ "$qm" -gt "$q_mem" ] && q_mem=$qm
  [ "$wm" -gt "$w_mem" ] && w_mem=$wm
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
bytes=$(stat -c %s "$work/log")
lines=$(wc -l < "$work/log")
echo "log: $((bytes / 1048576)) MiB, $lines CRLF lines; $rounds rounds, alternating"
echo "quorvane: median $(median "${q_times[@]}") s, peak $((q_mem / 1024)).$(( (q_mem % 1024) * 10 / 1024 )) MiB"
echo "wc -l:    median $(median "${w_times[@]}") s, peak $((w_mem / 1024)).$(( (w_mem % 1024) * 10 / 1024 )) MiB"
echo "tally only (no report): median $(median "${t_times[@]}") s"
echo "memchr line loop (bench/line_floor, the least work a line can cost): median $(median "${f_times[@]}") s, $(median "${f_ratios[@]}") x wc -l"
echo "median time ratio quorvane / wc -l: $(median "${ratios[@]}") (whole run), $(median "${t_ratios[@]}") (tally only)"
