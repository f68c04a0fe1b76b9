#!/usr/bin/env bash
# Whole-run benchmark: builds the programs, makes inputs in a temporary folder and times
# tarvik1me and tarvik1m on them, with peak memory.
#   bench/run.sh [records]   timed runs (default 1000000 records)
#   bench/run.sh --soak      10,000,000 records: blocks, pages and peak memory checked
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset build >/dev/null
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
generate=build/bench/bench/generate

# One run: prints its seconds and peak memory in KiB.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

if [ "${1:-}" = "--soak" ]; then
  records=10000000
  "$generate" "$records" >"$work/in.txt"
  "$generate" 1000 >"$work/small.txt"
  read -r _ small_kib < <(measure build/release/tarvik1me "$work/small.txt" "$work/small-report.txt")
  read -r seconds kib < <(measure build/release/tarvik1me "$work/in.txt" "$work/report.txt")
  blocks=$(LC_ALL=C grep -c $'^\xDC ' "$work/report.txt")
  pages=$(LC_ALL=C grep -c 'CRITICAL   DAYS' "$work/report.txt")
  echo "soak: $records records in ${seconds} s; report $(stat -c %s "$work/report.txt") bytes"
  echo "soak: $blocks blocks (want $records), $pages pages (want $((records / 10)))"
  echo "soak: peak ${kib} KiB; for 1000 records ${small_kib} KiB"
  [ "$blocks" -eq "$records" ] && [ "$pages" -eq $((records / 10)) ]
  exit
fi

records=${1:-1000000}
"$generate" "$records" >"$work/in.txt"
"$generate" 1000 >"$work/small.txt"
echo "input: $records records, $(stat -c %s "$work/in.txt") bytes"
for program in tarvik1me tarvik1m; do
  read -r seconds kib < <(measure "build/release/$program" "$work/in.txt" "$work/report.txt")
  size=$(stat -c %s "$work/report.txt")
  rate=$(awk -v n="$records" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
  echo "$program, report to a file: ${seconds} s, ${rate} records/s, peak ${kib} KiB, report ${size} bytes"
done
read -r seconds kib < <(measure build/release/tarvik1me "$work/in.txt" /dev/null)
echo "tarvik1me, report to /dev/null: ${seconds} s, peak ${kib} KiB"
read -r seconds kib < <(measure build/release/tarvik1me "$work/small.txt" "$work/small-report.txt")
echo "tarvik1me, 1000 records: ${seconds} s, peak ${kib} KiB"
