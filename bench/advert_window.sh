#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# advert full screen in SDL on a virtual X display (Xvfb) of 1024x768:
# pictures presented a second (target 70 +- 1) and CPU time of the advert
# process, over SECONDS after a first second, beside its floor: the least
# any program must do to show a 320x200 picture full screen at 70 a second
# through the same library and display (advert_floor_bench: one row changed
# a picture, filled by the X server as the window host paints such a row).
# PAIRS runs of each, alternating on one display; the medians and their
# ratio, advert to floor (target at most 1.2); beside them the same floor
# drawn into SDL's window surface instead, and the floor changing as many
# rows a picture as the advert's picture does (58 of 200). After each run
# the X server's own CPU time over the whole run (start included), which
# the figures above leave out. Also the headless frames a second and the
# scaling alone.
#
#   bench/advert_window.sh [BUILD_DIR] [SECONDS] [PAIRS]   (defaults: build, 11, 3)
set -euo pipefail
build=${1:-build}
seconds=${2:-11}
pairs=${3:-3}
cmake -S "$(dirname "$0")/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target advert_window_bench advert_floor_bench advert_headless_bench advert_scaler_bench >/dev/null
"$build/bench/advert_headless_bench"
"$build/bench/advert_scaler_bench" 1024 768
if ! command -v xvfb-run >/dev/null; then
  echo "advert_window: xvfb-run not found (scripts/setup.sh installs xvfb)" >&2
  exit 1
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
env -u ADVERT_WINDOW xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  server=$(pgrep -f "^Xvfb $DISPLAY( |\$)" | head -n 1)
  ticks() { awk "{ print \$14 + \$15 }" "/proc/$server/stat"; }
  # COMMAND...: runs it, then the X server'"'"'s CPU time over the run.
  measured() {
    local t0 c0 out
    t0=$(date +%s.%N) c0=$(ticks)
    out=$("$@") || return 1
    printf "%s\n" "$out"
    awk -v c="$(( $(ticks) - c0 ))" -v t0="$t0" -v t1="$(date +%s.%N)" -v hz="$(getconf CLK_TCK)" \
      -v what="${out##*$'"'"'\n'"'"'}" "BEGIN { sub(/: .*/, \"\", what)
        printf \"X server during %s: %.2f%% of one core\\n\", what, 100 * c / hz / (t1 - t0) }"
  }
  for ((i = 0; i < $3; ++i)); do
    measured "$1/bench/advert_floor_bench" "$2"
    measured "$1/bench/advert_window_bench" "$2"
    measured "$1/bench/advert_floor_bench" "$2" 1 surface
    measured "$1/bench/advert_floor_bench" "$2" 58
  done
' advert_window "$build" "$seconds" "$pairs" | tee "$runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The CPU lines end "N% of one core": the medians of each kind, and their
# ratios to the floor.
awk '
  function median(x, n,   i, j, t) {
    for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (x[j] < x[i]) { t = x[i]; x[i] = x[j]; x[j] = t }
    return n % 2 ? x[int(n / 2)] : (x[n / 2 - 1] + x[n / 2]) / 2
  }
  / CPU time | of one core$/ {
    v = $(NF - 3); sub("%", "", v)
    what = $0; sub(/: (CPU time|[0-9.]+%).*/, "", what)
    if (!(what in n)) order[kinds++] = what
    all[what, n[what]++] = v + 0
  }
  END {
    if (!n["floor window"] || !n["advert window"]) { print "advert_window: no CPU figures" > "/dev/stderr"; exit 1 }
    for (k = 0; k < kinds; ++k) {
      what = order[k]
      for (i = 0; i < n[what]; ++i) x[i] = all[what, i]
      m[what] = median(x, n[what])
    }
    floor = m["floor window"]
    for (k = 0; k < kinds; ++k) {
      what = order[k]
      printf "median of %d, %s: %.2f%% of one core", n[what], what, m[what]
      if (what !~ /^X server/) printf " (%.2fx the floor)", m[what] / floor
      printf "\n"
    }
    printf "advert %.2fx its floor\n", m["advert window"] / floor
  }' "$runs"
