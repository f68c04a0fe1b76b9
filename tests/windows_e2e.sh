#!/usr/bin/env bash
# The Windows programs end to end under Wine: golden reports with CR LF line ends, the
# console texts, the exit statuses, device names as report names.
# Usage: tests/windows_e2e.sh BUILD_DIR   (with tarvik1me.exe and tarvik1m.exe in it)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd) || exit 1
build=$(cd "$1" && pwd) || exit 1
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$build/wine}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
passes=0

crlf() { sed 's/$/\r/' "$1"; }
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
    explain "$@"
  fi
}
# What a failed check saw: the files compared, the last run's status, console and Wine's
# own messages, so that a failure that does not come again can still be read.
explain() {
  [ "$1" = same ] && { cmp "$2" "$3"; ls -l "$2" "$3"; } 2>&1 | sed 's/^/  /'
  echo "  the last run: ${last:-} status ${status:-}"
  sed 's/^/  console: /' "$work/console" 2>/dev/null | head -n 20
  sed 's/^/  stderr: /' "$work/stderr" 2>/dev/null | tail -n 20
}
# Runs a program with the caller's redirections: wine_run EXE ARGS... ; sets last and
# status, and returns the status.
wine_run() {
  local exe=$1
  shift
  last="$exe $*"
  "$wine" "$build/$exe" "$@"
  status=$?
  return $status
}
# Runs a program without input: run EXE ARGS... ; the console and Wine's messages kept.
run() { wine_run "$@" >"$work/console" 2>"$work/stderr" </dev/null; }
same() { cmp -s "$1" "$2"; }
is() { [ "$1" = "$2" ]; }

cp "$here/golden/may1995.in" in.txt
crlf "$here/golden/may1995_en.txt" >want_en.txt
crlf "$here/golden/may1995_ru.txt" >want_ru.txt
crlf "$here/golden/may1995_en.utf8.txt" >want_en8.txt
crlf "$here/golden/may1995_ru.utf8.txt" >want_ru8.txt
printf '5/1995,12/3/1960,14:30,Smith\r\nEnd of input file\r\n' >want_console.txt

run tarvik1me.exe in.txt en.txt
check "English report, status" is "$status" 0
check "English report with CR LF" same en.txt want_en.txt
check "English console with CR LF" same console want_console.txt
run tarvik1m.exe in.txt ru.txt
check "Russian report with CR LF" same ru.txt want_ru.txt
run tarvik1me.exe --utf8 in.txt en8.txt
check "English UTF-8 report" same en8.txt want_en8.txt
run tarvik1m.exe in.txt ru8.txt --utf8
check "Russian UTF-8 report" same ru8.txt want_ru8.txt

run tarvik1me.exe in.txt
check "the default report is out" same out want_en.txt
rm -f out
run tarvik1me.exe
check "usage: status 13" is "$status" 13
check "usage: seven lines" is "$(wc -l <console)" 7
check "usage: no file touched" [ ! -e out ]
run tarvik1me.exe missing.txt rep.txt
check "missing input: status 13" is "$status" 13
check "missing input: message" is "$(cat console)" $'Error open input file\r'
check "missing input: no report" [ ! -e rep.txt ]
run tarvik1me.exe in.txt in.txt
check "the input as report: status 13" is "$status" 13
check "the input as report: untouched" same in.txt "$here/golden/may1995.in"
mkdir folder
run tarvik1me.exe in.txt folder
check "a folder as report: status 13" is "$status" 13
run tarvik1me.exe --version
check "--version" is "$(cat console)" $'tarvik1me 1.0.0\r'
run tarvik1me.exe --bogus
check "unknown option: status 13" is "$status" 13

printf '5/1995,12/3/1960,14:30,Smith\n5/1995,31/4/1960,1:1,X\n' >two.txt
run tarvik1me.exe two.txt NUL
check "NUL as report: status 0" is "$status" 0
check "NUL as report: no file made" [ ! -e NUL ]
check "NUL as report: messages" is "$(tr -d '\r' <console)" \
  $'5/1995,12/3/1960,14:30,Smith\n5/1995,31/4/1960,1:1,X\nError vrong date\nEnd of input file'
