#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The install as a sysop gets it: cmake --install BUILD_DIR --strip into a
# scratch DESTDIR with the default prefix /usr/local, then
#   - the tree: each program built in BUILD_DIR in bin/, stripped, with its
#     manual page (gzipped) under share/man/man1, the docs and the
#     examples (cron, systemd, logrotate) under share/doc/quorvane;
#   - the stripped quorvane still has its three slots, defaults in place, at
#     8917, 9008 and 9073; the installed quorvcfg patches the installed
#     quorvane, which then reads its new paths;
#   - the files named in BUILD_DIR/install_manifest.txt are every file
#     installed, each under /usr/local, so the uninstall of docs/install.md
#     (the manifest's lines under /usr/local, removed) removes them all.
#
#   scripts/check_install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package_checks.sh
. "$here/package_checks.sh"
build=$(cd "${1:?usage: check_install.sh BUILD_DIR}" && pwd)

# A short scratch path: the board's absolute paths must fit in 40 characters.
scratch=$(mktemp -d /tmp/qv.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr/local --strip >/dev/null
root=$dest/usr/local

mapfile -t programs < <(built_programs "$build")
for p in quorvane quorvcfg; do
  [ -x "$root/bin/$p" ] || fail "$p is not installed in bin/"
done

expected=()
for p in "${programs[@]}"; do
  expected+=("bin/$p" "share/man/man${man_section[$p]}/$p.${man_section[$p]}.gz")
done
for f in activity.log header.ans quorvane.cron quorvane.service quorvane.timer quorvane.logrotate; do
  expected+=("share/doc/quorvane/examples/$f")
done
expected+=(share/doc/quorvane/README.md share/doc/quorvane/docs/README.md share/doc/quorvane/docs/design.md)

for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing from the install: /usr/local/$f"
done
(cd "$root" && find . -type f | sed 's|^\./||' | sort) > "$scratch/files"
unexpected=$(grep -vE '^(bin/|share/man/man[16]/[a-z-]+\.[16]\.gz$|share/doc/quorvane/)' "$scratch/files" || true)
[ -z "$unexpected" ] || fail "files outside bin/, share/man and share/doc/quorvane: $unexpected"
[ "$(grep -c '^bin/' "$scratch/files")" -eq "${#programs[@]}" ] ||
  fail "bin/ holds $(grep '^bin/' "$scratch/files" | tr '\n' ' ')but the build made ${programs[*]}"

for p in "${programs[@]}"; do
  expect_stripped "$root/bin/$p"
done
expect_man_pages_render "$root/share/man"
expect_default_slots "$root/bin/quorvane"
expect_usage "$root/bin/quorvane"
expect_configured_run "$root/bin" "$root/share/doc/quorvane/examples" "$scratch"

# The uninstall that the docs give, the manifest's lines under /usr/local
# removed; the manifest names the files without DESTDIR, so they are
# removed under it here.
[ -s "$build/install_manifest.txt" ] || fail "no install_manifest.txt in $build"
grep -qvx '/usr/local/.*' "$build/install_manifest.txt" && fail "install_manifest.txt names files outside /usr/local"
grep -x '/usr/local/.*' "$build/install_manifest.txt" | sed "s|^|$dest|" | xargs -r -d '\n' rm -f --
left=$(find "$dest" -type f | head -3)
[ -z "$left" ] || fail "files left after removing those of install_manifest.txt: $left"

echo "check_install: ${#programs[@]} programs (${programs[*]}), $(wc -l < "$scratch/files") files; stripped quorvane configured and run; uninstalled by the manifest"
