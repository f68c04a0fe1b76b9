#!/usr/bin/python3
"""A folder of calendars as a team subscribes to it, with real programs on loopback only.

tarvik1me --each-person writes the folder; lighttpd, started here on 127.0.0.1 with a
configuration of its own, serves it; vdirsyncer syncs one person's calendar and the
team's over http into filesystem storages; khal lists the month from them. Then the
list changes (a person added, the synced person's birth time mended), the program runs
again, vdirsyncer syncs again and khal shows the change, every unchanged event keeping
its UID. Python's icalendar validates every file, and the unchanged people's files keep
their bytes and times.

Usage: check_calendars.py BUILD_DIR [SCREENSHOT.png]
"""
import csv
import io
import os
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import icalendar

BUILD = Path(sys.argv[1]).resolve()
SCREENSHOT = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else None
PROGRAM = BUILD / "tarvik1me"
LEGEND = {1: "be more careful", 2: "a day of risk", 3: "a day of high risk"}
MONTH = "2027-01"
ROSTER = [("Smith", "1960-03-12", "14:30"), ("Jones", "1971-07-01", "08:15"),
          ("Иванов Пётр", "1985-11-30", "23:05")]
SYNCED = "Smith"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def write_roster(path, people, mtime):
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("Name,Birth,Time\n")
        for name, birth, at in people:
            out.write(f"{name},{birth},{at}\n")
    os.utime(path, (mtime, mtime))  # the calendars' stamp


