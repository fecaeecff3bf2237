#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian packages as debian/ builds them and a sysop installs them:
#   - this tree (its files as they are now, without build directories) is
#     copied to BUILD_DIR/deb/quorvane-VERSION with an orig tarball made
#     from it, and dpkg-buildpackage -us -uc builds the source package and
#     the binary packages there, dh_auto_test running the tests;
#   - lintian --pedantic, informational and experimental tags included, on
#     the source package and every .deb prints no tag at all, and each
#     override in debian/ is still needed;
#   - the fields: the server package quorvane depends on no SDL, X, sound
#     or image library; quorvane-advert takes over the advert's files from
#     the single quorvane 1.50 package of before; both name the console-data
#     they were built with in Built-Using;
#   - the versions: the upstream part of debian/changelog's is the CMake
#     project's VERSION, and the package files that README.md,
#     docs/install.md and debian/README.source name are of this version;
#   - the files: quorvane, quorvcfg, quorvane-log, quorvane-paths and advert-term in
#     quorvane, advert and advert-capture in quorvane-advert, each
#     root-owned and executable in /usr/bin with its manual page, the docs,
#     examples and copyright; unpacked, the programs stripped, the slots at
#     their offsets, the pages rendering cleanly, quorvane configured by the
#     package's quorvcfg and run;
#   - in a scratch root with dpkg --root: install quorvane 1.50 (one
#     package holding all six programs, as CPack made it before), upgrade
#     it to these packages, purge them; then install the same tree packaged
#     at a lower version (1.49-1, built without its tests), upgrade it to
#     these, reinstall, remove and purge. dpkg --verify is clean after
#     each step, the files on disk are those of the installed packages and
#     no more, and after each purge the root's files and dpkg's info
#     directory are as they were before the first install.
# Where lintian or debhelper is missing it says so and ends with status 0
# (scripts/setup.sh installs them).
#
#   scripts/check_deb.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=package_checks.sh
. "$here/package_checks.sh"
build=$(cd "${1:?usage: check_deb.sh BUILD_DIR}" && pwd)
for tool in lintian dh dpkg-buildpackage; do
  if ! command -v $tool >/dev/null; then
    echo "check_deb: SKIPPED: $tool is not installed (scripts/setup.sh installs lintian, debhelper and dpkg-dev)"
    exit 0
  fi
done
(cd "$top" && dpkg-checkbuilddeps) || fail "the build dependencies of debian/control are not installed"

version=$(cd "$top" && dpkg-parsechangelog -S Version)
upstream=${version%-*}
project=$(sed -nE 's/^project\(quorvane VERSION ([^ )]+).*/\1/p' "$top/CMakeLists.txt")
[ "$project" = "$upstream" ] || fail "debian/changelog's version $version is not of the CMake project's VERSION $project"
# The first version of the two packages, which took over from CPack's one.
split=1.50-1
arch=$(dpkg --print-architecture)
work=$build/deb
rm -rf "$work"
src=$work/quorvane-$upstream

# copy_tree DIR: the tree's files into DIR: those git knows of (tracked or
# new, not ignored) in a checkout, else everything but build directories.
copy_tree() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar -c --null -T -) | tar -x -C "$1"
  else
    tar -C "$top" -c --exclude='./build*' --exclude=./out --exclude=./obj-* . | tar -x -C "$1"
  fi
  [ -f "$1/debian/control" ] || fail "the copy of the tree in $1 has no debian/control"
}
copy_tree "$src"
tar -C "$work" -c --sort=name --exclude="quorvane-$upstream/debian" "quorvane-$upstream" |
  gzip -n > "$work/quorvane_$upstream.orig.tar.gz"

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) > "$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  fail "dpkg-buildpackage failed (the whole log: $work/build.log)"
fi
grep -q '100% tests passed' "$work/build.log" || fail "dh_auto_test ran no tests, or not all passed"

