#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file of the tree names its licence in its first lines:
#   SPDX-License-Identifier: GPL-2.0-or-later
# as a comment (// in C++, # in CMake, shell and Python, .\" in roff).
# Source files: C++ (*.cpp, *.h), CMake (CMakeLists.txt, *.cmake), shell
# (*.sh), Python (*.py), manual pages (*.[1-9]), debian/rules and any file
# starting with #!. Taken from git where the tree is a checkout, else from
# the directory, build directories left out: any directory that holds a
# CMakeCache.txt (a CMake build, whatever its name), dpkg's obj-* and the
# package's staging directories. A tree with one file without
# the line is tried first, so that a check that finds nothing cannot pass.
#
#   scripts/check_spdx.sh [TOP]
set -u
top=${1:-$(dirname "$0")/..}
line='SPDX-License-Identifier: GPL-2.0-or-later'

# sources DIR: the source files of DIR, one a line, relative to it.
sources() {
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
     [ "$(git -C "$1" rev-parse --show-toplevel)" = "$(cd "$1" && pwd -P)" ]; then
    git -C "$1" ls-files --cached --others --exclude-standard
  else
    (cd "$1" && find . -type d \( -path './obj-*' -o -path ./out -o -path ./.git \
        -o -path ./debian/.debhelper -o -path ./debian/tmp -o -path ./debian/quorvane \
        -o -path ./debian/quorvane-advert -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \
        -o -type f -print | sed 's|^\./||')
  fi | while IFS= read -r f; do
    [ -f "$1/$f" ] || continue
    case $f in
      tests/fuzz/corpus/*) continue ;;
      *.cpp | *.h | *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt | *.[1-9] | debian/rules) echo "$f" ;;
      *) [ "$(head -c 2 "$1/$f")" = '#!' ] && echo "$f" ;;
    esac
  done
}
# unlicensed DIR: the source files of DIR without the line in their first
# five lines.
unlicensed() {
  sources "$1" | while IFS= read -r f; do
    head -n 5 "$1/$f" | grep -qF "$line" || echo "$f"
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/t/sub"
printf '// %s\nint a;\n' "$line" > "$scratch/t/good.cpp"
printf '#!/bin/sh\necho no licence\n' > "$scratch/t/sub/tool"
mkdir -p "$scratch/t/b/gen"  # a build directory by another name: not sources
: > "$scratch/t/b/CMakeCache.txt"
printf 'int generated;\n' > "$scratch/t/b/gen/made.cpp"
if [ "$(unlicensed "$scratch/t")" != sub/tool ]; then
  echo "check_spdx: a tree with one unlicensed script (and a build directory) was not told right; this check cannot see faults" >&2
  exit 1
fi

count=$(sources "$top" | wc -l)
missing=$(unlicensed "$top")
if [ -n "$missing" ]; then
  echo "check_spdx: these files have no '$line' line at their head:" >&2
  printf '  %s\n' $missing >&2
  exit 1
fi
[ "$count" -gt 0 ] || { echo "check_spdx: no source files found under $top" >&2; exit 1; }
echo "check_spdx: $count source files carry $line"
