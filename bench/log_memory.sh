#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Peak memory of quorvane's log tally as the log grows: logs of 1 and 10
# million lines and one of a single 100 MB line, each checked against the
# counts it should give. The figure is the maximum resident set size from GNU
# time; it should stay flat, since the reader works in a fixed buffer.
#
#   bench/log_memory.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)  # quorvcfg runs in the scratch directory
cmake --build "$build" --target quorvane quorvcfg >/dev/null
work=$(mktemp -d /tmp/quorvane-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A copy of quorvane whose slots name the scratch log, /dev/null as the
# report (the bars of a large count are long; the figure is the tally's) and
# an empty header picture.
printf '' > "$work/h.ans"
# quorvcfg sets them from its standard input: log, header picture, report.
cp "$build/stats/quorvane" "$work/quorvane"
(cd "$work" && printf '%s\n' "$work/log" "$work/h.ans" /dev/null | "$build/config/quorvcfg" > /dev/null) ||
  { echo "log_memory: quorvcfg could not set the paths" >&2; exit 1; }

# Lines in groups of ten: one download, one upload, one post, seven others.
lines_log() {
  awk -v n="$1" 'BEGIN {
    w[0] = "Downloaded QVSTAT15.ZIP (212,880 bytes)"; w[1] = "Uploaded NEWART.ZIP (48,112 bytes)";
    w[2] = "Posted message 1043 in General";         w[3] = "Read message 1042 in General";
    for (i = 0; i < n; i++) printf "12/22/26 09:14:03 01 %s\r\n", w[(i % 10 < 3) ? i % 10 : 3] }' > "$work/log"
}
long_line_log() {
  { printf '12/22/26 09:14:03 01 Downloaded '; head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' x
    printf '\r\n12/22/26 09:14:03 01 Posted message 1043\r\n'; } > "$work/log"
}

measure() {  # what: label; expected: the summary line
  local what=$1 expected=$2 got
  got=$(cd "$work" && /usr/bin/time -f '%M' -o "$work/t" ./quorvane 0 0 | tr -d '\r')
  if ! [[ ${got#"$expected"} != "$got" && ${got#"$expected"} =~ ^(\ [A-Z]+:\ 0)*$ ]]; then  # further counts 0
    echo "log_memory: $what: quorvane printed '$got', expected '$expected'" >&2
    exit 1
  fi
  printf '%-28s %6d MiB log  peak RSS %6d KiB\n' "$what" $(( $(stat -c %s "$work/log") / 1048576 )) "$(cat "$work/t")"
}

printf '' > "$work/log";  measure "empty log" "DLS: 0 ULS: 0 POST: 0"
lines_log 1000000;        measure "1,000,000 lines" "DLS: 100000 ULS: 100000 POST: 100000"
lines_log 10000000;       measure "10,000,000 lines" "DLS: 1000000 ULS: 1000000 POST: 1000000"
long_line_log;            measure "one line of 100 MiB" "DLS: 1 ULS: 0 POST: 1"
