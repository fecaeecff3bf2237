#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The pictures of advert in docs/: full screen on a virtual X display
# (docs/advert-window.png) and advert-term in an xterm there
# (docs/advert-term.png), each taken with xwd after SECONDS of running.
#
#   scripts/advert_screenshots.sh [BUILD_DIR] [SECONDS]   (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-3}
cmake --build "$build" --target advert advert-term >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python=/usr/bin/python3

shot() {  # shot DISPLAY_SIZE OUT.png COMMAND...: run COMMAND on its own Xvfb, then take the screen
  local size=$1 out=$2
  shift 2
  xvfb-run -a -s "-screen 0 ${size}x24" sh -c '
    "$@" & p=$!
    sleep '"$seconds"'
    xwd -root -silent >"'"$tmp"'/shot.xwd"
    kill $p; wait $p 2>/dev/null || true' sh "$@"
  "$python" scripts/xwd_to_png.py "$tmp/shot.xwd" "$out"
  echo "wrote $out"
}

shot 960x600 docs/advert-window.png env -u ADVERT_WINDOW "$build/advert/advert"
shot 968x638 docs/advert-term.png xterm -geometry 160x50+0+0 -fa 'DejaVu Sans Mono' -fs 7 \
  -bg black -xrm 'XTerm*directColor: true' -e env COLORTERM=truecolor "$build/term/advert-term"