# CON is the console, so this run gets a terminal (script(1) makes one).
script -qefc "'$wine' '$build/tarvik1me.exe' two.txt CON" /dev/null >console 2>&1 </dev/null
check "CON as report: status 0" is "$?" 0
check "CON as report: the report on the console" grep -q 'CRITICAL   DAYS' console
check "CON as report: no file made" [ ! -e CON ]
printf 'x y\n' >keys.txt
wine_run tarvik1me.exe two.txt paused.txt r >console 2>stderr <keys.txt
check "pause without a console: status" is "$?" 0
check "pause without a console: prompt" grep -q 'For output page 1 press space bar' console

cp "$here/golden/rejects.in" mixed.txt
run tarvik1me.exe --rejects=rejects.csv mixed.txt mixed-rep.txt
check "rejects file: status 0" is "$status" 0
check "rejects file: the POSIX bytes (binary mode)" same rejects.csv "$here/golden/rejects_en.csv"
run tarvik1m.exe --rejects=rejects-ru.csv mixed.txt mixed-rep.txt
check "Russian rejects file" same rejects-ru.csv "$here/golden/rejects_ru.csv"
cp in.txt people.txt
run tarvik1me.exe en.txt people.txt
check "swapped arguments: status 13" is "$status" 13
check "swapped arguments: the list untouched" same people.txt in.txt
wine_run tarvik1me.exe in.txt - >stdout.txt 2>console </dev/null
check "report to standard output: status 0" is "$?" 0
check "report to standard output, with CR LF" same stdout.txt want_en.txt
check "report to standard output: console on standard error" same console want_console.txt
wine_run tarvik1me.exe - from-stdin.txt >console 2>stderr <in.txt
check "input from standard input" same from-stdin.txt want_en.txt

cp "$here/golden/formats.in" formats.in
for format in csv jsonl ics; do
  SOURCE_DATE_EPOCH=1797940800 run tarvik1me.exe --format=$format formats.in "formats.$format"
  check "--format=$format: the POSIX bytes (binary mode)" same "formats.$format" \
    "$here/golden/formats_en.$format"
done
run tarvik1m.exe --format=grid formats.in formats.grid
crlf "$here/golden/formats_ru.grid" >want_grid.txt
check "--format=grid: text, with CR LF" same formats.grid want_grid.txt
cp "$here/golden/names.in" names.in
run tarvik1me.exe --utf8 --format=grid names.in names.grid
crlf "$here/golden/names_en.utf8.grid" >want_names.txt
check "--utf8 --format=grid: names padded to their terminal width" same names.grid want_names.txt
run tarvik1m.exe --format=html formats.in formats.html
check "--format=html: the POSIX bytes (binary mode)" same formats.html "$here/golden/formats_ru.html"
SOURCE_DATE_EPOCH=1797940800 wine_run tarvik1m.exe --format=ics formats.in - \
  >stdout.ics 2>stderr </dev/null
check "--format=ics to standard output: the POSIX bytes" same stdout.ics "$here/golden/formats_ru.ics"

# A roster in Windows-1251 read through the system's code page, as its UTF-8 twin is.
printf 'name;birth\r\n\xc0\xed\xed\xe0;12.03.1960\r\n' >cp1251.csv
printf 'name;birth\r\n\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0;12.03.1960\r\n' >utf8.csv
run tarvik1m.exe --input-format=csv --month=1995-05 --input-encoding=cp1251 cp1251.csv cp1251.txt
check "--input-encoding=cp1251: status 0" is "$status" 0
run tarvik1m.exe --input-format=csv --month=1995-05 utf8.csv utf8.txt
check "--input-encoding=cp1251: the names of the UTF-8 list" same cp1251.txt utf8.txt
run tarvik1me.exe --input-format=csv --input-encoding=utf-7 cp1251.csv none.txt
check "an encoding not known: status 13, nothing written" [ "$status" = 13 -a ! -e none.txt ]

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
