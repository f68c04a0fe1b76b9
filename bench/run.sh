#!/usr/bin/env bash
# Whole-run benchmark: builds the programs, makes inputs in a temporary folder and times
# them (median of repeated runs), with peak memory and the ratios to the targets.
#   bench/run.sh [--cores N] [records]   timed runs (default 1000000 records); with
#                                        --cores, everything timed runs on N of the
#                                        processors this shell may use (taskset)
#   bench/run.sh --soak [records]        10,000,000 records (or as many as given, a
#                                        multiple of ten): blocks, pages, peak memory
#   bench/run.sh --scaling [records]     each format on 1, 2 and 5 processors, to a file
#                                        and to /dev/null (1,000,000 records)
set -euo pipefail
cd "$(dirname "$0")/.."

# The processors this shell may use, one number a line, from taskset's list ("0-3,8").
allowed_cpus() {
  local list range
  list=$(taskset -cp $$ | sed 's/.*: //')
  for range in ${list//,/ }; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
pin=()
cores=all
if [ "${1:-}" = "--cores" ]; then
  cores=$2
  shift 2
  list=$(allowed_cpus | head -n "$cores" | paste -sd, -)
  # A machine with fewer processors runs what it can: the rest of the README goes on.
  if [ "$(echo "$list" | tr , '\n' | wc -l)" -ne "$cores" ]; then
    have=$(allowed_cpus | wc -l)
    echo "bench/run.sh --cores $cores skipped: only $have processor$([ "$have" = 1 ] || echo s) to run on"
    exit 0
  fi
  pin=(taskset -c "$list")
fi

cmake --workflow --preset build >/dev/null
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=build/bench/bench
timed() { "${pin[@]}" "$tools/timerun" "$@"; }
english=build/release/tarvik1me
russian=build/release/tarvik1m

if [ "${1:-}" = "--soak" ]; then
  records=${2:-10000000}
  "$tools/generate" "$records" >"$work/in.txt"
  "$tools/generate" 1000 >"$work/small.txt"
  read -r _ small_kib _ < <(timed 1 "$english" "$work/small.txt" "$work/small-report.txt")
  read -r seconds kib _ < <(timed 1 "$english" "$work/in.txt" "$work/report.txt")
  blocks=$(LC_ALL=C grep -c $'^\xDC ' "$work/report.txt")
  pages=$(LC_ALL=C grep -c 'CRITICAL   DAYS' "$work/report.txt")
  echo "soak: $records records in ${seconds} s; report $(stat -c %s "$work/report.txt") bytes"
  echo "soak: $blocks blocks (want $records), $pages pages (want $((records / 10)))"
  echo "soak: peak ${kib} KiB; for 1000 records ${small_kib} KiB"
  [ "$blocks" -eq "$records" ] && [ "$pages" -eq $((records / 10)) ]
  exit
fi

if [ "${1:-}" = "--scaling" ]; then
  records=${2:-1000000}
  "$tools/generate" "$records" >"$work/in.txt"
  # The counts of processors there are here, up to five; each run held to the first N.
  counts=()
  for n in 1 2 5; do [ "$(allowed_cpus | wc -l)" -ge "$n" ] && counts+=("$n"); done
  declare -A on
  for n in "${counts[@]}"; do on[$n]=$(allowed_cpus | head -n "$n" | paste -sd, -); done
  formats=(report csv jsonl grid html ics)
  : >"$work/scaling"
  # 21 rounds; in each, every format, count and place once, the order turning from round
  # to round. Each line: format, place, processors, round, seconds, system seconds.
  runs=()
  for format in "${formats[@]}"; do
    for n in "${counts[@]}"; do runs+=("$format file $n" "$format null $n"); done
  done
  for round in $(seq 21); do
    for i in $(seq 0 $((${#runs[@]} - 1))); do
      read -r format place n <<<"${runs[(i + round) % ${#runs[@]}]}"
      if [ "$place" = file ]; then
        read -r t _ sys < <(taskset -c "${on[$n]}" "$tools/timerun" 1 --rm "$work/out" \
          "$english" --format="$format" "$work/in.txt" "$work/out")
      else
        read -r t _ sys < <(taskset -c "${on[$n]}" "$tools/timerun" 1 "$english" \
          --format="$format" "$work/in.txt" /dev/null)
      fi
      echo "$format $place $n $round $t $sys" >>"$work/scaling"
    done
  done
  echo "input: $records records; medians of 21 rounds (seconds), and the rounds' ratio to" \
    "one processor's (median and interquartile range)"
  printf '%-8s %-10s' format to
  for n in "${counts[@]}"; do printf ' %9s' "$n cpu"; done
  for n in "${counts[@]:1}"; do printf ' %18s' "$n / 1"; done
  printf '  %s\n' "more never slower"
  for format in "${formats[@]}"; do
    for place in file null; do
      series() { awk -v f="$format" -v p="$place" -v n="$1" '$1 == f && $2 == p && $3 == n {
        print $4, $5 }' "$work/scaling"; }
      declare -A fig=()
      for n in "${counts[@]}"; do
        fig[$n]=$(series "$n" | awk '{ print $2 }' | sort -g |
          awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      done
      printf '%-8s %-10s' "$format" "$([ "$place" = file ] && echo "a file" || echo /dev/null)"
      for n in "${counts[@]}"; do printf ' %9.3f' "${fig[$n]}"; done
      for n in "${counts[@]:1}"; do
        printf ' %18s' "$(join <(series "$n" | sort -k1,1) <(series 1 | sort -k1,1) |
          awk '{ print $2 / $3 }' | sort -g | awk '{ v[NR] = $1 } END {
            printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)],
              v[int((3 * NR + 3) / 4)] }')"
      done
      monotone=yes
      for i in $(seq 1 $((${#counts[@]} - 1))); do
        awk -v a="${fig[${counts[i]}]}" -v b="${fig[${counts[i - 1]}]}" 'BEGIN { exit !(a > b) }' &&
          monotone=no
      done
      printf '  %s\n' "$monotone"
    done
  done
  exit
fi

records=${1:-1000000}
"$tools/generate" "$records" >"$work/in.txt"
callgrind_records=$(( records < 50000 ? records : 50000 ))
"$tools/generate" "$callgrind_records" >"$work/callgrind.txt"
"$tools/generate" 1000 >"$work/small.txt"
"$tools/generate" 1 >"$work/one.txt"
report_mib=$(( ($("$english" "$work/in.txt" "$work/report.txt" >/dev/null; stat -c %s "$work/report.txt") + 1048575) / 1048576 ))
echo "input: $records records, $(stat -c %s "$work/in.txt") bytes; report ${report_mib} MiB;" \
  "processors: $cores (${pin[*]:-as the shell has them})"

row() { printf '%-44s %10s %18s %s\n' "$1" "$2" "$3" "$4"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The machine is shared: the runs of the programs and of dd take turns, 21 rounds, and
# each figure is the median of its rounds. The order turns from round to round, as a run
# right after dd's is slower (here a tenth or more, whichever program it is), and no
# figure may always have that place. A run whose system time is over three times its
# series' median is the host stalling in its page allocator (zeroing new pages of the
# cache): such runs are counted and shown apart, not taken into the medians.
rounds=21
: >"$work/times"
# Each line of the times: what ran, the round, seconds, peak KiB, system seconds.
report_run() {
  local t kib sys
  case $1 in
    dd)
      read -r t _ sys < <(timed 1 --rm "$work/dd" /usr/bin/dd if=/dev/zero of="$work/dd" bs=1M \
        count="$report_mib" status=none)
      echo "dd $round $t 0 $sys" >>"$work/times" ;;
    floor)
      read -r t _ sys < <(timed 1 --rm "$work/floor" "$tools/floor" "$work/floor" "$report_mib")
      echo "floor $round $t 0 $sys" >>"$work/times" ;;
    en | ru)
      local program=$english
      [ "$1" = ru ] && program=$russian
      read -r t kib sys < <(timed 1 --rm "$work/report.txt" "$program" "$work/in.txt" \
        "$work/report.txt")
      echo "$1 $round $t $kib $sys" >>"$work/times" ;;
    existing)
      # Replacing the last run's report, its bytes on the disk and out of the cache, as a
      # monthly rerun finds them.
      [ -e "$work/report.txt" ] || "$english" "$work/in.txt" "$work/report.txt" >/dev/null
      read -r t _ sys < <(timed 1 --evict "$work/report.txt" "$english" "$work/in.txt" \
        "$work/report.txt")
      echo "existing $round $t 0 $sys" >>"$work/times" ;;
    dd_existing)
      # dd over its last file, evicted as well: it pays for discarding the earlier bytes too.
      [ -e "$work/dd_existing" ] || /usr/bin/dd if=/dev/zero of="$work/dd_existing" bs=1M \
        count="$report_mib" status=none
      read -r t _ sys < <(timed 1 --evict "$work/dd_existing" /usr/bin/dd if=/dev/zero \
        of="$work/dd_existing" bs=1M count="$report_mib" status=none)
      echo "dd_existing $round $t 0 $sys" >>"$work/times" ;;
  esac
}
orders=("dd en ru floor existing dd_existing" "en ru floor existing dd_existing dd"
        "ru floor existing dd_existing dd en" "floor existing dd_existing dd en ru"
        "existing dd_existing dd en ru floor" "dd_existing dd en ru floor existing")
for round in $(seq "$rounds"); do
  for what in ${orders[round % ${#orders[@]}]}; do report_run "$what"; done
  read -r t _ sys < <(timed 1 "$english" "$work/in.txt" /dev/null)
  echo "null $round $t 0 $sys" >>"$work/times"
done
# The median system time of a series; the rounds of it that did not stall, "round
# seconds" a line; and those that did: "N of M stalled (seconds...)".
median_sys() { awk -v k="$1" '$1 == k { print $5 + 0 }' "$work/times" | median; }
unstalled() {
  awk -v k="$1" -v m="$(median_sys "$1")" '$1 == k && (m == 0 || $5 + 0 <= 3 * m) {
    print $2, $3 }' "$work/times"
}
stalls() {
  awk -v k="$1" -v m="$(median_sys "$1")" '$1 == k { n++ }
    $1 == k && m > 0 && $5 + 0 > 3 * m { c++; l = l " " $3 }
    END { printf "%d of %d stalled%s", c, n, c ? " (" substr(l, 2) " s)" : "" }' "$work/times"
}
figure() { unstalled "$1" | awk '{ print $2 }' | median; }
peak() { awk -v k="$1" '$1 == k && $4 > m { m = $4 } END { print m }' "$work/times"; }
# The ratio of each round's run to the same round's run of `of`, both unstalled: the
# median and the interquartile range, as "1.23 (1.10-1.40)".
paired() {
  join <(unstalled "$1" | sort -k1,1) <(unstalled "$2" | sort -k1,1) |
    awk '{ print $2 / $3 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)],
      v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}
dd=$(figure dd)
en=$(figure en)
ru=$(figure ru)
null_report=$(figure null)
read -r _ small_kib _ < <(timed 5 "$english" "$work/small.txt" "$work/small-report.txt")
# Start-up: the one-record run, with its report new and replacing the last one's, and the
# empty programs take turns too, 41 rounds of five; and a program that only makes or
# replaces a file of the report's size as safely, the floor of each.
"$english" "$work/one.txt" "$work/one-existing.txt" >/dev/null
one_bytes=$(stat -c %s "$work/one-existing.txt")
cp "$work/one-existing.txt" "$work/one-replaced.txt"
for round in $(seq 41); do
  read -r t _ < <(timed 5 --rm "$work/empty" "$tools/null")
  echo "none $round $t" >>"$work/times"
  read -r t _ < <(timed 5 --rm "$work/empty" "$tools/null_static")
  echo "none_static $round $t" >>"$work/times"
  read -r t _ < <(timed 5 --rm "$work/one-report.txt" "$english" "$work/one.txt" \
    "$work/one-report.txt")
  echo "one $round $t" >>"$work/times"
  read -r t _ < <(timed 5 --rm "$work/created.txt" "$tools/replace" "$work/created.txt" \
    "$one_bytes")
  echo "create $round $t" >>"$work/times"
  sync
  read -r t _ < <(timed 5 "$english" "$work/one.txt" "$work/one-existing.txt")
  echo "one_existing $round $t" >>"$work/times"
  sync
  read -r t _ < <(timed 5 "$tools/replace" "$work/one-replaced.txt" "$one_bytes")
  echo "replace $round $t" >>"$work/times"
done
none=$(figure none)
none_static=$(figure none_static)
one=$(figure one)
one_existing=$(figure one_existing)

row "what (median)" "seconds" "ratio" "target"
row "dd of the report's size" "$dd" "" ""
row "one MiB written again and again" "$(figure floor)" "$(paired floor dd)" "x dd"
row "tarvik1me, report to a file" "$en" "$(paired en dd)" "x dd, paired"
row "" "" "$(paired en floor)" "x the MiB writer"
row "tarvik1m, report to a file" "$ru" "$(paired ru dd)" "x dd, paired"
row "dd replacing its last file" "$(figure dd_existing)" "" ""
row "tarvik1me, replacing its last report" "$(figure existing)" "$(paired existing dd)" "x dd"
row "" "" "$(paired existing dd_existing)" "x dd replacing its file"
for series in en existing dd_existing; do echo "stalls, $series: $(stalls "$series")"; done
row "tarvik1me, report to /dev/null" "$null_report" \
  "$(awk -v n="$records" -v s="$null_report" 'BEGIN { printf "%.0f", n / s }')" "records/s"
row "empty C program" "$none" "" ""
row "empty C program, linked statically" "$none_static" "" ""
row "tarvik1me, one record" "$one" "$(paired one none)" "x empty program, at most 1.1"
row "" "" "$(paired one none_static)" "x empty static program"
row "creating a file of its size, alone" "$(figure create)" "$(paired create none)" \
  "x empty program"
row "" "" "$(paired one create)" "x the creating alone, at most 1.1"
row "replacing a file of its size, alone" "$(figure replace)" "$(paired replace none)" \
  "x empty program"
row "tarvik1me, one record, replacing" "$one_existing" "$(paired one_existing none)" \
  "x empty program, at most 1.1"
row "" "" "$(paired one_existing replace)" "x the replacing alone"
echo "peak memory: $records records $(peak en) KiB (tarvik1m $(peak ru) KiB), 1000 records ${small_kib} KiB; target under 4096 KiB on one processor, 6144 KiB on five"

# The other formats: CSV, JSON Lines, the grid and the page to a file against dd writing
# as many bytes, the calendar (several times larger) to /dev/null; taking turns as above.
files=(csv jsonl grid html ics)
declare -A mib target
target=([csv]=1.5 [jsonl]=1.5 [grid]=1.5 [html]=1.5 [ics]=1.5)
for format in "${files[@]}"; do
  "$english" --format="$format" "$work/in.txt" "$work/out.$format" >/dev/null
  mib[$format]=$(( ($(stat -c %s "$work/out.$format") + 1048575) / 1048576 ))
  rm -f "$work/out.$format"
done
format_run() {
  local t kib
  if [ "$1" = dd ]; then
    read -r t _ < <(timed 1 --rm "$work/dd" /usr/bin/dd if=/dev/zero of="$work/dd" \
      bs=1M count="${mib[$2]}" status=none)
    echo "dd_$2 $round $t" >>"$work/times"
  elif [ "$1" = null ]; then
    read -r t _ < <(timed 1 "$english" --format="$2" "$work/in.txt" /dev/null)
    echo "null_$2 $round $t" >>"$work/times"
  else
    read -r t kib < <(timed 1 --rm "$work/out.$2" "$english" --format="$2" \
      "$work/in.txt" "$work/out.$2")
    echo "$2 $round $t $kib" >>"$work/times"
  fi
}
for round in $(seq "$rounds"); do
  for format in "${files[@]}"; do
    # dd first in one round, the program first in the next.
    if (( round % 2 )); then order="dd program null"; else order="null program dd"; fi
    for what in $order; do format_run "$what" "$format"; done
  done
done
echo
row "what (median)" "seconds" "ratio" "target"
for format in "${files[@]}"; do
  row "dd of the $format file's size (${mib[$format]} MiB)" "$(figure "dd_$format")" "" ""
  row "tarvik1me --format=$format, to a file" "$(figure "$format")" \
    "$(paired "$format" "dd_$format")" \
    "x dd, at most ${target[$format]} on 1 processor, 1.1 on 5"
  # The same work without the file: what the run costs before the kernel takes its bytes.
  row "  the same to /dev/null" "$(figure "null_$format")" \
    "$(paired "null_$format" "dd_$format")" "x dd: the floor without the write"
done
echo "peak memory (KiB): csv $(peak csv), jsonl $(peak jsonl), grid $(peak grid)," \
  "html $(peak html), ics $(peak ics); target under 4096"

# A roster of the same people (CSV with a header, ISO dates, one target month for all)
# against their record lines, the report to a file; taking turns.
"$tools/generate" --roster "$records" >"$work/roster.csv"
for round in $(seq "$rounds"); do
  for what in lines roster; do
    (( round % 2 )) || what=$([ "$what" = lines ] && echo roster || echo lines)
    if [ "$what" = lines ]; then
      read -r t kib < <(timed 1 --rm "$work/out.rep" "$english" "$work/in.txt" "$work/out.rep")
    else
      read -r t kib < <(timed 1 --rm "$work/out.rep" "$english" --input-format=csv \
        --month=1995-05 "$work/roster.csv" "$work/out.rep")
    fi
    echo "from_$what $round $t $kib" >>"$work/times"
  done
done
echo
row "tarvik1me, record lines, report to a file" "$(figure from_lines)" "" ""
row "tarvik1me, the same people as a roster" "$(figure from_roster)" \
  "$(paired from_roster from_lines)" "x the lines, at most 1.3"
echo "peak memory (KiB): lines $(peak from_lines), roster $(peak from_roster)"

# Every line rejected (the target month made 13): the run with a rejects file against the
# run without one, and dd of the rejects file's size; taking turns.
sed 's|^[0-9]*/|13/|' "$work/in.txt" >"$work/invalid.txt"
"$english" --rejects="$work/rejects.csv" "$work/invalid.txt" "$work/out.rep" >/dev/null
rejects_mib=$(( ($(stat -c %s "$work/rejects.csv") + 1048575) / 1048576 ))
for round in $(seq "$rounds"); do
  for what in plain rejects dd; do
    case $what in
      plain) read -r t _ < <(timed 1 --rm "$work/out.rep" "$english" "$work/invalid.txt" \
        "$work/out.rep") ;;
      rejects) read -r t _ < <(timed 1 --rm "$work/rejects.csv" "$english" \
        --rejects="$work/rejects.csv" "$work/invalid.txt" "$work/out.rep") ;;
      dd) read -r t _ < <(timed 1 --rm "$work/dd" /usr/bin/dd if=/dev/zero of="$work/dd" \
        bs=1M count="$rejects_mib" status=none) ;;
    esac
    echo "invalid_$what $round $t" >>"$work/times"
  done
done
echo
row "tarvik1me, every line rejected" "$(figure invalid_plain)" "" ""
row "the same with --rejects (${rejects_mib} MiB)" "$(figure invalid_rejects)" \
  "$(paired invalid_rejects invalid_plain)" "x without it, at most 1.5"
row "dd of the rejects file's size" "$(figure invalid_dd)" "$(paired invalid_dd invalid_plain)" \
  "x the run without it"

# Instructions per valid record over all threads (valgrind's callgrind counts them the
# same on any machine): 50,000 records (or all, when fewer), the report to /dev/null;
# the largest functions.
if command -v valgrind >/dev/null; then
  valgrind -q --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$english" "$work/callgrind.txt" /dev/null >/dev/null
  echo
  callgrind_annotate "$work/callgrind.out" 2>/dev/null | awk -v n="$callgrind_records" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); printf "instructions per record (callgrind): %.0f\n", $1 / n }
    /^ *[0-9,]+ .*:[^ ]/ && !/PROGRAM TOTALS/ && shown < 10 {
      count = $1; gsub(",", "", count); name = $0
      sub(/^[^?]*\?\?\?:/, "", name); gsub(/\(anonymous namespace\)::/, "", name)
      sub(/\(.*/, "", name)
      printf "  %6.0f  %s\n", count / n, name; shown++
    }'
  # The same for each format (its input's months vary from record to record).
  for format in "${files[@]}"; do
    valgrind -q --tool=callgrind --callgrind-out-file="$work/callgrind.$format" \
      "$english" --format="$format" "$work/callgrind.txt" /dev/null >/dev/null
    callgrind_annotate "$work/callgrind.$format" 2>/dev/null | awk -v n="$callgrind_records" -v f="$format" '
      /PROGRAM TOTALS/ { gsub(",", "", $1); printf "instructions per record, %s: %.0f\n", f, $1 / n }'
  done
  # And per rejected line, without a rejects file and with one.
  head -n "$callgrind_records" "$work/invalid.txt" >"$work/callgrind-invalid.txt"
  for option in --format=report --rejects="$work/rejects.csv"; do
    label=$([ "$option" = --format=report ] && echo "without a rejects file" || echo "with one")
    valgrind -q --tool=callgrind --callgrind-out-file="$work/callgrind.invalid" \
      "$english" "$option" "$work/callgrind-invalid.txt" /dev/null >/dev/null
    callgrind_annotate "$work/callgrind.invalid" 2>/dev/null | awk -v n="$callgrind_records" -v o="$label" '
      /PROGRAM TOTALS/ { gsub(",", "", $1); printf "instructions per rejected line, %s: %.0f\n", o, $1 / n }'
  done
fi
