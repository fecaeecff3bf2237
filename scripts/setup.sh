#!/usr/bin/env bash
# Installs every Debian package that building, testing, packaging, fuzzing
# and benchmarking Quorvane needs. Safe to run again: it does nothing when
# all packages are already there.
#
# The headless build (-DQUORVANE_ADVERT=OFF) needs only build-essential and
# cmake, and libgtest-dev for its tests; the rest is for advert, advert-term
# and advert-capture (SDL2, PNG, GIF, zlib, console-data) and their window
# and terminal tests, the package (dpkg-dev), the checks of the manual pages
# and examples (man-db, systemd, logrotate), the fuzzers and the benchmarks.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libacl1-dev libattr1-dev
  libgtest-dev libgmock-dev
  libsdl2-dev libpng-dev libgif-dev zlib1g-dev
  console-data
  clang libclang-rt-14-dev
  python3 python3-pyte
  ansilove
  xvfb xauth x11-apps xdotool xterm
  time procps strace
  acl attr e2fsprogs
  dpkg-dev man-db systemd logrotate
  debhelper lintian devscripts mandoc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages already installed"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo -E)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