def run_program(roster, folder, *more):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    done = subprocess.run([str(PROGRAM), "--quiet", "--input-format=csv", f"--month={MONTH}",
                           "--format=ics", "--each-person", "--alarm=-PT9H", *more,
                           str(roster), str(folder)], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        fail(f"tarvik1me: status {done.returncode}: {done.stderr}")


def expected_days(roster, name):
    """The person's days as --format=csv gives them: the independent listing."""
    done = subprocess.run([str(PROGRAM), "--quiet", "--input-format=csv", f"--month={MONTH}",
                           "--format=csv", str(roster), "-"], capture_output=True, text=True,
                          check=True)
    rows = csv.DictReader(io.StringIO(done.stdout))
    return sorted(f"{r['date']} {name}: {LEGEND[int(r['strength'])]}" for r in rows
                  if r["surname"] == name)


def validate(folder):
    """Every calendar parses, is named, says to renew itself, and has an alarm an event."""
    for path in sorted(folder.glob("*.ics")):
        calendar = icalendar.Calendar.from_ical(path.read_bytes())
        name = str(calendar.get("X-WR-CALNAME"))
        if str(calendar.get("NAME")) != name or not name.startswith("Critical days"):
            fail(f"{path.name}: named {name!r}")
        if str(calendar.get("REFRESH-INTERVAL").to_ical(), "ascii") != "P1D" or \
                str(calendar.get("X-PUBLISHED-TTL")) != "P1D":
            fail(f"{path.name}: no daily refresh")
        events = list(calendar.walk("VEVENT"))
        alarms = list(calendar.walk("VALARM"))
        if not events or len(alarms) != len(events):
            fail(f"{path.name}: {len(events)} events, {len(alarms)} alarms")
        for alarm in alarms:
            if str(alarm["ACTION"]) != "DISPLAY" or alarm["TRIGGER"].to_ical() != b"-PT9H":
                fail(f"{path.name}: alarm {alarm.to_ical()!r}")
    print(f"icalendar: {len(list(folder.glob('*.ics')))} calendars valid")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_lighttpd(root, work):
    port = free_port()
    conf = work / "lighttpd.conf"
    conf.write_text(f'''server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/lighttpd.log"
index-file.names = ("index.html")
mimetype.assign = (".ics" => "text/calendar; charset=utf-8",
                   ".html" => "text/html; charset=utf-8")
''')
    server = subprocess.Popen(["lighttpd", "-D", "-f", str(conf)])
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return server, port
        except OSError:
            time.sleep(0.05)
    server.kill()
    fail("lighttpd did not start")


def configure(work, port, files):
    """vdirsyncer pairs from the server to filesystem storages, and khal over them."""
    pairs = ""
    calendars = ""
    for label, file in files.items():
        (work / "local" / label).mkdir(parents=True, exist_ok=True)
        pairs += f'''
[pair {label}]
a = "{label}_remote"
b = "{label}_local"
collections = null
conflict_resolution = "a wins"

[storage {label}_remote]
type = "http"
url = "http://127.0.0.1:{port}/cal/{file}"

[storage {label}_local]
type = "filesystem"
path = "{work}/local/{label}/"
fileext = ".ics"
'''
        calendars += f"[[{label}]]\npath = {work}/local/{label}/\n"
    (work / "vdirsyncer.conf").write_text(f'[general]\nstatus_path = "{work}/status/"\n' + pairs)
    (work / "khal.conf").write_text(f'''[calendars]
{calendars}
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
default_timezone = UTC
local_timezone = UTC
[sqlite]
path = {work}/khal.db
''')


def sync(work):
    for step in (["discover"], ["sync"]):
        done = subprocess.run(["vdirsyncer", "-c", str(work / "vdirsyncer.conf"), *step],
                              input="y\n" * 10, capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"vdirsyncer {step[0]}: {done.stdout}{done.stderr}")


def khal_list(work, calendar):
    done = subprocess.run(["khal", "-c", str(work / "khal.conf"), "list", "-a", calendar,
                           "--format", "{start-date} {title}", "--day-format", "",
                           f"{MONTH}-01", "31d"], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"khal: {done.stderr}")
    return sorted(line for line in done.stdout.splitlines() if line.strip())


def uids(work, label):
    found = {}
    for path in (work / "local" / label).glob("*.ics"):
        for event in icalendar.Calendar.from_ical(path.read_bytes()).walk("VEVENT"):
            found[str(event["UID"])] = f"{event['DTSTART'].to_ical().decode()} {event['SUMMARY']}"
    return found


def stats(folder):
    return {p.name: (p.stat().st_ino, p.stat().st_mtime_ns) for p in folder.iterdir()}


def screenshot(port, path):
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                    "--hide-scrollbars", f"--screenshot={path}", "--window-size=900,420",
                    f"http://127.0.0.1:{port}/cal/"], capture_output=True, check=True)
    print(f"the index page: {path}")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        root = work / "www"
        folder = root / "cal"
        root.mkdir()
        roster = work / "team.csv"
        write_roster(roster, ROSTER, 1798761600)  # 2027-01-01 00:00 UTC
        run_program(roster, folder)
        validate(folder)
        files = {"person": f"{SYNCED}.ics", "team": "team.ics"}
        server, port = start_lighttpd(root, work)
        try:
            configure(work, port, files)
            sync(work)
            before = khal_list(work, "person")
            print(f"khal, {SYNCED}'s calendar, before:\n  " + "\n  ".join(before))
            if before != expected_days(roster, SYNCED):
                fail(f"khal lists {before}, the CSV {expected_days(roster, SYNCED)}")
            team_before = uids(work, "team")
            files_before = stats(folder)

            changed = [("Smith", "1960-03-12", "02:30")] + ROSTER[1:] + \
                [("Nakamura 中村", "1990-04-04", "06:00")]
            write_roster(roster, changed, 1798848000)  # a day later
            run_program(roster, folder)
            validate(folder)
            sync(work)
            after = khal_list(work, "person")
            print(f"khal, {SYNCED}'s calendar, after the time was mended:\n  " + "\n  ".join(after))
            if after != expected_days(roster, SYNCED) or after == before:
                fail(f"khal lists {after} after the change, the CSV {expected_days(roster, SYNCED)}")
            added = [line for line in khal_list(work, "team") if "Nakamura" in line]
            if added != expected_days(roster, "Nakamura 中村"):
                fail(f"the added person in the team's calendar: {added}")
            team_after = uids(work, "team")
            kept = {uid: what for uid, what in team_before.items() if SYNCED not in what}
            lost = [uid for uid in kept if team_after.get(uid) != kept[uid]]
            if lost or not kept:
                fail(f"{len(lost)} of {len(kept)} unchanged events lost their UID")
            print(f"team calendar: {len(kept)} unchanged events kept their UIDs, "
                  f"{len(added)} events of the added person")
            files_after = stats(folder)
            for name in files_before:
                changed_file = files_after.get(name) != files_before[name]
                should_change = name in ("team.ics", "index.html", ".tarvik-files", f"{SYNCED}.ics")
                if changed_file != should_change:
                    fail(f"{name}: {'rewritten' if changed_file else 'kept'}")
            print("files of the unchanged people kept their bytes, inodes and times")
            if SCREENSHOT:
                screenshot(port, SCREENSHOT)
        finally:
            server.terminate()
            server.wait()
    print("ok")


main()
