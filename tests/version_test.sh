#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The package version written outside the code agrees with the project's
# one definition (CMake's project VERSION, given as VERSION): the .TH line
# of every manual page ("Quorvane VERSION" as its fourth field), every
# "Quorvane N.NN" and "(Quorvane) N.NN" in the pages, docs/ and the README,
# and the upstream part of the Debian changelog's newest entry.
#
#   tests/version_test.sh VERSION SOURCE_DIR
set -u
[ $# -eq 2 ] || { echo "usage: version_test.sh VERSION SOURCE_DIR" >&2; exit 2; }
version=$1 src=$2
status=0
fail() { echo "version_test: $*" >&2; status=1; }

pages=$(ls "$src"/docs/man/*.[1-9] 2>/dev/null)
[ -n "$pages" ] || fail "no manual pages under $src/docs/man"
for page in $pages; do
  th=$(grep -c '^\.TH ' "$page")
  [ "$th" -eq 1 ] || fail "$page: $th .TH lines"
  # .TH TITLE SECTION "DATE" "SOURCE" "MANUAL": the source is the fourth field.
  source=$(sed -n 's/^\.TH [^ ]* [^ ]* "[^"]*" "\([^"]*\)".*/\1/p' "$page")
  [ "$source" = "Quorvane $version" ] || fail "$page: .TH names \"$source\", not \"Quorvane $version\""
done

mentions=$(grep -HnoE 'Quorvane\)? [0-9]+\.[0-9]+' $pages "$src"/docs/*.md "$src"/README.md)
[ -n "$mentions" ] || fail "no version written in the pages or docs; this check sees nothing"
echo "$mentions" | while IFS= read -r line; do
  case $line in
    *" $version") ;;
    *) echo "version_test: ${line#"$src"/} is not $version" >&2; echo bad ;;
  esac
done | grep -q bad && status=1

changelog=$src/debian/changelog
if [ -f "$changelog" ]; then
  # quorvane (EPOCH:UPSTREAM-REVISION) DIST; urgency=...
  full=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
  upstream=${full#*:}
  upstream=${upstream%-*}
  [ "$upstream" = "$version" ] || fail "debian/changelog: version \"$full\", upstream part not $version"
fi
exit $status
