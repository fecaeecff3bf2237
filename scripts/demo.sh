#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Quorvane and runs it on the bundled example data: a copy of
# quorvane in out/demo is pointed at the example log, header picture and
# report with quorvcfg, run with wanted numbers, and the report is shown
# with code page 437 turned into UTF-8 for this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The programs alone: the tests want the packages of setup.sh --test.
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$jobs" --target quorvane quorvcfg >/dev/null

demo=out/demo
rm -rf "$demo"
mkdir -p "$demo"
cp build/stats/quorvane build/config/quorvcfg "$demo/"
cp examples/activity.log examples/header.ans "$demo/"
cd "$demo"

echo "== quorvcfg: log, header picture and report paths"
printf 'activity.log\nheader.ans\nquorvane.ans\n' | ./quorvcfg | tr -d '\r'
echo
echo "== quorvane 5 3 (wanted: 5 posts, 3 uploads)"
status=0
./quorvane 5 3 > console.txt || status=$?
tr -d '\r' < console.txt
echo "exit status $status"
echo
echo "== the report, $(stat -c %s quorvane.ans) bytes, in $PWD/quorvane.ans"
iconv -f CP437 -t UTF-8 quorvane.ans | tr -d '\r'
printf '\033[0m\n'
