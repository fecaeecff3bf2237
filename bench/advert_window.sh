#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# advert full screen in SDL on a virtual X display (Xvfb) of 1024x768:
# pictures presented a second (target 70 +- 1) and CPU time of the advert
# process, over SECONDS after a first second, beside its floor: the least
# any program must do to show a 320x200 picture full screen at 70 a second
# through the same library and display (advert_floor_bench: one row changed
# a picture). PAIRS runs of each, alternating on one display; the medians
# and their ratio, advert to floor (target at most 1.2); and the same floor
# program changing as many rows a picture as the advert's picture does (58
# of 200), the cost of the picture's changes themselves. Also the headless
# frames a second and the scaling alone.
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
  for ((i = 0; i < $3; ++i)); do
    "$1/bench/advert_floor_bench" "$2" && "$1/bench/advert_window_bench" "$2" &&
      "$1/bench/advert_floor_bench" "$2" 58 || exit 1
  done
' advert_window "$build" "$seconds" "$pairs" | tee "$runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The CPU lines end "N% of one core": the medians of each kind, and the ratio.
awk '
  / CPU time / {
    v = $(NF - 3); sub("%", "", v); v += 0
    if ($1 == "floor" && $2 == "window:") f[nf++] = v; else if ($1 == "advert") a[na++] = v; else r[nr++] = v
  }
  function median(x, n,   i, j, t) {
    for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (x[j] < x[i]) { t = x[i]; x[i] = x[j]; x[j] = t }
    return n % 2 ? x[int(n / 2)] : (x[n / 2 - 1] + x[n / 2]) / 2
  }
  END {
    if (!nf || !na) { print "advert_window: no CPU figures" > "/dev/stderr"; exit 1 }
    mf = median(f, nf); ma = median(a, na)
    printf "median of %d: floor %.2f%% of one core, advert %.2f%%: advert %.2fx its floor\n", nf, mf, ma, ma / mf
    if (nr) printf "median of %d: the floor changing 58 rows a picture, as many as the advert: %.2f%% (%.2fx the floor)\n", nr, median(r, nr), median(r, nr) / mf
  }' "$runs"
