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
#   - the package files README.md and docs/install.md name are of this
#     version;
#   - the files: quorvane, quorvcfg, quorvane-paths and advert-term in
#     quorvane, advert and advert-capture in quorvane-advert, each
#     root-owned and executable in /usr/bin with its manual page, the docs,
#     examples and copyright; unpacked, the programs stripped, the slots at
#     their offsets, the pages rendering cleanly, quorvane configured by the
#     package's quorvcfg and run;
#   - install, upgrade over quorvane 1.50 (one package holding all six
#     programs, as it was shipped before), reinstall, remove and purge in a
#     scratch root with dpkg --root: dpkg --verify clean after each, and
#     nothing left behind at the end.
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
arch=$(dpkg --print-architecture)
work=$build/deb
rm -rf "$work"
src=$work/quorvane-$upstream
mkdir -p "$src"

# The tree's files: those git knows of (tracked or new, not ignored) in a
# checkout, else everything but build directories.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T -) | tar -x -C "$src"
else
  tar -C "$top" -c --exclude='./build*' --exclude=./out --exclude=./obj-* . | tar -x -C "$src"
fi
[ -f "$src/debian/control" ] || fail "the copy of the tree has no debian/control"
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
# O: with --show-overrides, and each override must still match a tag.
lintian --pedantic --display-info --display-experimental --show-overrides "$changes" \
  > "$work/lintian.txt" 2>&1 || true
tags=$(grep -vE '^(O: |N: |running with root privileges)' "$work/lintian.txt" || true)
[ -z "$tags" ] || fail "lintian --pedantic: $tags"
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
  [ "$(field "$advert" $f)" = "quorvane (<< $version)" ] || fail "quorvane-advert: $f '$(field "$advert" $f)'"
done

# The files of each package.
declare -A package_of=([quorvane]=quorvane [quorvcfg]=quorvane [quorvane-paths]=quorvane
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

# The previous release: quorvane 1.50, one package holding what the two
# hold now (its files came from the same install tree).
old=$scratch/old
mkdir -p "$old/DEBIAN"
dpkg -x "$server" "$old"
dpkg -x "$advert" "$old"
rm -rf "$old/usr/share/doc/quorvane-advert"
cat > "$old/DEBIAN/control" <<EOF
Package: quorvane
Version: $upstream
Architecture: $arch
Maintainer: $(field "$server" Maintainer)
Depends: $(field "$server" Depends), $(field "$advert" Depends)
Section: comm
Priority: optional
Description: activity bulletin and VGA advert for bulletin boards
 The single package that came before quorvane and quorvane-advert.
EOF
(cd "$old" && find usr -type f -exec md5sum {} + > DEBIAN/md5sums)
dpkg-deb --root-owner-group -Zgzip -b "$old" "$scratch/quorvane_${upstream}_$arch.deb" >/dev/null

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

rootdpkg -i "$scratch/quorvane_${upstream}_$arch.deb"
expect_state quorvane "$upstream"
verified "quorvane $upstream"
[ -x "$root/usr/bin/advert" ] || fail "quorvane $upstream did not install advert"

rootdpkg -i "$server" "$advert"
expect_state quorvane "$version"
expect_state quorvane-advert "$version"
verified "the upgrade to $version"
for p in "${!package_of[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "after the upgrade /usr/bin/$p is missing"
  [ "$(owner "/usr/bin/$p")" = "${package_of[$p]}" ] ||
    fail "after the upgrade /usr/bin/$p belongs to '$(owner "/usr/bin/$p")'"
done

rootdpkg -i "$server" "$advert"
verified "the reinstall"
expect_state quorvane "$version"

rootdpkg -r quorvane-advert quorvane
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print | head -5)
[ -z "$left" ] || fail "files left after removing the packages: $left"
rootdpkg -P quorvane-advert quorvane
expect_state quorvane -
expect_state quorvane-advert -
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -mindepth 1 ! -path ./var ! -path ./var/lib -print | head -5)
[ -z "$left" ] || fail "left after purging the packages: $left"
left=$(ls "$root/var/lib/dpkg/info" | grep -E '^quorvane' || true)
[ -z "$left" ] || fail "dpkg still keeps: $left"

echo "check_deb: $(cd "$work" && ls ./*.deb ./*.dsc | sed 's|^\./||' | tr '\n' ' ')"
echo "check_deb: lintian --pedantic: no tags, $used overridden; quorvane Depends: $depends"
echo "check_deb: installed over $upstream, reinstalled, removed and purged in a scratch root: dpkg --verify clean, nothing left"
