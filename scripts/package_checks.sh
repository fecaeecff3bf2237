# SPDX-License-Identifier: GPL-2.0-or-later
# Checks shared by check_install.sh and check_deb.sh, on programs as a user
# gets them (an install tree, an unpacked package). Sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The programs, with the section of each one's manual page.
declare -A man_section=([quorvane]=1 [quorvcfg]=1 [quorvane-log]=1 [quorvane-paths]=1 [advert]=1 [advert-capture]=1 [advert-term]=1)
# built_programs BUILD_DIR: those of them that BUILD_DIR has made, one a line.
built_programs() {
  local p
  for p in "${!man_section[@]}"; do
    [ -n "$(find "$1" -path "$1/CMakeFiles" -prune -o -path "$1/_CPack_Packages" -prune -o \
             -type f -executable -name "$p" -print -quit)" ] && echo "$p"
  done | sort
}

# slot_bytes FILE OFFSET: the 41 bytes of the slot at OFFSET, as hex.
slot_bytes() { od -An -tx1 -v -j "$2" -N 41 "$1" | tr -d ' \n'; }
# slot_image PATH: a slot holding PATH (its characters, then NULs), as hex.
slot_image() {
  { printf '%s' "$1"; head -c $((41 - ${#1})) /dev/zero; } | od -An -tx1 -v | tr -d ' \n'
}

# expect_default_slots FILE: the three slots hold their default paths at
# 8917 (log), 9008 (report) and 9073 (header).
expect_default_slots() {
  local offset path
  while read -r offset path; do
    [ "$(slot_bytes "$1" "$offset")" = "$(slot_image "$path")" ] ||
      fail "$1: the slot at $offset does not hold $path"
  done <<'SLOTS'
8917 c:\zyb\logs\log
9008 c:\zyb\textfile\quorvane.ans
9073 c:\zyb\textfile\darodida.ans
SLOTS
}

# expect_stripped FILE: no symbol table and no debugging sections left.
expect_stripped() {
  # The sections first: grep -q would end readelf early, and pipefail would
  # count that as no match.
  local sections
  sections=$(readelf -S -W "$1") || fail "readelf cannot read $1"
  if grep -qE ' \.(symtab|debug_[a-z]+) ' <<<"$sections"; then
    fail "$1 is not stripped"
  fi
}

# expect_usage QUORVANE: run without arguments it prints the usage line and
# ends with status 0.
expect_usage() {
  local out status=0
  out=$("$1" | tr -d '\r') || status=$?
  [ $status -eq 0 ] || fail "$1 without arguments ended with status $status"
  [ "$out" = "Proper format: quorvane DesiredPosts DesiredUploads" ] ||
    fail "$1 without arguments printed: $out"
}

# expect_configured_run BIN_DIR EXAMPLES_DIR SCRATCH: BIN_DIR's quorvcfg
# patches BIN_DIR's quorvane in place with absolute paths to a board in
# SCRATCH holding the example log and header picture; only the three slots
# change; BIN_DIR's quorvane-paths, where there is one, prints them;
# quorvane, started from another directory, reads the new paths, counts the
# example log and writes the report.
expect_configured_run() {
  local bin=$1 examples=$2 board=$3/b out
  mkdir -p "$board" "$3/elsewhere"
  cp "$examples/activity.log" "$examples/header.ans" "$board/"
  cp "$bin/quorvane" "$3/quorvane.before"
  printf '%s\n' "$board/activity.log" "$board/header.ans" "$board/report.ans" |
    (cd "$bin" && ./quorvcfg) > "$3/quorvcfg.out" || fail "quorvcfg failed: $(tr -d '\r' < "$3/quorvcfg.out")"
  grep -q 'Success!' "$3/quorvcfg.out" || fail "quorvcfg did not report success"
  [ "$(slot_bytes "$bin/quorvane" 8917)" = "$(slot_image "$board/activity.log")" ] &&
    [ "$(slot_bytes "$bin/quorvane" 9008)" = "$(slot_image "$board/report.ans")" ] &&
    [ "$(slot_bytes "$bin/quorvane" 9073)" = "$(slot_image "$board/header.ans")" ] ||
    fail "the slots of $bin/quorvane do not hold the new paths"
  # cmp -l counts bytes from 1: the slots are bytes 8918-8958, 9009-9049
  # and 9074-9114.
  local changed
  changed=$({ cmp -l "$3/quorvane.before" "$bin/quorvane" || true; } |
    awk '!(($1>=8918&&$1<=8958)||($1>=9009&&$1<=9049)||($1>=9074&&$1<=9114))' | head -3)
  [ -z "$changed" ] || fail "quorvcfg changed bytes outside the slots: $changed"
  [ "$(stat -c %s "$3/quorvane.before")" = "$(stat -c %s "$bin/quorvane")" ] ||
    fail "quorvcfg changed the length of quorvane"

  # quorvane-paths reads them back in quorvcfg's order.
  if [ -e "$bin/quorvane-paths" ]; then
    out=$("$bin/quorvane-paths" "$bin/quorvane") || fail "quorvane-paths failed on the configured quorvane"
    [ "$out" = "$(printf '%s\n' "$board/activity.log" "$board/header.ans" "$board/report.ans")" ] ||
      fail "quorvane-paths printed: $out"
  fi
  out=$(cd "$3/elsewhere" && "$bin/quorvane" 5 3 | tr -d '\r') || fail "the configured quorvane failed: $out"
  # The example log's counts, and any further count 0.
  [[ $out =~ ^DLS:\ 4\ ULS:\ 3\ POST:\ 3(\ [A-Z]+:\ 0)*$ ]] || fail "the configured quorvane printed: $out"
  grep -q "Today's Stats" "$board/report.ans" || fail "the configured quorvane wrote no report"
}

# expect_man_pages_render DIR...: every page under the DIRs renders without
# a warning.
expect_man_pages_render() {
  local pages
  pages=$(find "$@" -name '*.[0-9].gz' | sort)
  [ -n "$pages" ] || fail "no manual pages under $*"
  # shellcheck disable=SC2086
  sh "$(dirname "${BASH_SOURCE[0]}")/check_man.sh" $pages >/dev/null || fail "manual pages with warnings"
}