changes=$work/quorvane_${version}_$arch.changes
[ -f "$changes" ] && [ -f "$work/quorvane_$version.dsc" ] || fail "no .changes or .dsc for $version"
server=$work/quorvane_${version}_$arch.deb
advert=$work/quorvane-advert_${version}_$arch.deb
[ -f "$server" ] && [ -f "$advert" ] || fail "dpkg-buildpackage made no quorvane and quorvane-advert packages"

# lintian: every tag it prints is one to fix; the overridden ones show as
# O: with --show-overrides, and each override must still match a tag. The
# whole upload first, then the source package and each package alone, as
# a sysop would check the one file they were given; the -dbgsym packages
# only with their source, since their /usr/share/doc is a link into their
# package's, which lintian can follow only when it sees both.
lint() {  # lint FILE OUT: lintian on FILE prints no tag but overridden ones
  lintian --pedantic --display-info --display-experimental --show-overrides "$1" > "$2" 2>&1 || true
  local tags
  tags=$(grep -vE '^(O: |N: |running with root privileges)' "$2" || true)
  [ -z "$tags" ] || fail "lintian --pedantic $(basename "$1"): $tags"
}
lint "$changes" "$work/lintian.txt"
for f in "$work/quorvane_$version.dsc" "$server" "$advert"; do
  lint "$f" "$work/lintian-$(basename "$f").txt"
