#!/usr/bin/python3
"""The formats read back by the programs people read them with.

Runs both programs on generated input in every format and checks that what Python's csv
and json modules, sqlite3's CSV import, jq, python3-icalendar, libical, calcurse and a
browser (Chromium, headless) read back, and what the grid shows, are the days and
strengths of the text report's chart rows: an independent path, as the chart is the
tested reference.

Usage: check_formats.py BUILD_DIR [DOCS_DIR]   (tarvik1me and tarvik1m in BUILD_DIR; the
screenshot of the example's page goes to DOCS_DIR, by default a temporary folder)
"""

import calendar
import csv
import datetime
import html.parser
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
        'codepage': 'cp437', 'born': rb' was born ', 'legend': ['be more careful', 'a day of risk', 'a day of high risk'],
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
    texts = BUILDS[build]
    lines = report.split(b'\n')
    raw_names.clear()
    heading = re.compile(rb'^\xdc (.*)' + re.escape(texts['born']) + rb'(\d+)-(\d+)-(\d+) \S+ (\d+)\S+ (\d+)\S+$')
    blocks = []
    for i, line in enumerate(lines):
        found = heading.match(line)
        if not found:
            continue
        day, month, year, hour, minute = (int(x) for x in found.groups()[1:])
        rows = [row.decode(texts['codepage']) for row in lines[i + 1:i + 4]]
        days = sorted((m.start(), int(m.group()), strength)
                      for strength, row in enumerate(rows, 1) for m in re.finditer(r'\d+', row[18:]))
        raw_names.append(found.group(1))
        blocks.append({
            'surname': as_text(found.group(1), texts['codepage']),
            'birth': '%04d-%02d-%02dT%02d:%02d' % (year, month, day, hour, minute),
            'target': '%04d-%02d' % (int(rows[0][2:13]), texts['months'].index(rows[1][2:13].strip()) + 1),
            'days': [{'date': None, 'day': d, 'strength': s} for _, d, s in days],
        })
    for block in blocks:
        for day in block['days']:
            day['date'] = '%s-%02d' % (block['target'], day.pop('day'))
    return blocks


raw_names = []  # the surnames of the last chart read, as the report's bytes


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


def strengths(block):
    """Every day of the block's month with its strength, 0 for none."""
    year, month = (int(x) for x in block['target'].split('-'))
    critical = {int(d['date'][-2:]): d['strength'] for d in block['days']}
    return {day: critical.get(day, 0) for day in range(1, calendar.monthrange(year, month)[1] + 1)}


