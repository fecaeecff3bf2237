#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The examples of unattended use, run as a sysop would install them, with
# the board's directory /srv/bbs moved to a scratch one (and the logrotate
# snippet's owner bbs to the user running the test), laid out as
# docs/install.md lays it out (logs/, art/, text/):
#
#   cron      the /etc/cron.d line (the one quorvane(1) and docs/install.md
#             show), as the board's user, run by sh from another directory, as cron runs it
#             from the user's home: silent when quorvane succeeds,
#             quorvane's message when it fails; and quorvane started
#             outside the board's directory, which is why the line changes
#             to it first
#   systemd   systemd-analyze verify on the service and the timer (without
#             man: their Documentation= is a file), the service's
#             exposure by systemd-analyze security at most 3.0, then the
#             service's ExecStart= run in its WorkingDirectory=, twice; as
#             root, in a mount namespace of its own where the board's
#             directory is read-only but for the service's ReadWritePaths=,
#             without a network; with strace, each system call it makes
#             one that the service's SystemCallFilter= allows
#   logrotate the snippet rotating the log: a fresh, empty log, the old one
#             kept, and quorvane's next count zero
#
# systemd and logrotate end with status 77 (skipped) where the tool is
# missing. QUORVANE and QUORVCFG may be the installed programs
# (debian/tests runs them so); the pages that the cron line is checked
# against are those of the source tree this script is in.
#
#   unattended_test.sh cron|systemd|logrotate QUORVANE QUORVCFG EXAMPLES_DIR
set -euo pipefail
mode=$1
quorvane=$(realpath "$2") quorvcfg=$(realpath "$3") examples=$(realpath "$4")
top=$(cd "$(dirname "$0")/.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
board=$scratch/srv/bbs
mkdir -p "$board/logs" "$board/art" "$board/text" "$scratch/home"

# The examples with the board's directory moved into the scratch tree.
moved() { sed "s|/srv/bbs|$board|g" "$examples/$1"; }

# A configured copy of quorvane in the board's directory, with paths
# relative to it, as the board's own copy would be.
cp "$quorvane" "$board/quorvane"
(cd "$board" && printf '%s\n' logs/activity.log art/header.ans text/stats.ans | "$quorvcfg" >/dev/null) ||
  fail "quorvcfg could not configure the board's copy"
printf 'Welcome\r\n' > "$board/art/header.ans"
{
  printf '12/21/26 21:58:40 01 Downloaded QVSTAT15.ZIP (212,880 bytes)\r\n'
  printf '12/21/26 22:11:02 02 Uploaded NEWART.ZIP (48,112 bytes)\r\n'
  printf '12/21/26 22:20:15 01 Posted a message in General\r\n'
} > "$board/logs/activity.log"
# summary_is OUT COUNTS: OUT is the summary line of COUNTS ("DLS: 1 ULS: 1
# POST: 1") with every other count 0: the log holds no other record.
summary_is() {
  local rest=${1#"$2"}
  [ "$rest" != "$1" ] && [[ $rest =~ ^(\ [A-Z]+:\ 0)*$ ]]
}
summary='DLS: 1 ULS: 1 POST: 1'
report=$board/text/stats.ans

case $mode in
cron)
  # The manual page and the install page show the same line.
  # The file's one crontab line, after its variable (MAILTO=).
  grep -qx 'MAILTO=[^ ]*' "$examples/quorvane.cron" || fail "the cron file sets no MAILTO"
  shipped=$(grep -v '^#' "$examples/quorvane.cron" | grep -v '^$' | grep -v '^[A-Z]*=')
  for doc in docs/man/quorvane.1 docs/install.md; do
    grep -qxF -- "$shipped" <(sed 's/^ *//' "$top/$doc") || fail "$doc does not show the crontab line $shipped"
  done
  line=$(moved quorvane.cron | grep -v '^#' | grep -v '^$' | grep -v '^[A-Z]*=')
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "the cron file holds more than one line: $line"
  # An /etc/cron.d line: five time fields, the user, the command.
  user=$(printf '%s\n' "$line" | awk '{print $6}')
  [ "$user" = bbs ] || fail "the cron line runs as '$user', not as the board's user bbs"
  command=$(printf '%s\n' "$line" | sed -E 's/^([^ ]+ +){6}//')
  case $command in *%*) fail "the command holds a %, which cron turns into a new line" ;; esac

  out=$(cd "$scratch/home" && env -i HOME="$scratch/home" PATH=/usr/bin:/bin sh -c "$command")
  [ -z "$out" ] || fail "a successful run printed (cron would mail it): $out"
  grep -q "Today's Stats" "$report" || fail "no report in the board's directory"

  # Started from the home directory without changing to the board's, the
  # relative slot paths miss: the reason the line changes directory.
  out=$(cd "$scratch/home" && "$board/quorvane" 5 3 | tr -d '\r') || true
  [[ $out == *"Error Opening file"* ]] || fail "quorvane run outside the board's directory found its log: $out"

  mv "$board/logs/activity.log" "$board/logs/gone"
  out=$(cd "$scratch/home" && env -i HOME="$scratch/home" PATH=/usr/bin:/bin sh -c "$command" | tr -d '\r')
  [[ $out == *"Error Opening file"* ]] || fail "a failed run printed nothing for cron to mail: '$out'"
  echo "cron line: silent on success, the error on failure"
  ;;
