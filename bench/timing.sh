# SPDX-License-Identifier: GPL-2.0-or-later
# Timing helpers shared by the benchmark scripts (sourced; $work must name
# a scratch directory).

# measure COMMAND...: prints "seconds peak_kib" (bash's clock, GNU time's peak).
measure() {
  local t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/t" "$@" > /dev/null 2>&1 || true
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(tail -1 "$work/t")"
}
# median N...: the middle of the numbers.
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# ratio A B: A / B to three places (0 when B is 0).
ratio() { awk -v q="$1" -v w="$2" 'BEGIN { printf "%.3f", (w > 0 ? q / w : 0) }'; }
