#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders each manual page given with man(1) as a reader would
# (man --warnings -l PAGE, 80 columns) and fails on any warning groff
# prints, on a NAME section that lexgrog, whatis' indexer, cannot read, and
# on any warning of mandoc -T lint (a date it cannot read, a misplaced
# section), where mandoc is installed.
# A page with a known fault is tried first, so that a man that prints no
# warnings at all cannot pass for clean pages.
#
#   scripts/check_man.sh PAGE...
set -u
[ $# -gt 0 ] || { echo "usage: check_man.sh PAGE..." >&2; exit 2; }
if ! command -v man >/dev/null || ! command -v lexgrog >/dev/null; then
  echo "check_man: man and lexgrog are missing (Debian's man-db; scripts/setup.sh installs it)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export MANWIDTH=80 LC_ALL=C.UTF-8

warnings() {  # the warnings that rendering $1 gives, on standard output
  man --warnings -l "$1" 2>&1 >/dev/null
}

printf '.TH BROKEN 1\n.SH NAME\nbroken \\- a page with an unknown macro\n.XQ\n\\q\n' > "$scratch/broken.1"
if [ -z "$(warnings "$scratch/broken.1")" ]; then
  echo "check_man: man --warnings reported nothing on a broken page; this check cannot see faults" >&2
  exit 1
fi

lint=
if command -v mandoc >/dev/null; then
  lint=yes
  if [ -z "$(mandoc -T lint -W warning "$scratch/broken.1" 2>&1)" ]; then
    echo "check_man: mandoc -T lint reported nothing on a broken page; this check cannot see faults" >&2
    exit 1
  fi
fi

status=0
for page in "$@"; do
  if [ -n "$lint" ]; then
    out=$(mandoc -T lint -W warning "$page" 2>&1)
    if [ -n "$out" ]; then
      echo "check_man: $page: mandoc -T lint:" >&2
      printf '%s\n' "$out" >&2
      status=1
    fi
  fi
  out=$(warnings "$page")
  if [ -n "$out" ]; then
    echo "check_man: $page: warnings:" >&2
    printf '%s\n' "$out" >&2
    status=1
  fi
  if ! lexgrog "$page" >/dev/null 2>&1; then
    echo "check_man: $page: lexgrog cannot read its NAME section" >&2
    status=1
  fi
  width=$(man -l "$page" 2>/dev/null | wc -L)
  if [ "$width" -gt 80 ]; then
    echo "check_man: $page: a line is $width columns wide on an 80-column terminal" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "check_man: $# pages render cleanly"
exit $status
