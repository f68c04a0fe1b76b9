#!/usr/bin/python3
"""The data formats read back by the programs people read them with.

Runs both programs on generated input in every format and checks that what Python's csv
and json modules, sqlite3's CSV import, jq, python3-icalendar, libical and calcurse read
back are the days and strengths of the text report's chart rows: an independent path,
as the chart is the tested reference.

Usage: check_formats.py BUILD_DIR   (with tarvik1me and tarvik1m in it)
"""

import csv
import datetime
import io
import json
import os
import random
import re
import subprocess
import sys
import tempfile
from collections import Counter

import icalendar

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = '1797940800'  # 2026-12-22 12:00:00 UTC
MONTHS = 2            # --months of every run

BUILDS = {
    'tarvik1me': {
        'codepage': 'cp437', 'born': rb' was born ', 'legend': ['be more carefull', 'day of a risk', 'day of a high risk'],
        'months': ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august',
                   'september', 'october', 'november', 'december'],
    },
    'tarvik1m': {
        'codepage': 'cp866', 'born': ' рожден(а) '.encode('cp866'),
        'legend': ['будьте чуть осторожнее', 'день риска', 'день повышенного риска'],
        'months': ['январь', 'февраль', 'март', 'апрель', 'май', 'июнь', 'июль', 'август',
                   'сентябрь', 'октябрь', 'ноябрь', 'декабрь'],
    },
}

SURNAMES = [b'Smith', b'O"Neil', b'Doe,Jr', b'semi;colon', b'back\\slash', 'Иванов'.encode('cp866'),
            'Müller'.encode(), 'Ώμέγα'.encode(), b'L' + b'o' * 90 + b'ng', ('Ж' * 50).encode()]


def generate(count):
    """Records with the surnames above; some people repeat with the same target month."""
    rng = random.Random(1995)
    lines = []
    for _ in range(count):
        year = rng.randint(1990, 2030)
        birth_year = rng.randint(1900, year - 1)
        line = b'%d/%d,%d/%d/%d,%d:%d,' % (rng.randint(1, 12), year, rng.randint(1, 28),
                                             rng.randint(1, 12), birth_year, rng.randint(0, 23),
                                             rng.randint(0, 59))
        lines.append(line + rng.choice(SURNAMES))
    lines += lines[:20]
    return b'\n'.join(lines) + b'\n'


def as_text(surname, codepage):
    """A surname as the UTF-8 formats write it: kept when it is UTF-8, else converted."""
    try:
        return surname.decode('utf-8')
    except UnicodeDecodeError:
        return surname.decode(codepage)


def chart_blocks(report, build):
    """The blocks of the text report: surname, birth, target month, days with strengths."""
    spec = BUILDS[build]
    lines = report.split(b'\n')
    heading = re.compile(rb'^\xdc (.*)' + re.escape(spec['born']) + rb'(\d+)-(\d+)-(\d+) \S+ (\d+)\S+ (\d+)\S+$')
    blocks = []
    for i, line in enumerate(lines):
        found = heading.match(line)
        if not found:
            continue
        day, month, year, hour, minute = (int(x) for x in found.groups()[1:])
        rows = [row.decode(spec['codepage']) for row in lines[i + 1:i + 4]]
        days = sorted((m.start(), int(m.group()), strength)
                      for strength, row in enumerate(rows, 1) for m in re.finditer(r'\d+', row[18:]))
        blocks.append({
            'surname': as_text(found.group(1), spec['codepage']),
            'birth': '%04d-%02d-%02dT%02d:%02d' % (year, month, day, hour, minute),
            'target': '%04d-%02d' % (int(rows[0][2:13]), spec['months'].index(rows[1][2:13].strip()) + 1),
            'days': [{'date': None, 'day': d, 'strength': s} for _, d, s in days],
        })
    for block in blocks:
        for day in block['days']:
            day['date'] = '%s-%02d' % (block['target'], day.pop('day'))
    return blocks


def rows_of(blocks):
    return [(b['surname'], b['birth'], b['target'], d['date'], str(d['strength']))
            for b in blocks for d in b['days']]


def run(program, *args):
    env = dict(os.environ, SOURCE_DATE_EPOCH=STAMP)
    subprocess.run([program, *args], check=True, stdout=subprocess.DEVNULL, env=env)


def check(what, got, want):
    if got != want:
        sys.exit('FAILED: %s\n  got:  %.300r\n  want: %.300r' % (what, got, want))
    print('ok: %s' % what)


def check_csv(path, blocks, build):
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
    check('%s csv header' % build, rows[0], ['surname', 'birth', 'target', 'date', 'strength'])
    check('%s csv rows (Python csv)' % build, [tuple(r) for r in rows[1:]], rows_of(blocks))
    query = 'select strength, count(*) from days group by strength order by strength;'
    out = subprocess.run(['sqlite3', ':memory:', '-cmd', '.import --csv %s days' % path, query],
                         check=True, capture_output=True, text=True).stdout.split()
    want = Counter(r[4] for r in rows_of(blocks))
    check('%s csv in sqlite3, days per strength' % build, out, ['%s|%d' % (s, want[s]) for s in sorted(want)])


