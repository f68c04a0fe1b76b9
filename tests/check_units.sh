#!/usr/bin/env bash
# The systemd units of the folder of calendars: systemd-analyze verify finds nothing in
# them, and the service's ExecStart line, with its settings as the service would have them
# from a configuration file, writes the folder, as an unprivileged user where the test is
# root. check_units.sh UNITS_DIR PROGRAM ROSTER MANUAL
set -euo pipefail
units=$1 program=$(realpath "$2") roster=$3 manual=$4
if ! command -v systemd-analyze >/dev/null; then
  echo "no systemd-analyze here (package systemd): the units are not checked"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
service="$units/tarvik-calendars@.service"
# A copy of the program that the unprivileged user can reach wherever the build is.
cp "$program" "$work/tarvik1me"
program=$work/tarvik1me

# Verified as installed, but with the program of this build in the place of the package's.
sed "s|/usr/bin/tarvik1me|$program|" "$service" >"$work/tarvik-calendars@.service"
cp "$units/tarvik-calendars@.timer" "$work/"
# Where man is installed, verify looks up the units' Documentation= page with it: the
# page of this build, as the package installs it.
mkdir -p "$work/man/man1"
cp "$manual" "$work/man/man1/"
found=$(cd "$work" && MANPATH=$work/man systemd-analyze verify "$work/tarvik-calendars@team.service" \
  "$work/tarvik-calendars@team.timer" 2>&1) || true
if [ -n "$found" ]; then
  echo "systemd-analyze verify: $found"
  exit 1
fi

# The settings: the unit's defaults, then the configuration file's, %i the instance.
declare -A setting
for pair in $(sed -n 's/^Environment=//p' "$service"); do
  setting[${pair%%=*}]=${pair#*=}
done
cp "$roster" "$work/team.csv"
chmod 644 "$work/team.csv"
cat >"$work/team.conf" <<CONF
ROSTER=$work/team.csv
FOLDER=$work/srv/team
OPTIONS=--alarm=-PT9H --date-order=dmy
CONF
while IFS='=' read -r name value; do setting[$name]=$value; done <"$work/team.conf"
mkdir -m 2775 -p "$work/srv/team"

# ExecStart as systemd splits it: "${NAME}" one word, "$NAME" its value's words, and
# "${NAME}" inside a word substituted there.
line=$(sed -n 's/^ExecStart=//p' "$service" | sed "s|/usr/bin/tarvik1me|$program|; s|%i|team|g")
args=()
for word in $line; do
  if [[ $word =~ ^\$([A-Z_]+)$ ]]; then
    read -r -a words <<<"${setting[${BASH_REMATCH[1]}]:-}"
    args+=("${words[@]}")
  else
    while [[ $word =~ \$\{([A-Z_]+)\} ]]; do
      word=${word/"${BASH_REMATCH[0]}"/${setting[${BASH_REMATCH[1]}]:-}}
    done
    args+=("$word")
  fi
done
echo "ExecStart: ${args[*]}"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown nobody "$work/srv/team"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
(umask 0002 && cd / && "${as_user[@]}" "${args[@]}")
for file in team.ics index.html .tarvik-files Anna-Smith.ics; do
  [ -s "$work/srv/team/$file" ] || { echo "not made: $file"; ls -la "$work/srv/team"; exit 1; }
done
grep -q '^TRIGGER:-PT9H' "$work/srv/team/Anna-Smith.ics" || { echo "no alarm from OPTIONS"; exit 1; }
echo "the units verify clean; ExecStart wrote $(ls "$work/srv/team" | wc -l) files"
