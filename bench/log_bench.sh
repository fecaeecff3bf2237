#!/usr/bin/env bash
# Times quorvane against `wc -l` on two generated CRLF logs, warm in the
# page cache, alternating the programs round by round:
#
#   bench log  bench/make_log FILE 512: 512 MiB, 10.2 million lines, a
#              ten-event mix with short lines among the records
#   board log  bench/make_log FILE --lines 10000000: 10 million lines of
#              about 54 bytes, three in seven of them records
#
# For each log it prints the median times of `wc -l`, of quorvane's tally
# alone (its header picture missing, so it stops after the summary line), of
# the whole run (tally and report, the report written to a file), their
# ratios to `wc -l` (the median of the round-by-round ratios), the peak
# memory of each (maximum resident set size, GNU time) and the threads
# quorvane ran (counted by strace in a run of its own).
#
# With OTHER, another quorvane executable (one built from an older commit,
# say) is timed the same way in the same rounds, for a before-and-after.
#
#   bench/log_bench.sh [BUILD_DIR] [ROUNDS] [OTHER]   (defaults: build, 9)
set -euo pipefail
build=${1:-build}
rounds=${2:-9}
other=${3:+$(realpath "$3")}

here=$(cd "$(dirname "$0")" && pwd)

cmake -S "$here/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target quorvane quorvcfg make_log >/dev/null
build=$(cd "$build" && pwd)  # quorvcfg runs in the scratch directories
work=$(mktemp -d /tmp/quorvane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# configure DIR LOG HEADER REPORT: a copy of quorvane in DIR whose slots
# name those files, set by quorvcfg from its standard input.
configure() {  # with a fifth argument, that executable instead of the build's
  mkdir -p "$1" && cp "${5:-$build/stats/quorvane}" "$1/quorvane"
  (cd "$1" && printf '%s\n' "$2" "$3" "$4" | "$build/config/quorvcfg" > /dev/null) ||
    { echo "log_bench: quorvcfg could not set the paths in $1/quorvane" >&2; exit 1; }
}
printf '' > "$work/h.ans"

measure() {  # prints "seconds peak_kib": wall time from bash's clock, peak from GNU time
  local t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/t" "$@" > /dev/null || true
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(cat "$work/t" | tail -1)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v q="$1" -v w="$2" 'BEGIN { printf "%.3f", (w > 0 ? q / w : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

bench_log() {  # name, then make_log's arguments after FILE
  local name=$1; shift
  local log="$work/$name.log" expected got
  expected=$("$build/bench/make_log" "$log" "$@")
  configure "$work/whole" "$log" "$work/h.ans" "$work/report.ans"
  configure "$work/tally" "$log" "$work/none.ans" "$work/report.ans"
  if [ -n "$other" ]; then
    configure "$work/other-whole" "$log" "$work/h.ans" "$work/report.ans" "$other"
    configure "$work/other-tally" "$log" "$work/none.ans" "$work/report.ans" "$other"
    got=$(cd "$work" && other-whole/quorvane 0 0 | tr -d '\r')
    [ "$got" = "$expected" ] || { echo "log_bench: $other printed '$got', expected '$expected'" >&2; exit 1; }
  fi
  got=$(cd "$work" && whole/quorvane 0 0 | tr -d '\r')
  if [ "$got" != "$expected" ]; then
    echo "log_bench: $name log: quorvane printed '$got', expected '$expected'" >&2
    exit 1
  fi
  local threads=1
  if command -v strace >/dev/null; then
    threads=$(( 1 + $(cd "$work" && strace -f -qq -e trace=clone,clone3 -o "$work/strace" whole/quorvane 0 0 >/dev/null;
                      grep -cE '^[0-9]+ +clone3?\(' "$work/strace" || true) ))
  else
    threads="? (strace missing)"
  fi
  cat "$log" > /dev/null  # into the page cache
  local w_t=() t_t=() q_t=() t_r=() q_r=() w_m=0 t_m=0 q_m=0 wt wm tt tm qt qm
  local ot_t=() oq_t=() ot_r=() oq_r=() ot_m=0 oq_m=0
  for _ in $(seq "$rounds"); do
    read -r wt wm < <(measure wc -l "$log")
    read -r tt tm < <(cd "$work" && measure tally/quorvane 0 0)
    read -r qt qm < <(cd "$work" && measure whole/quorvane 0 0)
    w_t+=("$wt"); t_t+=("$tt"); q_t+=("$qt")
    t_r+=("$(ratio "$tt" "$wt")"); q_r+=("$(ratio "$qt" "$wt")")
    [ "$wm" -gt "$w_m" ] && w_m=$wm; [ "$tm" -gt "$t_m" ] && t_m=$tm; [ "$qm" -gt "$q_m" ] && q_m=$qm
    if [ -n "$other" ]; then
      read -r tt tm < <(cd "$work" && measure other-tally/quorvane 0 0)
      read -r qt qm < <(cd "$work" && measure other-whole/quorvane 0 0)
      ot_t+=("$tt"); oq_t+=("$qt")
      ot_r+=("$(ratio "$tt" "$wt")"); oq_r+=("$(ratio "$qt" "$wt")")
      [ "$tm" -gt "$ot_m" ] && ot_m=$tm; [ "$qm" -gt "$oq_m" ] && oq_m=$qm
    fi
  done
  echo "$name log: $(( $(stat -c %s "$log") / 1000000 )) MB, $(wc -l < "$log") CRLF lines, $expected;" \
       "report $(( $(stat -c %s "$work/report.ans") / 1000000 )) MB; $rounds rounds, alternating"
  printf '  %-22s median %.3f s  ratio %5s  peak %s\n' \
    "wc -l" "$(median "${w_t[@]}")" "1" "$(mib "$w_m")" \
    "quorvane, tally alone" "$(median "${t_t[@]}")" "$(median "${t_r[@]}")" "$(mib "$t_m")" \
    "quorvane, whole run" "$(median "${q_t[@]}")" "$(median "${q_r[@]}")" "$(mib "$q_m")"
  if [ -n "$other" ]; then
    printf '  %-22s median %.3f s  ratio %5s  peak %s\n' \
      "other, tally alone" "$(median "${ot_t[@]}")" "$(median "${ot_r[@]}")" "$(mib "$ot_m")" \
      "other, whole run" "$(median "${oq_t[@]}")" "$(median "${oq_r[@]}")" "$(mib "$oq_m")"
  fi
  echo "  quorvane threads: $threads (of $(nproc) processors)"
  rm -f "$log" "$work/report.ans"
}

bench_log bench 512
bench_log board --lines 10000000
