#!/usr/bin/env bash
# Builds the Debian package from the release build, checks its files and metadata with
# lintian, unpacks it into a temporary root and runs the installed program on the example.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release

# The package is reproducible: its files carry SOURCE_DATE_EPOCH's time (by default the
# changelog's date), so two builds of the same sources give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH
(cd "$build" && rm -f tarvik_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tarvik_*.deb)
echo "package: $deb"
first=$(mktemp)
cp "$deb" "$first"
touch README.md debian/changelog man/*.1  # the packaged files made again, later
cmake --build "$build" >/dev/null
(cd "$build" && rm -f tarvik_*.deb && cpack -G DEB >/dev/null)
if ! cmp -s "$first" "$deb"; then
  echo "two builds of the package differ"
  diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$deb") || true
  exit 1
fi
rm -f "$first"
echo "two builds give the same package: $(sha256sum "$deb" | cut -c1-16)"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$build/package-files"
for file in ./usr/bin/tarvik1me ./usr/bin/tarvik1m ./usr/libexec/tarvik/tarvik-sheet \
            ./usr/libexec/tarvik/tarvik-xlsx \
            ./usr/share/man/man1/tarvik1me.1.gz ./usr/share/man/man1/tarvik1m.1.gz \
            ./usr/share/man/ru/man1/tarvik1m.1.gz \
            ./usr/share/doc/tarvik/people.txt ./usr/share/doc/tarvik/README.md.gz \
            ./usr/share/doc/tarvik/changelog.gz ./usr/share/doc/tarvik/copyright \
            ./usr/share/lintian/overrides/tarvik ./lib/systemd/system/tarvik-calendars@.service \
            ./lib/systemd/system/tarvik-calendars@.timer ./usr/lib/sysusers.d/tarvik.conf \
            ./usr/share/doc/tarvik/examples/calendars.conf; do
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
# The installed program finds its workbook reader where the package puts it.
for program in "$root/usr/bin/tarvik1me" "$build/tarvik1me"; do
  "$program" --month=2026-12 --format=jsonl --quiet tests/workbooks/excel.xlsx \
    "$root/$(basename "$(dirname "$program")").jsonl" 2>/dev/null
done
cmp "$root/bin.jsonl" "$root/release.jsonl"
# And its workbook writer: the same workbook, byte for byte, as the built one's.
for program in "$root/usr/bin/tarvik1me" "$build/tarvik1me"; do
  SOURCE_DATE_EPOCH=1797940800 "$program" --month=2026-12 --format=xlsx --quiet \
    --input-format=csv examples/team.csv "$root/$(basename "$(dirname "$program")").xlsx"
done
cmp "$root/bin.xlsx" "$root/release.xlsx"
echo "the installed program writes the same report as the built one, reads and writes a workbook"
# The packaged units, with the packaged program: verified, and their command line run.
status=0
bash tests/check_units.sh "$root/lib/systemd/system" "$root/usr/bin/tarvik1me" examples/team.csv \
  "$root/usr/share/man/man1/tarvik1me.1.gz" ||
  status=$?
[ "$status" = 0 ] || [ "$status" = 77 ]
