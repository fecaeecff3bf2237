#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages Quorvane needs. Safe to run again: it does
# nothing when all packages are already there.
#
#   scripts/setup.sh          what building the programs (the advert
#                             included) and scripts/demo.sh need
#   scripts/setup.sh --test   that, and all that scripts/test.sh uses: the
#                             tests, the package, fuzzing and benchmarks
#
# The headless build (-DQUORVANE_ADVERT=OFF) needs only build-essential,
# cmake, libacl1-dev, libattr1-dev and libsqlite3-dev, and libgtest-dev,
# man-db and acl for its tests.
set -euo pipefail

# The programs: the compiler and CMake; libacl and libattr, with which a
# replaced report keeps its ACL and extended attributes; libsqlite3, in
# which quorvane-log reads an ENiGMA½ board's records; SDL2 and Xlib (on
# an X display the server paints the window's rows), libpng, giflib and
# zlib for advert and advert-capture, and console-data, whose
# 8x8 console font the advert's ROM font is made from; ncurses' headers
# for advert-term's terminfo (it links libtinfo alone).
build=(
  build-essential cmake pkg-config
  libacl1-dev libattr1-dev libsqlite3-dev
  libsdl2-dev libx11-dev libpng-dev libgif-dev zlib1g-dev
  console-data
  libncurses-dev
)
# The test command: GoogleTest; clang and its sanitizer and fuzzer
# run-times; Python with pyte (terminal screens); ansilove (the report
# picture); Xvfb, xauth, xwd, xdotool and xterm (the advert in a window
# and in a real terminal); tmux (the advert in a multiplexer's pane);
# GNU screen (its default screenrc has no altscreen); st, as stterm (it
# answers the linux entry's cursor shape); lxterminal (a VTE terminal,
# which reports no pixels); telnet (a caller of
# advert-term's door through a real telnet client);
# ncurses-term (terminfo entries such as xterm-16color for advert-term's
# table of terminals); time, procps and strace (benchmarks, threads); acl, attr and e2fsprogs (setfacl, setfattr,
# chattr on replaced reports); util-linux's setpriv (runs as another user);
# git, dpkg-dev, debhelper, devscripts, fakeroot, file, lintian and
# autopkgtest (the Debian packages and their checks, as installed too); man-db and mandoc (the manual pages);
# systemd and logrotate (the examples of unattended use); and the
# Build-Depends of debian/control.
test=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  python3 python3-pyte
  ansilove
  xvfb xauth x11-apps xdotool xterm tmux
  screen stterm lxterminal telnet
  ncurses-term
  time procps strace
  acl attr e2fsprogs util-linux
  git dpkg-dev debhelper devscripts fakeroot file lintian autopkgtest
  man-db mandoc
  systemd logrotate
)

# What debian/control says building the packages needs (dpkg-buildpackage
# refuses to start without it), one name a line: versions and
# alternatives dropped, debhelper-compat as the debhelper that provides it.
build_depends() {
  [ -f debian/control ] || return 0
  sed -n '/^Build-Depends:/,/^[A-Za-z-]*:/{/^Build-Depends:/{s/^Build-Depends://;p;d};/^[A-Za-z-]*:/d;p}' debian/control |
    tr ',' '\n' | sed -e 's/[|[(<].*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e 's/^debhelper-compat$/debhelper/' |
    grep -v '^$' || true
}

cd "$(dirname "$0")/.."
packages=("${build[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test[@]}")
    mapfile -t -O "${#packages[@]}" packages < <(build_depends) ;;
  *) echo "usage: setup.sh [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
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
