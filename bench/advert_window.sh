#!/usr/bin/env bash
# advert in a real SDL window on a virtual X display (Xvfb): pictures
# presented a second (target 70 +- 1) and CPU time of the advert process
# (target at most 5% of one core), over SECONDS after a first second.
# Also the headless frames a second.
#
#   bench/advert_window.sh [BUILD_DIR] [SECONDS]   (defaults: build, 11)
set -euo pipefail
build=${1:-build}
seconds=${2:-11}
cmake -S "$(dirname "$0")/.." -B "$build" -DQUORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target advert_window_bench advert_headless_bench >/dev/null
"$build/bench/advert_headless_bench"
if ! command -v xvfb-run >/dev/null; then
  echo "advert_window: xvfb-run not found (scripts/setup.sh installs xvfb)" >&2
  exit 1
fi
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/advert_window_bench" "$seconds"
