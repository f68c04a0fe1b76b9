#!/usr/bin/env bash
# Builds the Debian source package's binary package the Debian way from the committed
# sources (dynamically linked, every hardening flag, the test suite run by dh_auto_test)
# in a temporary folder, and checks the result with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n '1s/^tarvik (\([^)]*\)).*/\1/p' debian/changelog)
work=$(mktemp -d)
chmod 755 "$work"  # some tests run the programs as the user nobody
trap 'rm -rf "$work"' EXIT
git archive --prefix="tarvik-$version/" HEAD | tar -x -C "$work"
(cd "$work/tarvik-$version" && dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -n 60 "$work/build.log"
  exit 1
}
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/build.log"
changes=$(ls "$work"/tarvik_*.changes)
lintian --fail-on error,warning "$changes"
deb=$(ls "$work"/tarvik_*.deb)
dpkg-deb -f "$deb" Package Version Architecture Depends
root="$work/root"
dpkg -x "$deb" "$root"
(cd "$work" && "$root/usr/bin/tarvik1me" "$OLDPWD/tests/golden/may1995.in" installed.txt >/dev/null)
cmp "$work/installed.txt" tests/golden/may1995_en.txt
echo "dpkg-buildpackage and lintian passed: $(basename "$deb")"
