#!/usr/bin/env python3
"""The workbook that --format=xlsx writes, read back by the programs users open it in:
openpyxl (the cells' types, the fills, the frozen panes, the print setup, the sheet of
days against --format=csv's rows) and LibreOffice Calc, headless (every sheet converted to
CSV as it shows it: the same days). Both builds, with 1 and 1,000 people and --months=3;
names that a spreadsheet would run as formulas stay texts.

    check_workbook.py BUILD_DIR [PDF]

With PDF, Calc's print of a workbook of forty people is written there too.
"""
import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

NAMES = ['=1+1', '+1', '-2', '@SUM(A1)', '=HYPERLINK("http://x","y")', 'Иван Петров',
         'Zoë Müller', 'van der Berg, Jan', '李小龍', 'O\'Brien "Bob"']
FILLS = {1: 'FFFEE391', 2: 'FFFB8C3C', 3: 'FFA50F15'}
MONTHS = ['2027-01', '2027-02', '2027-03']
DAYS_SHEET = {'tarvik1me': 'Days', 'tarvik1m': 'Дни'}
CALC_CSV = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1'


def roster(path, people):
    with open(path, 'w', encoding='utf-8', newline='') as f:
        w = csv.writer(f)
        w.writerow(['Name', 'Date of birth', 'Time'])
        for k in range(people):
            name = NAMES[k] if k < len(NAMES) else 'Person %d' % k
            w.writerow([name, '%04d-%02d-%02d' % (1920 + k % 90, 1 + k % 12, 1 + k % 28),
                        '%02d:%02d' % (k % 24, (7 * k) % 60)])


def csv_rows(path):
    """--format=csv's rows after its head, as tuples of texts, each name without the
    apostrophe that keeps a spreadsheet from running it as a formula: a workbook's cell
    is a text whatever it holds."""
    with open(path, encoding='utf-8', newline='') as f:
        rows = [row for row in csv.reader(f)][1:]
    for row in rows:
        if row[0].startswith("'") and row[0][1:2] in ('=', '+', '-', '@', '\t', '\r'):
            row[0] = row[0][1:]
    return [tuple(row) for row in rows]


def iso(value, with_time):
    if isinstance(value, str):
        return value
    return value.strftime('%Y-%m-%dT%H:%M' if with_time else '%Y-%m-%d')


def check_openpyxl(path, program, days_csv, problems):
    book = openpyxl.load_workbook(path)
    days_name = DAYS_SHEET[program]
    if book.sheetnames != MONTHS + [days_name]:
        problems.append('sheets %s' % book.sheetnames)
        return
    # The sheet of days: the CSV's rows, its cells typed.
    days = book[days_name]
    read = []
    for row in days.iter_rows(min_row=2):
        name, birth, target, date, strength = (c.value for c in row)
        types = tuple(c.data_type for c in row)
        if types != ('s', 'd', 's', 'd', 'n'):
            problems.append('Days row %d types %s' % (row[0].row, types))
            break
        read.append((name, iso(birth, True), target, iso(date, False), str(strength)))
    if read != days_csv:
        problems.append('Days: %d rows against the CSV\'s %d, first differing %s' % (
            len(read), len(days_csv),
            next((r for r, c in zip(read, days_csv) if r != c), None)))
    if days.freeze_panes != 'A2' or days.auto_filter.ref != 'A1:E%d' % (len(days_csv) + 1):
        problems.append('Days panes %s filter %s' % (days.freeze_panes, days.auto_filter.ref))
    # Each month's grid: the person's days, strengths as numbers on their fills.
    wanted = {}
    for name, birth, target, date, strength in days_csv:
        wanted.setdefault((target, name, birth), {})[int(date[-2:])] = int(strength)
    for month in MONTHS:
        grid = book[month]
        setup = grid.page_setup
        fit = grid.sheet_properties.pageSetUpPr
        if (grid.freeze_panes != 'B3' or setup.orientation != 'landscape' or
                setup.paperSize != 9 or not (fit and fit.fitToPage) or
                setup.fitToWidth not in (None, 1) or setup.fitToHeight != 0 or
                grid.print_title_rows != '$1:$2' or not grid.auto_filter.ref):
            problems.append('%s layout: panes %s, %s, paper %s, fit %s x %s, titles %s' % (
                month, grid.freeze_panes, setup.orientation, setup.paperSize,
                setup.fitToWidth, setup.fitToHeight, grid.print_title_rows))
        for row in grid.iter_rows(min_row=3):
            name, birth = row[0], row[1]
            if name.data_type != 's' or birth.data_type != 'd':
                problems.append('%s row %d: name %s, birth %s' % (
                    month, name.row, name.data_type, birth.data_type))
                continue
            days = {}
            for cell in row[2:]:
                if cell.value is None:
                    continue
                fill = cell.fill.fgColor.rgb if cell.fill.fill_type else None
                if cell.data_type != 'n' or FILLS.get(cell.value) != fill:
                    problems.append('%s %s: %r filled %s' % (month, cell.coordinate,
                                                              cell.value, fill))
                days[cell.column - 2] = cell.value
            key = (month, name.value, iso(birth.value, True))
            if wanted.get(key) != days:
                problems.append('%s row %d: %s against %s' % (month, name.row, days,
                                                             wanted.get(key)))
    return book