def check_grid(path, blocks, build):
    """The grid's tables, read back by position: the name, then a mark every three."""
    marks = {b'\xfa': 0, b'\xb0': 1, b'\xb1': 2, b'\xdb': 3}
    with open(path, 'rb') as f:
        lines = f.read().split(b'\n')
    rows, heads = [], []
    for i, line in enumerate(lines):
        if len(line) > 16 and line[16:].strip(b' ' + b''.join(marks)) == b'' and not line.startswith(b' '):
            rows.append((line[:15].rstrip(b' '), {d + 1: marks[line[18 + 3 * d:19 + 3 * d]]
                                                  for d in range((len(line) - 16) // 3)}))
        if i + 1 < len(lines) and lines[i + 1].startswith(b' ' * 16 + b'  1  2'):
            heads.append(line)
    want = [(raw_names[i][:15], strengths(blocks[i])) for i in month_major(blocks)]
    check('%s grid rows' % build, rows, want)
    check('%s grid lines of at most 109 characters' % build, max(len(l) for l in lines) <= 109, True)
    return len(heads)


class Page(html.parser.HTMLParser):
    """The tables of a page: each row's header text and the class of each day's cell."""

    def __init__(self):
        super().__init__()
        self.tables, self.tags, self._text = 0, Counter(), None
        self.rows = []

    def handle_starttag(self, tag, attrs):
        self.tags[tag] += 1
        attrs = dict(attrs)
        if tag == 'table':
            self.tables += 1
        elif tag == 'th' and attrs.get('scope') == 'row':
            self._text = ''
            self.rows.append([None, {}])
        elif tag == 'td' and self.rows:
            cells = self.rows[-1][1]
            cls = attrs.get('class', '')
            cells[len(cells) + 1] = int(cls[1]) if cls.startswith('s') else 0

    def handle_endtag(self, tag):
        if tag == 'th' and self._text is not None:
            self.rows[-1][0] = self._text
            self._text = None

    def handle_data(self, data):
        if self._text is not None:
            self._text += data


def month_major(blocks):
    """The blocks' indexes as the grid and the page hold them: a table a month, the months
    in the order they first come, each month's blocks in input order."""
    months = list(dict.fromkeys(b['target'] for b in blocks))
    return [i for month in months for i, b in enumerate(blocks) if b['target'] == month]


def months_of(blocks):
    return len({b['target'] for b in blocks})


def check_html(path, blocks, build):
    page = Page()
    with open(path, encoding='utf-8') as f:
        page.feed(f.read())
    want = [[blocks[i]['surname'], strengths(blocks[i])] for i in month_major(blocks)]
    check('%s page rows (html.parser)' % build, page.rows, want)
    check('%s page tables: one a month' % build, page.tables, months_of(blocks))


def chromium(*args):
    flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync']
    if os.geteuid() == 0:
        flags.append('--no-sandbox')  # Chromium does not start as root without it
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run(['chromium', *flags, '--user-data-dir=' + profile, *args], check=True,
                              capture_output=True, timeout=120).stdout


def check_browser(program, work, docs):
    """The example's page, with a surname that is markup, in a real browser."""
    people = os.path.join(work, 'team.txt')
    with open(os.path.join(HERE, '..', '..', 'examples', 'people.txt'), 'rb') as f:
        example = f.read()
    hostile = b'<img/src=x/onerror=alert(1)>'
    with open(people, 'wb') as f:
        f.write(example + b'5/1995,12/3/1960,14:30,' + hostile + b'\n')
    run(program, '--format=html', people, people + '.html')
    run(program, people, people + '.txt')
    with open(people + '.txt', 'rb') as f:
        blocks = chart_blocks(f.read(), 'tarvik1me')
    url = 'file://' + people + '.html'
    dom = Page()
    dom.feed(chromium('--dump-dom', url).decode())
    check('the browser builds a table a month', dom.tables, months_of(blocks))
    allowed = {'html', 'head', 'meta', 'title', 'style', 'body', 'h1', 'ul', 'li', 'span', 'table',
               'caption', 'thead', 'tbody', 'tr', 'th', 'td', 'bdi'}
    check('no element is made from a surname', set(dom.tags) - allowed, set())
    check('the surname that is markup shows as text', hostile.decode() in [r[0] for r in dom.rows],
          True)
    shot = os.path.join(docs, 'page.png')
    chromium('--screenshot=' + shot, '--window-size=1400,1000', '--hide-scrollbars', url)
    with open(shot, 'rb') as f:
        header = f.read(24)
    check('a screenshot of the page', (header[:8], int.from_bytes(header[16:20], 'big')),
          (b'\x89PNG\r\n\x1a\n', 1400))
    pdf = os.path.join(work, 'page.pdf')
    chromium('--no-pdf-header-footer', '--print-to-pdf=' + pdf, url)
    text = subprocess.run(['pdftotext', pdf, '-'], check=True, capture_output=True, text=True).stdout
    missing = [b['surname'] for b in blocks if b['surname'] not in text]
    check('the printed page (pdftotext) holds every surname', missing, [])
    size = subprocess.run(['pdfinfo', pdf], check=True, capture_output=True, text=True).stdout
    check('printed on A4 landscape', 'Page size:       841.92 x 594.96 pts (A4)' in size, True)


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
            for fmt in ('csv', 'jsonl', 'ics', 'grid', 'html'):
                run(program, months, '--format=' + fmt, source, out(fmt))
            check_csv(out('csv'), blocks, build)
            check_jsonl(out('jsonl'), blocks, build)
            check_ics(out('ics'), blocks, build, ical_check)
            check('%s grid tables' % build, check_grid(out('grid'), blocks, build),
                  months_of(blocks))
            check_html(out('html'), blocks, build)

        program = os.path.join(build_dir, 'tarvik1me')

        def ical_path_for(path):
            run(program, months, '--format=ics', path, path + '.ics')
            return path + '.ics'

        def blocks_for(path):
            run(program, months, path, path + '.report')
            with open(path + '.report', 'rb') as f:
                return chart_blocks(f.read(), 'tarvik1me')

        check_calcurse(program, work, ical_path_for, blocks_for)
        docs = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else work
        os.makedirs(docs, exist_ok=True)
        check_browser(program, work, docs)


if __name__ == '__main__':
    main()