systemd)
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed"
  mkdir "$scratch/units"
  moved quorvane.service > "$scratch/units/quorvane.service"
  moved quorvane.timer > "$scratch/units/quorvane.timer"
  (cd "$scratch/units" && systemd-analyze verify quorvane.service quorvane.timer) ||
    fail "systemd-analyze verify found faults in the units"
  unit=$scratch/units/quorvane.service
  security=$(systemd-analyze security --offline=yes "$unit" 2>&1) || fail "systemd-analyze security failed: $security"
  exposure=$(sed -n 's/^.*Overall exposure level for quorvane.service: \([0-9.]*\) .*$/\1/p' <<<"$security")
  [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure: $security"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || fail "the service's exposure is $exposure, over 3.0: $security"

  dir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  read -r -a writable <<<"$(sed -n 's/^ReadWritePaths=//p' "$unit")"
  [[ $dir == /* && $exec_start == /* ]] || fail "WorkingDirectory= and ExecStart= must be absolute"
  [ "${#writable[@]}" -gt 0 ] || fail "the service names no ReadWritePaths="
  confined=()
  if [ "$(id -u)" -eq 0 ] && unshare --mount --net true 2>/dev/null; then
    # ProtectSystem=strict's view of the board: each ReadWritePaths= one
    # a mount of its own, kept writable under the board's read-only one.
    confined=(unshare --mount --propagation private --net sh -ec '
      board=$1 dir=$2; shift 2
      for w in $WRITABLE; do mount --bind "$w" "$w"; done
      mount --rbind "$board" "$board" && mount -o remount,bind,ro "$board"
      ! touch "$board/art/new" 2>/dev/null || { echo "the board is not read-only" >&2; exit 1; }
      cd "$dir" && exec "$@"' sh "$board" "$dir")
  else
    # (In a chroot, whose / is no mount point, unshare cannot make the new
    # namespace's mounts private, and none is made.)
    echo "note: not root, or no private mount namespace here: the command is run without the service's read-only view"
  fi
  touch "$scratch/before"
  for run in first second; do
    out=$(cd "$dir" && WRITABLE="${writable[*]}" "${confined[@]}" $exec_start | tr -d '\r') ||
      fail "the service's command failed ($run run): $out"
    summary_is "$out" "$summary" || fail "the service's command printed '$out', not '$summary'"
    grep -q "Today's Stats" "$report" || fail "the service's run wrote no report"
  done
  leftover=$(find "$board" -newer "$scratch/before" ! -path "$board/text" ! -path "$report" ! -path "$board/logs/*")
  [ -z "$leftover" ] || fail "the service's runs left: $leftover"

  if grep -qa __asan_init "$quorvane"; then
    # (The sanitizers' run-time makes system calls of its own, and its
    # leak check cannot run under strace.)
    echo "note: a sanitizer build: the system calls were not checked against the service's filter"
  elif command -v strace >/dev/null; then
    # The system calls the unit's SystemCallFilter= lines allow: a group
    # is expanded through systemd-analyze syscall-filter, one with ~ taken away.
    members() {
      local name
      for name in "$@"; do
        if [[ $name == @* ]]; then
          members $(systemd-analyze syscall-filter "$name" | sed -n 's/^ \{4\}\([@a-z0-9_-]\+\)$/\1/p')
        else
          echo "$name"
        fi
      done
    }
    allowed=() denied=()
    while read -r filter; do
      if [[ $filter == ~* ]]; then
        read -r -a more <<<"${filter#\~}"; denied+=("${more[@]}")
      else
        read -r -a more <<<"$filter"; allowed+=("${more[@]}")
      fi
    done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
    # On a log of 12 MiB, so that the run reads it in parts, each in a
    # process of its own that tries to see it in place: it asks its page
    # map whether the log is in large pages, and maps a chunk (madvise) if
    # so. A log just written is in small pages, so madvise, which a log
    # read back from the disk needs, is checked against the filter too.
    cp "$board/logs/activity.log" "$scratch/log.small"
    (yes $'12/22/26 09:14:03 01 Logon: Grimwalder (2400 baud)\r' || true) | head -c 12582912 >> "$board/logs/activity.log"
    (cd "$dir" && strace -f -qq -o "$scratch/strace" $exec_start >/dev/null) || fail "the command failed under strace"
    mv "$scratch/log.small" "$board/logs/activity.log"
    grep -q '^[0-9]\+ \+madvise(\|/proc/self/pagemap' "$scratch/strace" ||
      fail "the run under strace did not try its log in place"
    used=$( (sed -n 's/^[0-9]\+ \+\([a-z0-9_]\+\)(.*/\1/p' "$scratch/strace"; echo madvise) | sort -u)
    outside=$(comm -23 <(echo "$used") <(comm -23 <(members "${allowed[@]}" | sort -u) <(members "${denied[@]}" | sort -u)))
    [ -z "$outside" ] || fail "quorvane makes system calls the service's filter refuses: $outside"
    echo "systemd: its $(wc -w <<<"$used") system calls are all in the service's filter"
  else
    echo "note: no strace: the system calls were not checked against the service's filter"
  fi
  how=
  [ "${#confined[@]}" -eq 0 ] || how=" in the service's read-only view, without a network"
  echo "systemd units: verified, exposure $exposure, and the service's command makes the report$how"
  ;;
logrotate)
  logrotate=$(command -v logrotate || command -v /usr/sbin/logrotate || true)
  [ -n "$logrotate" ] || skip "logrotate is not installed"
  owner="$(id -un) $(id -gn)"
  moved quorvane.logrotate | sed "s/ bbs bbs$/ $owner/" > "$scratch/quorvane.logrotate"
  chmod 0644 "$scratch/quorvane.logrotate"
  out=$(cd "$board" && ./quorvane 5 3 | tr -d '\r')
  summary_is "$out" "$summary" || fail "before rotation: '$out', not '$summary'"

  "$logrotate" --force --state "$scratch/logrotate.state" "$scratch/quorvane.logrotate" ||
    fail "logrotate failed on the snippet"
  [ -f "$board/logs/activity.log" ] && [ ! -s "$board/logs/activity.log" ] ||
    fail "after rotation the log is not there, empty"
  old=$(ls "$board/logs" | grep -v '^activity.log$' || true)
  [ -n "$old" ] && grep -q Downloaded "$board/logs/$old" || fail "the old log was not kept: '$old'"

  out=$(cd "$board" && ./quorvane 5 3 | tr -d '\r')
  summary_is "$out" "DLS: 0 ULS: 0 POST: 0" || fail "after rotation: '$out'"
  echo "logrotate snippet: a fresh log ($old kept), and today's count starts at zero"
  ;;
*) fail "unknown mode $mode" ;;
esac