def check_calc(path, days_csv, days_name, work, problems):
    out = os.path.join(work, 'calc')
    subprocess.run(['soffice', '--headless', '--convert-to', CALC_CSV, '--outdir', out, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, HOME=work))
    stem = os.path.join(out, os.path.basename(path)[:-5])
    with open('%s-%s.csv' % (stem, days_name), encoding='utf-8', newline='') as f:
        shown = [tuple(r) for r in csv.reader(f)][1:]
    # Calc shows a birth as its format says, yyyy-mm-dd hh:mm.
    wanted = [(n, b.replace('T', ' '), t, d, s) for n, b, t, d, s in days_csv]
    if shown != wanted:
        problems.append('Calc Days: %d rows against %d, first differing %s' % (
            len(shown), len(wanted), next((r for r, c in zip(shown, wanted) if r != c), None)))
    for month in MONTHS:
        with open('%s-%s.csv' % (stem, month), encoding='utf-8', newline='') as f:
            rows = list(csv.reader(f))
        marked = sum(1 for row in rows[2:] for cell in row[2:] if cell)
        expected = sum(1 for r in days_csv if r[2] == month)
        if marked != expected:
            problems.append('Calc %s: %d days marked against %d' % (month, marked, expected))
    shutil.rmtree(out)


def main():
    build = os.path.abspath(sys.argv[1])
    pdf = sys.argv[2] if len(sys.argv) > 2 else None
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for people in (1, 1000):
            people_csv = os.path.join(work, 'people-%d.csv' % people)
            roster(people_csv, people)
            for program in ('tarvik1me', 'tarvik1m'):
                base = os.path.join(work, '%s-%d' % (program, people))
                common = [os.path.join(build, program), '--quiet', '--input-format=csv',
                          '--months=3', '--month=2027-01', people_csv]
                subprocess.run(common[:2] + ['--format=csv'] + common[2:] + [base + '.csv'],
                               check=True)
                subprocess.run(common[:2] + ['--format=xlsx'] + common[2:] + [base + '.xlsx'],
                               check=True)
                days_csv = csv_rows(base + '.csv')
                problems = []
                check_openpyxl(base + '.xlsx', program, days_csv, problems)
                check_calc(base + '.xlsx', days_csv, DAYS_SHEET[program], work, problems)
                failures += bool(problems)
                print('%s %s, %d people: %d days; %s' % (
                    'ok  ' if not problems else 'FAIL', program, people, len(days_csv),
                    '; '.join(problems[:5]) or 'openpyxl and Calc read them all'))
        if pdf:  # forty people: the grid's sheet on a page, the days on the next ones
            people_csv = os.path.join(work, 'people-40.csv')
            roster(people_csv, 40)
            base = os.path.join(work, 'forty')
            subprocess.run([os.path.join(build, 'tarvik1me'), '--quiet', '--input-format=csv',
                            '--month=2027-01', '--format=xlsx', people_csv, base + '.xlsx'],
                           check=True)
            subprocess.run(['soffice', '--headless', '--convert-to', 'pdf', '--outdir', work,
                            base + '.xlsx'], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=work))
            shutil.copy(base + '.pdf', pdf)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