def check_jsonl(path, blocks, build):
    with open(path, encoding='utf-8') as f:
        objects = [json.loads(line) for line in f]
    check('%s jsonl objects (Python json)' % build, objects, blocks)
    total = subprocess.run(['jq', '-s', 'map(.days | length) | add', path], check=True,
                           capture_output=True, text=True).stdout.strip()
    check('%s jsonl days (jq)' % build, total, str(sum(len(b['days']) for b in blocks)))
    names = subprocess.run(['jq', '-r', '.surname', path], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    check('%s jsonl surnames (jq)' % build, names, [b['surname'] for b in blocks])


def check_ics(path, blocks, build, ical_check):
    legend = BUILDS[build]['legend']
    with open(path, 'rb') as f:
        data = f.read()
    lines = data.split(b'\r\n')
    check('%s ics lines end in CR LF' % build, (lines[-1], b'\n' in data.replace(b'\r\n', b'')), (b'', False))
    check('%s ics lines of at most 75 octets' % build, max(len(line) for line in lines) <= 75, True)
    lines[-1:] = []
    for line in lines:
        line.decode('utf-8')  # a fold never splits a character
    calendar = icalendar.Calendar.from_ical(data)
    events = calendar.walk('VEVENT')
    got = [(str(e['SUMMARY']), e['DTSTART'].dt.isoformat(), e['DTEND'].dt - e['DTSTART'].dt,
            str(e['TRANSP'])) for e in events]
    want = [('%s: %s' % (b['surname'], legend[d['strength'] - 1]), d['date'], datetime.timedelta(days=1),
             'TRANSPARENT') for b in blocks for d in b['days']]
    check('%s ics events (python3-icalendar)' % build, got, want)
    uids = [str(e['UID']) for e in events]
    check('%s ics UIDs unique' % build, len(set(uids)), len(uids))
    count = subprocess.run([ical_check, path], check=True, capture_output=True, text=True).stdout.strip()
    check('%s ics parsed and checked by libical' % build, count, str(len(want)))


def check_calcurse(program, work, ical_path_for, blocks_for):
    """A small calendar imported into calcurse, then each day's events asked for."""
    small = os.path.join(work, 'small.txt')
    with open(small, 'wb') as f:
        f.write(generate(12))
    ics = ical_path_for(small)
    blocks = blocks_for(small)
    home = os.path.join(work, 'calcurse')
    os.mkdir(home)
    subprocess.run(['calcurse', '-D', home, '-i', ics], check=True, stdout=subprocess.DEVNULL)
    legend = BUILDS[os.path.basename(program)]['legend']
    by_day = Counter((d['date'], '%s: %s' % (b['surname'], legend[d['strength'] - 1]))
                     for b in blocks for d in b['days'])
    for date in sorted({day for day, _ in by_day})[:40]:
        out = subprocess.run(['calcurse', '-D', home, '--input-datefmt', '4', '-Q', '--from', date,
                              '--days', '1'], check=True, capture_output=True, text=True).stdout
        listed = Counter(line[3:] for line in out.splitlines() if line.startswith(' * '))
        want = Counter({summary: n for (day, summary), n in by_day.items() if day == date})
        if listed != want:
            sys.exit('FAILED: calcurse on %s\n  got:  %r\n  want: %r' % (date, listed, want))
    print('ok: calcurse lists the events of 40 days with their surnames')


def main():
    build_dir = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        ical_check = os.path.join(work, 'ical_check')
        flags = subprocess.run(['pkg-config', '--cflags', '--libs', 'libical'], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(['cc', '-Wall', '-Wextra', '-Werror', '-o', ical_check,
                        os.path.join(HERE, 'ical_check.c'), *flags], check=True)
        source = os.path.join(work, 'people.txt')
        with open(source, 'wb') as f:
            f.write(generate(1500))
        months = '--months=%d' % MONTHS
        for build in BUILDS:
            program = os.path.join(build_dir, build)
            out = lambda ext, name=build: os.path.join(work, '%s.%s' % (name, ext))
            run(program, months, source, out('txt'))
            with open(out('txt'), 'rb') as f:
                blocks = chart_blocks(f.read(), build)
            check('%s report blocks' % build, len(blocks), 1520 * MONTHS)
            for fmt in ('csv', 'jsonl', 'ics'):
                run(program, months, '--format=' + fmt, source, out(fmt))
            check_csv(out('csv'), blocks, build)
            check_jsonl(out('jsonl'), blocks, build)
            check_ics(out('ics'), blocks, build, ical_check)

        program = os.path.join(build_dir, 'tarvik1me')

        def ical_path_for(path):
            run(program, months, '--format=ics', path, path + '.ics')
            return path + '.ics'

        def blocks_for(path):
            run(program, months, path, path + '.report')
            with open(path + '.report', 'rb') as f:
                return chart_blocks(f.read(), 'tarvik1me')

        check_calcurse(program, work, ical_path_for, blocks_for)


if __name__ == '__main__':
    main()