done
overrides=$(cat "$src"/debian/*.lintian-overrides "$src"/debian/source/lintian-overrides |
  grep -cvE '^(#|$)')
used=$(grep -c '^O: ' "$work/lintian.txt" || true)
[ "$used" -ge "$overrides" ] || fail "lintian used $used of the $overrides overrides in debian/"
grep -q 'unused-override\|mismatched-override' "$work/lintian.txt" && fail "an override in debian/ matches no tag"

field() { dpkg-deb -f "$1" "$2"; }
font=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' console-data)
for deb in "$server" "$advert"; do
  name=$(basename "$deb")
  [ "$(field "$deb" Version)" = "$version" ] || fail "$name: Version $(field "$deb" Version)"
  [ "$(field "$deb" Section)" = comm ] || fail "$name: Section $(field "$deb" Section)"
  [ "$(field "$deb" Built-Using)" = "$font" ] || fail "$name: Built-Using '$(field "$deb" Built-Using)', not '$font'"
  [[ $(field "$deb" Depends) == *libc6* ]] || fail "$name: Depends names no libc6"
  # (grep -q on a pipe would end dpkg-deb early, which pipefail counts)
  grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +md5sums' <<<"$(dpkg-deb -I "$deb")" || fail "$name has no md5sums"
  for dep in $(field "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//'); do
    [[ $(dpkg-query -W -f='${Status}' "$dep" 2>/dev/null) == 'install ok installed' ]] ||
      fail "$name: Depends names $dep, which is not an installed package here"
  done
done
depends=$(field "$server" Depends)
if grep -qiE 'sdl|libx|wayland|libgl|libpng|libgif|libjpeg|asound|pulse' <<<"$depends"; then
  fail "the server package depends on a display, sound or image library: $depends"
fi
[[ $(field "$advert" Depends) == *libsdl2* ]] || fail "quorvane-advert does not depend on SDL2: $(field "$advert" Depends)"
for f in Breaks Replaces; do
  [ "$(field "$advert" $f)" = "quorvane (<< $split)" ] || fail "quorvane-advert: $f '$(field "$advert" $f)'"
done

# The files of each package.
declare -A package_of=([quorvane]=quorvane [quorvcfg]=quorvane [quorvane-log]=quorvane [quorvane-paths]=quorvane
  [advert-term]=quorvane [advert]=quorvane-advert [advert-capture]=quorvane-advert)
for deb in "$server" "$advert"; do
  pkg=$(field "$deb" Package)
  dpkg-deb -c "$deb" > "$work/$pkg.contents"
  outside=$(awk '{print $NF}' "$work/$pkg.contents" |
    grep -vE '^\./(|usr/|usr/bin/.*|usr/share/|usr/share/man/(|man1/.*)|usr/share/doc/(|'"$pkg"'/.*)|usr/share/lintian/(|overrides/(|'"$pkg"')))$' || true)
  [ -z "$outside" ] || fail "$pkg installs outside /usr/bin, /usr/share/man/man1, its /usr/share/doc and lintian overrides: $outside"
  grep -qE "^-rw-r--r-- root/root .* \./usr/share/doc/$pkg/copyright$" "$work/$pkg.contents" ||
    fail "$pkg has no /usr/share/doc/$pkg/copyright"
  mine=0
  for p in "${!package_of[@]}"; do
    [ "${package_of[$p]}" = "$pkg" ] || continue
    mine=$((mine + 1))
    grep -qE "^-rwxr-xr-x root/root .* \./usr/bin/$p$" "$work/$pkg.contents" ||
      fail "$pkg has no executable, root-owned /usr/bin/$p"
    grep -qE "^-rw-r--r-- root/root .* \./usr/share/man/man1/$p\.1\.gz$" "$work/$pkg.contents" ||
      fail "$pkg has no manual page /usr/share/man/man1/$p.1.gz"
  done
  [ "$(grep -c ' \./usr/bin/.' "$work/$pkg.contents")" -eq $mine ] || fail "$pkg's /usr/bin is not its $mine programs"
done
for f in README.md examples/activity.log examples/header.ans examples/quorvane.cron \
         examples/quorvane.service examples/quorvane.timer examples/quorvane.logrotate; do
  grep -qE " \./usr/share/doc/quorvane/$f(\.gz)?$" "$work/quorvane.contents" ||
    fail "quorvane has no /usr/share/doc/quorvane/$f"
done
grep -q 'Files: \*' "$src/debian/copyright" && grep -q '^License: GPL-2+' "$src/debian/copyright" &&
  grep -q 'cp850-8x8.psf.gz' "$src/debian/copyright" || fail "debian/copyright names not the licence and the font"

# The package files that README.md and docs/install.md tell to install are
# those of this version.
named=$(cd "$top" && grep -ohE 'quorvane(-advert)?_[0-9][^_ ]*_' README.md docs/install.md | sort -u)
[ -n "$named" ] || fail "README.md and docs/install.md name no package file"
for n in $named; do
  [[ $n == *_${version}_ ]] || fail "the docs name $n, but the packages are of version $version"
done
# The upstream tarball README.source makes, and the directory in it.
named=$(cd "$top" && grep -ohE 'quorvane[-_][0-9][0-9.]*(\.orig\.tar\.gz|/)' debian/README.source | LC_ALL=C sort -u)
[ "$named" = "$(printf '%s\n' "quorvane-$upstream/" "quorvane_$upstream.orig.tar.gz")" ] ||
  fail "debian/README.source names $(tr "\n" " " <<<"$named"), not the upstream version $upstream"

# The programs as unpacked.
scratch=$(mktemp -d /tmp/qv.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$server" "$scratch/x"
dpkg -x "$advert" "$scratch/x"
for f in "$scratch"/x/usr/bin/*; do
  expect_stripped "$f"
done
expect_default_slots "$scratch/x/usr/bin/quorvane"
expect_man_pages_render "$scratch/x/usr/share/man"
expect_usage "$scratch/x/usr/bin/quorvane"
expect_configured_run "$scratch/x/usr/bin" "$scratch/x/usr/share/doc/quorvane/examples" "$scratch"
out=$("$scratch/x/usr/bin/advert-capture" --version) || fail "the packaged advert-capture --version failed"
[ "$out" = "advert-capture (Quorvane) $upstream" ] || fail "advert-capture --version printed: $out"

# The release CPack made before the split: quorvane 1.50, one package
# holding what the two hold now (its files came from the same install tree).
cpack=${split%-*}
old=$scratch/old
mkdir -p "$old/DEBIAN"
dpkg -x "$server" "$old"
dpkg -x "$advert" "$old"
rm -rf "$old/usr/share/doc/quorvane-advert"
cat > "$old/DEBIAN/control" <<END
Package: quorvane
Version: $cpack
Architecture: $arch
Maintainer: $(field "$server" Maintainer)
Depends: $(field "$server" Depends), $(field "$advert" Depends)
Section: comm
Priority: optional
Description: activity bulletin and VGA advert for bulletin boards
 The single package that came before quorvane and quorvane-advert.
END
(cd "$old" && find usr -type f -exec md5sum {} + > DEBIAN/md5sums)
cpack_deb=$scratch/quorvane_${cpack}_$arch.deb
dpkg-deb --root-owner-group -Zgzip -b "$old" "$cpack_deb" >/dev/null

# The Debian release before this one: this tree packaged by the same
# debian/ at 1.49-1 (the changelog's one entry; its takeover of CPack's
# package moved down with it), built without its tests.
prev_version=1.49-1
prev_src=$work/prev/quorvane-${prev_version%-*}
copy_tree "$prev_src"
sed -i "s/(<< $split)/(<< $prev_version)/" "$prev_src/debian/control"
cat > "$prev_src/debian/changelog" <<END
quorvane ($prev_version) unstable; urgency=medium

  * The release before this one, which check_deb.sh upgrades from.

 -- $(cd "$top" && dpkg-parsechangelog -S Maintainer)  $(cd "$top" && dpkg-parsechangelog -S Date)
END
if ! (cd "$prev_src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) > "$work/prev-build.log" 2>&1; then
  tail -40 "$work/prev-build.log" >&2
  fail "dpkg-buildpackage of $prev_version failed (the whole log: $work/prev-build.log)"
fi
prev_server=$work/prev/quorvane_${prev_version}_$arch.deb
prev_advert=$work/prev/quorvane-advert_${prev_version}_$arch.deb
for deb in "$prev_server" "$prev_advert"; do
  [ "$(field "$deb" Version)" = "$prev_version" ] || fail "$(basename "$deb"): not of version $prev_version"
done

# A scratch root whose dpkg database holds the packages ours depend on, as
# installed here, and nothing else.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/available"
deps=$( { field "$server" Depends; echo ,; field "$advert" Depends; } | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/ //g' | sort -u | grep .)
for dep in $deps; do
  dpkg-query -s "$dep" >> "$root/var/lib/dpkg/status"
  echo >> "$root/var/lib/dpkg/status"
  touch "$root/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$dep").list"
done
# Not as root, dpkg runs under fakeroot, which keeps the owners it sets.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || fail "not root, and fakeroot is not installed for dpkg --root"
  as_root=(fakeroot -s "$scratch/fakeroot.state" -i "$scratch/fakeroot.state" --)
  touch "$scratch/fakeroot.state"
fi
rootdpkg() {
  "${as_root[@]}" dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-not-root "$@" > "$scratch/dpkg.out" 2>&1 ||
    fail "dpkg $*: $(cat "$scratch/dpkg.out")"
}
expect_state() {  # expect_state PACKAGE VERSION|-: installed at VERSION, or not at all
  local got
  got=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status} ${Version}' "$1" 2>/dev/null || true)
  if [ "$2" = - ]; then
    [ -z "$got" ] || [[ $got == not-installed* ]] || fail "$1 is still known to dpkg after purging: $got"
  else
    [ "$got" = "installed $2" ] || fail "$1 is '$got', not installed at $2"
  fi
}
verified() {  # verified STEP: dpkg --verify finds nothing, the files are there
  local out
  out=$("${as_root[@]}" dpkg --root="$root" --verify 2>"$scratch/verify.err") ||
    fail "$1: dpkg --verify: $out $(cat "$scratch/verify.err")"
  [ -z "$out" ] || fail "$1: dpkg --verify: $out"
}
owner() { dpkg-query --admindir="$root/var/lib/dpkg" -S "$1" 2>/dev/null | sed 's/:.*//'; }
# The root's files and directories but dpkg's database, one a line; and the
# files of dpkg's info directory.
files() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sed 's|^\./||' | grep . | sort); }
# (dpkg writes its database format, info/format, on its first run.)
info_files() { ls "$root/var/lib/dpkg/info" | grep -vx format || true; }
# holds STEP DEB...: the files on disk are the skeleton's and the DEBs',
# no more and no fewer.
holds() {
  local step=$1 diff
  shift
  diff=$(diff <({ cat "$scratch/files.before"
                  for deb in "$@"; do dpkg-deb -c "$deb" | awk '{print $6}'; done; } |
                sed 's|^\./||; s|/$||' | grep . | sort -u) <(files)) ||
    fail "$step: the files on disk are not those of $(for d in "$@"; do basename "$d"; done | tr '\n' ' '): $diff"
}
# as_before STEP: the root's files and dpkg's info directory are as they
# were before the first install.
as_before() {
  local diff
  diff=$(diff "$scratch/files.before" <(files)) || fail "$1: left in the root: $diff"
  diff=$(diff "$scratch/info.before" <(info_files)) || fail "$1: left in dpkg's info directory: $diff"
}
files > "$scratch/files.before"
info_files > "$scratch/info.before"

