#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The examples of unattended use, run as a sysop would install them, with
# the board's directory /srv/bbs moved to a scratch one (and the logrotate
# snippet's owner bbs to the user running the test):
#
#   cron      the /etc/cron.d line (the one quorvane(1) and docs/install.md
#             show), as the board's user, run by sh from another directory, as cron runs it
#             from the user's home: silent when quorvane succeeds,
#             quorvane's message when it fails; and quorvane started
#             outside the board's directory, which is why the line changes
#             to it first
#   systemd   systemd-analyze verify on the service and the timer (their
#             Documentation= page found through MANPATH), then the
#             service's ExecStart= run in its WorkingDirectory=
#   logrotate the snippet rotating the log: a fresh, empty log, the old one
#             kept, and quorvane's next count zero
#
# systemd and logrotate end with status 77 (skipped) where the tool is
# missing.
#
#   unattended_test.sh cron|systemd|logrotate QUORVANE QUORVCFG EXAMPLES_DIR MANPATH
set -euo pipefail
mode=$1
quorvane=$(realpath "$2") quorvcfg=$(realpath "$3") examples=$(realpath "$4") manpath=$(realpath "$5")

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
board=$scratch/srv/bbs
mkdir -p "$board/logs" "$scratch/home"

# The examples with the board's directory moved into the scratch tree.
moved() { sed "s|/srv/bbs|$board|g" "$examples/$1"; }

# A configured copy of quorvane in the board's directory, with paths
# relative to it, as the board's own copy would be.
cp "$quorvane" "$board/quorvane"
(cd "$board" && printf '%s\n' logs/activity.log header.ans quorvane.ans | "$quorvcfg" >/dev/null) ||
  fail "quorvcfg could not configure the board's copy"
printf 'Welcome\r\n' > "$board/header.ans"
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

case $mode in
cron)
  # The manual page and the install page show the same line.
  shipped=$(grep -v '^#' "$examples/quorvane.cron" | grep -v '^$')
  for doc in docs/man/quorvane.1 docs/install.md; do
    grep -qxF -- "$shipped" <(sed 's/^ *//' "$examples/../$doc") || fail "$doc does not show the crontab line $shipped"
  done
  line=$(moved quorvane.cron | grep -v '^#' | grep -v '^$')
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "the cron file holds more than one line: $line"
  # An /etc/cron.d line: five time fields, the user, the command.
  user=$(printf '%s\n' "$line" | awk '{print $6}')
  [ "$user" = bbs ] || fail "the cron line runs as '$user', not as the board's user bbs"
  command=$(printf '%s\n' "$line" | sed -E 's/^([^ ]+ +){6}//')
  case $command in *%*) fail "the command holds a %, which cron turns into a new line" ;; esac

  out=$(cd "$scratch/home" && env -i HOME="$scratch/home" PATH=/usr/bin:/bin sh -c "$command")
  [ -z "$out" ] || fail "a successful run printed (cron would mail it): $out"
  grep -q "Today's Stats" "$board/quorvane.ans" || fail "no report in the board's directory"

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
  (cd "$scratch/units" && MANPATH=$manpath systemd-analyze verify quorvane.service quorvane.timer) ||
    fail "systemd-analyze verify found faults in the units"

  unit=$scratch/units/quorvane.service
  dir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [[ $dir == /* && $exec_start == /* ]] || fail "WorkingDirectory= and ExecStart= must be absolute"
  out=$(cd "$dir" && $exec_start | tr -d '\r') || fail "the service's command failed: $out"
  summary_is "$out" "$summary" || fail "the service's command printed '$out', not '$summary'"
  grep -q "Today's Stats" "$board/quorvane.ans" || fail "the service's run wrote no report"
  echo "systemd units: verified, and the service's command makes the report"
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
