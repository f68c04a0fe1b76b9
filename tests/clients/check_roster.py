#!/usr/bin/env python3
"""A roster made by a real spreadsheet: openpyxl writes an .xlsx of the people of the
hand-written roster (tests/golden/roster.csv), LibreOffice Calc (headless) converts it to
CSV twice, with commas, and with semicolons and a UTF-8 byte-order mark. Each build must
give from both the output it gives from the hand-written roster, in every format.

    check_roster.py BUILD_DIR
"""
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', 'golden', 'roster.csv')
FILTERS = {'comma': 'csv:Text - txt - csv (StarCalc):44,34,76,1',
           'semicolon': 'csv:Text - txt - csv (StarCalc):59,34,76,1'}
BOM = b'\xef\xbb\xbf'


def spreadsheet_rosters(work):
    """The fixture's rows typed into a sheet, every cell a text as a user types it."""
    with open(FIXTURE, encoding='utf-8', newline='') as f:
        rows = list(csv.reader(f))
    book = openpyxl.Workbook()
    sheet = book.active
    for row in rows:
        sheet.append(row)
    for cells in sheet.iter_rows():
        for cell in cells:
            cell.number_format = '@'  # text, so that Calc keeps 12.03.1962 as written
    xlsx = os.path.join(work, 'people.xlsx')
    book.save(xlsx)
    made = {}
    for name, filter_options in FILTERS.items():
        outdir = os.path.join(work, name)
        subprocess.run(['soffice', '--headless', '--convert-to', filter_options, '--outdir',
                        outdir, xlsx], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, HOME=work))
        path = os.path.join(outdir, 'people.csv')
        with open(path, 'rb') as f:
            data = f.read()
        if name == 'semicolon' and not data.startswith(BOM):
            # Calc writes the mark only where its version offers the option; Excel
            # always does. The roster must be read the same with it.
            with open(path, 'wb') as f:
                f.write(BOM + data)
        made[name] = path
    return made


def outputs(program, roster, work):
    """Every format's bytes for `roster`, with one target month for everyone."""
    out = {}
    for fmt in ('report', 'csv', 'jsonl', 'ics', 'grid', 'html'):
        target = os.path.join(work, 'out.' + fmt)
        subprocess.run([program, '--input-format=csv', '--month=2026-12', '--quiet',
                        '--format=' + fmt, roster, target], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH='1797940800'))
        with open(target, 'rb') as f:
            out[fmt] = f.read()
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        rosters = spreadsheet_rosters(work)
        for program in ('tarvik1me', 'tarvik1m'):
            path = os.path.join(build, program)
            expected = outputs(path, FIXTURE, work)
            people = expected['jsonl'].count(b'\n')
            for name, roster in rosters.items():
                got = outputs(path, roster, work)
                differ = [fmt for fmt in expected if got[fmt] != expected[fmt]]
                ok = not differ and people == 6
                failures += not ok
                print('%s %s, Calc %s CSV: %d people, formats that differ %s' % (
                    'ok  ' if ok else 'FAIL', program, name, people, differ))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
