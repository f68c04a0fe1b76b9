#!/usr/bin/env bash
# Whole-run benchmark: builds the programs, makes inputs in a temporary folder and times
# tarvik1me on them, with peak memory. Usage: bench/run.sh [records]  (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}

cmake --workflow --preset build >/dev/null
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/bench/bench/generate "$records" >"$work/in.txt"
build/bench/bench/generate 1000 >"$work/small.txt"
echo "input: $records records, $(stat -c %s "$work/in.txt") bytes"

# One timed run: prints seconds and peak memory (KiB).
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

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