# CPack's 1.50, upgraded to the two packages, purged.
rootdpkg -i "$cpack_deb"
expect_state quorvane "$cpack"
verified "quorvane $cpack"
holds "quorvane $cpack" "$cpack_deb"
rootdpkg -i "$server" "$advert"
expect_state quorvane "$version"
expect_state quorvane-advert "$version"
verified "the upgrade from $cpack to $version"
holds "the upgrade from $cpack to $version" "$server" "$advert"
for p in "${!package_of[@]}"; do
  [ "$(owner "/usr/bin/$p")" = "${package_of[$p]}" ] ||
    fail "after the upgrade from $cpack /usr/bin/$p belongs to '$(owner "/usr/bin/$p")'"
done
rootdpkg -P quorvane-advert quorvane
as_before "purging after the upgrade from $cpack"

# The previous Debian release, upgraded, reinstalled, removed and purged.
rootdpkg -i "$prev_server" "$prev_advert"
expect_state quorvane "$prev_version"
expect_state quorvane-advert "$prev_version"
verified "quorvane $prev_version"
holds "quorvane $prev_version" "$prev_server" "$prev_advert"
rootdpkg -i "$server" "$advert"
expect_state quorvane "$version"
expect_state quorvane-advert "$version"
verified "the upgrade from $prev_version to $version"
holds "the upgrade from $prev_version to $version" "$server" "$advert"
for p in "${!package_of[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "after the upgrade /usr/bin/$p is missing"
  [ "$(owner "/usr/bin/$p")" = "${package_of[$p]}" ] ||
    fail "after the upgrade /usr/bin/$p belongs to '$(owner "/usr/bin/$p")'"
done

rootdpkg -i "$server" "$advert"
verified "the reinstall"
expect_state quorvane "$version"
holds "the reinstall" "$server" "$advert"

rootdpkg -r quorvane-advert quorvane
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print | head -5)
[ -z "$left" ] || fail "files left after removing the packages: $left"
rootdpkg -P quorvane-advert quorvane
expect_state quorvane -
expect_state quorvane-advert -
as_before "purging"
left=$(info_files | grep -E '^quorvane' || true)
[ -z "$left" ] || fail "dpkg still keeps: $left"

echo "check_deb: $(cd "$work" && ls ./*.deb ./*.dsc | sed 's|^\./||' | tr '\n' ' ')"
echo "check_deb: lintian --pedantic on the upload, the .dsc and each package: no tags, $used overridden; quorvane Depends: $depends"
echo "check_deb: in a scratch root, $cpack (CPack's) upgraded and purged, $prev_version upgraded, reinstalled, removed and purged: dpkg --verify clean, the packages' files and no more, nothing left"
