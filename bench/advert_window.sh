#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# advert full screen in SDL on a virtual X display (Xvfb) of 1024x768:
# pictures presented a second (target 70 +- 1) and CPU time of the advert
# process (target at most 2% of one core), over SECONDS after a first
# second. Also the headless frames a second and the scaling alone.
#
#   bench/advert_window.sh [BUILD_DIR] [SECONDS]   (defaults: build, 11)
set -euo pipefail
build=${1:-build}
seconds=${2:-11}
cmake -S "$(dirname "$0")/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target advert_window_bench advert_headless_bench advert_scaler_bench >/dev/null
"$build/bench/advert_headless_bench"
"$build/bench/advert_scaler_bench" 1024 768
if ! command -v xvfb-run >/dev/null; then
  echo "advert_window: xvfb-run not found (scripts/setup.sh installs xvfb)" >&2
  exit 1
fi
env -u ADVERT_WINDOW xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/advert_window_bench" "$seconds"
