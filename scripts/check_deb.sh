#!/usr/bin/env bash
# The Debian package as a sysop gets it: cpack -G DEB in BUILD_DIR, then
#   - dpkg-deb -I: package quorvane, version 1.50, section, maintainer,
#     description, and dependencies computed by dpkg-shlibdeps (libc6 at
#     least, SDL2 when the advert is built), each an installed package here;
#   - apt-get -s install ./quorvane_*.deb would install it here;
#   - dpkg-deb -c: the programs in /usr/bin, root-owned and executable,
#     their manual pages, the docs and examples under /usr/share/doc/quorvane;
#   - dpkg -x into a scratch root: the programs stripped, the slots at their
#     offsets, the manual pages rendering cleanly, quorvane's usage text
#     with status 0, and a run configured by the package's quorvcfg.
#
#   scripts/check_deb.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package_checks.sh
. "$here/package_checks.sh"
build=$(cd "${1:?usage: check_deb.sh BUILD_DIR}" && pwd)
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (dpkg-dev; scripts/setup.sh installs it)"

rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"
debs=("$build"/quorvane_1.50_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no quorvane_1.50_*.deb"
deb=${debs[0]}

dpkg-deb -I "$deb" > "$build/deb-info.txt"
# The control archive holds md5sums too, which dpkg --verify checks against.
grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +md5sums' "$build/deb-info.txt" || fail "the package has no md5sums"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.50 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = comm ] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
[[ $depends == *libc6* ]] || fail "Depends does not name libc6: $depends"
advert=no
grep -q '^QUORVANE_ADVERT:BOOL=ON$' "$build/CMakeCache.txt" && advert=yes
if [ $advert = yes ]; then
  [[ $depends == *libsdl2* ]] || fail "Depends does not name SDL2: $depends"
else
  [[ $depends != *libsdl2* && $depends != *libpng* ]] || fail "the headless package depends on $depends"
fi
for dep in $(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/(.*//; s/|.*//'); do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
    fail "Depends names $dep, which is not an installed package here"
done

# apt takes it as the docs install it, dependencies and all (simulated:
# nothing is installed).
if command -v apt-get >/dev/null; then
  out=$(apt-get -s install "$deb" 2>&1) || fail "apt-get -s install refused the package: $out"
  [[ $out == *"Inst quorvane (1.50 "* || $out == *"quorvane is already the newest version (1.50)"* ]] ||
    fail "apt-get -s install would not install quorvane 1.50: $out"
fi

dpkg-deb -c "$deb" > "$build/deb-contents.txt"
mapfile -t programs < <(built_programs "$build")
for p in quorvane quorvcfg; do
  [[ " ${programs[*]} " == *" $p "* ]] || fail "$build has not built $p"
done
[ $advert = no ] || [[ " ${programs[*]} " == *" advert "* ]] || fail "$build has not built advert"
for p in "${programs[@]}"; do
  grep -qE "^-rwxr-xr-x root/root .* \./usr/bin/$p$" "$build/deb-contents.txt" ||
    fail "the package has no executable, root-owned /usr/bin/$p"
  page=usr/share/man/man${man_section[$p]}/$p.${man_section[$p]}.gz
  grep -qE "^-rw-r--r-- root/root .* \./$page$" "$build/deb-contents.txt" || fail "the package has no /$page"
done
[ "$(grep -c ' \./usr/bin/.' "$build/deb-contents.txt")" -eq ${#programs[@]} ] ||
  fail "the package's /usr/bin is not the ${#programs[@]} programs built"
for f in README.md docs/design.md examples/activity.log examples/header.ans examples/quorvane.cron \
         examples/quorvane.service examples/quorvane.timer examples/quorvane.logrotate; do
  grep -q " \./usr/share/doc/quorvane/$f$" "$build/deb-contents.txt" || fail "the package has no /usr/share/doc/quorvane/$f"
done
outside=$(awk '{print $NF}' "$build/deb-contents.txt" | grep -vE '^\./usr/(|bin/.*|share/|share/(man|doc)/.*)$' || true)
[ -z "$outside" ] || fail "the package installs outside /usr/bin, /usr/share/man and /usr/share/doc: $outside"

scratch=$(mktemp -d /tmp/qv.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
root=$scratch/root/usr
for f in "$root"/bin/*; do
  expect_stripped "$f"
done
expect_default_slots "$root/bin/quorvane"
expect_man_pages_render "$root/share/man"
expect_usage "$root/bin/quorvane"
expect_configured_run "$root/bin" "$root/share/doc/quorvane/examples" "$scratch"

echo "check_deb: $(basename "$deb"), $(stat -c %s "$deb") bytes, $(grep -c '^-' "$build/deb-contents.txt") files; Depends: $depends"
