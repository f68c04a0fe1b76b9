#!/usr/bin/env bash
# Builds the Debian package from the release build, checks its files and metadata with
# lintian, unpacks it into a temporary root and runs the installed program on the example.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release

(cd "$build" && rm -f tarvik_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tarvik_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$build/package-files"
for file in ./usr/bin/tarvik1me ./usr/bin/tarvik1m \
            ./usr/share/man/man1/tarvik1me.1.gz ./usr/share/man/man1/tarvik1m.1.gz \
            ./usr/share/doc/tarvik/people.txt ./usr/share/doc/tarvik/README.md.gz \
            ./usr/share/doc/tarvik/changelog.gz ./usr/share/doc/tarvik/copyright \
            ./usr/share/lintian/overrides/tarvik; do
  grep -qx "$file" "$build/package-files" || { echo "missing from the package: $file"; exit 1; }
done

# Errors and warnings fail; the overrides in the package say why the rest is so.
lintian --fail-on error,warning "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
(cd "$root" && ./usr/bin/tarvik1me usr/share/doc/tarvik/people.txt installed.txt >/dev/null)
"$build/tarvik1me" examples/people.txt "$root/built.txt" >/dev/null
cmp "$root/installed.txt" "$root/built.txt"
if file "$root/usr/bin/tarvik1me" | grep -q 'not stripped'; then
  echo "the installed program is not stripped"
  exit 1
fi
"$root/usr/bin/tarvik1m" --version
echo "the installed program writes the same report as the built one"
