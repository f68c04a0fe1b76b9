#!/usr/bin/env bash
# A folder of calendars against one calendar of the same list, paired: each round syncs
# and then runs --format=ics into one file, --each-person into an empty folder, and
# --each-person again over the folder it made (an unchanged list). Prints each round and
# the medians, with the ratios to the one file.
#   bench/each_person.sh [people [months [rounds]]]   (default 10000 12 11)
set -euo pipefail
cd "$(dirname "$0")/.."
people=${1:-10000} months=${2:-12} rounds=${3:-11}
cmake --workflow --preset build >/dev/null
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=build/bench/bench
program=build/release/tarvik1me
"$tools/generate" --roster "$people" >"$work/roster.csv"
options=(--quiet --input-format=csv --month=2027-01 "--months=$months" --format=ics)
seconds() { "$tools/timerun" 1 "$@" | tail -n 1 | cut -d' ' -f1; }
one=() first=() again=()
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/one.ics" "$work/cal"
  sync
  one+=("$(seconds "$program" "${options[@]}" "$work/roster.csv" "$work/one.ics")")
  sync
  first+=("$(seconds "$program" "${options[@]}" --each-person "$work/roster.csv" "$work/cal")")
  sync
  again+=("$(seconds "$program" "${options[@]}" --each-person "$work/roster.csv" "$work/cal")")
  echo "round $round: one file ${one[-1]} s, the folder ${first[-1]} s, again ${again[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m1=$(median "${one[@]}") m2=$(median "${first[@]}") m3=$(median "${again[@]}")
echo "$people people, $months months, $(ls -A "$work/cal" | wc -l) files in the folder"
awk -v a="$m1" -v b="$m2" -v c="$m3" 'BEGIN {
  printf "medians: one file %.3f s; the folder %.3f s (%.2fx); again %.3f s (%.2fx)\n", a, b, b / a, c, c / a }'
