#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the install commands of README.md and docs/install.md as written, in
# the order the pages give them, on a fresh Debian machine, as root: each
# ```sh block of README's "Installing" section and of docs/install.md, and
# the commands the text gives inline, then checks what they left. It makes
# the user bbs, /srv/bbs, /etc/cron.d/quorvane and more, and installs and
# removes packages: run it only in a scratch root, such as
#
#   fresh-root -- bash scripts/try_docs.sh --scratch-root
#
# from the top of the tree.
set -euo pipefail
[ "${1:-}" = --scratch-root ] || { echo "usage: try_docs.sh --scratch-root (it changes the machine)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "try_docs: run it as root" >&2; exit 2; }
cd "$(dirname "$0")/.."
top=$(pwd)
export DEBIAN_FRONTEND=noninteractive
# root's PATH in a login shell (su -), as /etc/profile sets it on Debian.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# dpkg-buildpackage builds with every processor by default; a shared
# machine gets six.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=6}

fail() { echo "try_docs: FAIL: $*" >&2; exit 1; }
# blocks FILE [SECTION]: the ```sh blocks of FILE (of its "## SECTION" only,
# when given), each ended by a line "#--".
blocks() {
  awk -v want="${2:-}" '
    /^## / { section = substr($0, 4) }
    want != "" && section != want { next }
    /^ *```sh$/ { inside = 1; next }
    inside && /^ *```$/ { inside = 0; print "#--"; next }
    inside { sub(/^  /, ""); print }' "$1"
}
# run_block FILE N [SECTION]: block N (from 1) of FILE, as written, by bash
# with -e, from the top of the tree.
run_block() {
  local text
  text=$(blocks "$1" "${3:-}" | awk -v n="$2" '/^#--$/ { k++; next } k == n - 1')
  [ -n "$text" ] || fail "$1 has no block $2"
  echo "== $1, block $2:"
  printf '%s\n' "$text" | sed 's/^/   $ /'
  (cd "$top" && bash -e -c "$text") || fail "$1, block $2 failed"
}
# The pages' text on one line, runs of blanks as one space, for inline().
pages=$(cat README.md docs/install.md debian/README.source | tr -s ' \n' '  ')
inline() {  # inline COMMAND: a command the text gives inline, as written
  grep -qF -- "$1" <<<"$pages" || fail "'$1' is not written in README.md, docs/install.md or debian/README.source"
  echo "== inline: $1"
  (cd "$top" && bash -e -c "$1") || fail "'$1' failed"
}
prep() {  # prep COMMAND: what a step needs that the pages take as given
  echo "== (prepared): $1"
  (cd "$top" && bash -e -c "$1") || fail "'$1' failed"
}
# The packages' version, of debian/changelog's first line.
version=$(sed -n '1s/^quorvane (\([^)]*\)).*/\1/p' debian/changelog)
[ -n "$version" ] || fail "debian/changelog names no version"

# README's Installing: the packages made and the server's installed.
run_block README.md 1 Installing
[ "$(dpkg-query -W -f='${Status}' quorvane)" = 'install ok installed' ] || fail "quorvane is not installed"
ls ../quorvane-advert_"$version"_*.deb >/dev/null || fail "no quorvane-advert package in .."
depends=$(dpkg-query -W -f='${Depends}' quorvane)
grep -qiE 'sdl|libx|png|gif' <<<"$depends" && fail "the server package depends on $depends"

# docs/install.md, top to bottom. The Debian block again (nothing new to
# do), the advert package, the CMake install and its uninstall.
run_block docs/install.md 1
inline "apt-get install -y ../quorvane-advert_${version}_*.deb"
# The source package: the upstream tarball as debian/README.source makes it
# from a checkout (a copy of the tree that is none is made one), then the
# whole build.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  prep "apt-get install -y git"
  prep "git init -q && git add -A && git -c user.name=try -c user.email=try@localhost commit -qm tree"
fi
inline "$(sed -n 's/^ *\(git archive .*\)$/\1/p' debian/README.source)"
inline "dpkg-buildpackage -us -uc"
ls ../quorvane_"$version".dsc ../quorvane_"${version%-*}".orig.tar.gz >/dev/null || fail "no source package in .."
run_block docs/install.md 2
[ -x /usr/local/bin/quorvane ] || fail "the CMake install put no /usr/local/bin/quorvane"
[ "$(command -v quorvane)" = /usr/local/bin/quorvane ] || fail "PATH finds $(command -v quorvane) first"
run_block docs/install.md 3
[ ! -e /usr/local/bin/quorvane ] || fail "the uninstall left /usr/local/bin/quorvane"
left=$(find /usr/local -type f | head -3)
[ -z "$left" ] || fail "the uninstall left $left"
dpkg --verify quorvane quorvane-advert || fail "the uninstall touched the packages' files"

# The board: user, directories, header picture, the example log.
run_block docs/install.md 4
inline "install -o bbs -g bbs -m 644 /usr/share/doc/quorvane/examples/activity.log /srv/bbs/logs/"
[ "$(stat -c '%U:%G %a' /srv/bbs/logs)" = "bbs:bbs 755" ] || fail "/srv/bbs/logs is $(stat -c '%U:%G %a' /srv/bbs/logs)"
# Configuring, the first run as bbs.
run_block docs/install.md 5
grep -q "Today's Stats" /srv/bbs/text/stats.ans || fail "no bulletin in /srv/bbs/text/stats.ans"
[ "$(stat -c %U /srv/bbs/text/stats.ans)" = bbs ] || fail "the bulletin is not bbs's"
[ "$(quorvane-paths /srv/bbs/quorvane | head -1)" = /srv/bbs/logs/activity.log ] || fail "the board's copy has not its paths"
# The upgrade keeps them.
before=$(quorvane-paths /srv/bbs/quorvane)
run_block docs/install.md 6
[ "$(quorvane-paths /srv/bbs/quorvane)" = "$before" ] || fail "the upgrade lost the board's paths"
[ ! -e /srv/bbs/new ] || fail "the upgrade left /srv/bbs/new"

# Unattended: cron, systemd, logrotate, with the packages they need.
prep "apt-get install -y cron logrotate systemd"
run_block docs/install.md 7
crontab -u bbs -l >/dev/null 2>&1 && fail "bbs has a crontab" || true
line=$(grep -v '^#' /etc/cron.d/quorvane | grep -v '^[A-Z]*=' | grep .)
command=$(sed -E 's/^([^ ]+ +){6}//' <<<"$line")
rm /srv/bbs/text/stats.ans
out=$(cd / && runuser -u bbs -- env -i PATH=/usr/bin:/bin sh -c "$command") || fail "the cron line failed"
[ -z "$out" ] && grep -q "Today's Stats" /srv/bbs/text/stats.ans || fail "the cron line printed '$out' or wrote no bulletin"
if [ -d /run/systemd/system ]; then
  run_block docs/install.md 8
else
  # A scratch root runs no systemd, which daemon-reload and --now need:
  # the copy as written, and the enabling that works offline.
  text=$(blocks docs/install.md | awk '/^#--$/ { k++; next } k == 7')
  grep -qxF 'systemctl daemon-reload && systemctl enable --now quorvane.timer' <<<"$text" ||
    fail "docs/install.md's systemd block is not the one this script knows"
  inline "$(head -1 <<<"$text")"
  prep "systemctl enable quorvane.timer"
fi
[ -L /etc/systemd/system/timers.target.wants/quorvane.timer ] || fail "quorvane.timer is not enabled"
systemd-analyze verify /etc/systemd/system/quorvane.service /etc/systemd/system/quorvane.timer ||
  fail "systemd-analyze verify failed"
run_block docs/install.md 9
logrotate -f /etc/logrotate.d/quorvane || fail "logrotate failed"
[ -f /srv/bbs/logs/activity.log ] && [ ! -s /srv/bbs/logs/activity.log ] || fail "no fresh, empty log after rotating"
out=$(cd /srv/bbs && runuser -u bbs -- ./quorvane 5 3 | tr -d '\r')
[[ $out == "DLS: 0 ULS: 0 POST: 0"* ]] || fail "after rotating quorvane printed: $out"

# The headless build.
run_block docs/install.md 10

inline "apt-get remove -y quorvane quorvane-advert"
[ ! -e /usr/bin/quorvane ] || fail "/usr/bin/quorvane is still there"
[ -x /srv/bbs/quorvane ] || fail "removing the package took the board's copy"
echo "try_docs: every command of README.md's Installing and docs/install.md ran as written"
