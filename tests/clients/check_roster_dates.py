#!/usr/bin/env python3
"""Rosters with real date and time cells, as users make them: openpyxl writes a sheet of
people whose births are date cells and whose birth times are time cells, in the date and
time formats that spreadsheets offer (day or month first, two-digit years, seconds, a
12-hour clock, month names); LibreOffice Calc (headless) saves each as CSV, as shown,
with commas, semicolons or tabs. Each build reads every roster: each person must come
out with the birth typed in the sheet, or be refused aloud (a message and a row in the
rejects file); a wrong birth, or a person lost without a word, fails.

    check_roster_dates.py BUILD_DIR
"""
import csv
import datetime
import json
import os
import subprocess
import sys
import tempfile

import openpyxl

# Births within the hundred years before the run's (2026), so that a two-digit year has
# one reading; days over 12 and under, so that day and month can be told apart.
PEOPLE = [
    ('Anna Smith', datetime.datetime(1960, 3, 12, 14, 30)),
    ('Jan van der Berg', datetime.datetime(1962, 12, 3, 8, 5)),
    ('Иван Петров', datetime.datetime(1980, 2, 1, 23, 59)),
    ('Zoë Müller', datetime.datetime(1999, 12, 31, 7, 5)),
    ('Li Wei', datetime.datetime(1975, 7, 4, 12, 0)),
    ('Olu Ade', datetime.datetime(2001, 1, 13, 0, 30)),
    ('Kim Lee', datetime.datetime(1945, 5, 8, 18, 45)),
    ('Ana Ruiz', datetime.datetime(1933, 10, 10, 11, 11)),
]
DATE_FORMATS = ['YYYY-MM-DD', 'DD.MM.YYYY', 'DD.MM.YY', 'DD/MM/YYYY', 'MM/DD/YYYY',
                'DD/MM/YY', 'MM/DD/YY', 'M/D/YYYY', 'D/M/YY', 'D MMMM YYYY', 'MMM D, YYYY',
                'DD-MM-YYYY', 'YYYY/MM/DD']
TIME_FORMATS = ['HH:MM', 'HH:MM:SS', 'H:MM AM/PM', 'HH:MM:SS AM/PM']
SEPARATORS = {'comma': 44, 'semicolon': 59, 'tab': 9}
EPOCH_2026 = '1781611200'  # 2026-06-16, the run's year for two-digit years


def make_csvs(work, separator):
    """The people as sheets of date and time cells, one a pair of formats, saved by Calc
    as CSV as shown, each sheet to a file of its own: {(date format, time format): path}."""
    book = openpyxl.Workbook()
    book.remove(book.active)
    names = {}
    for d, date_format in enumerate(DATE_FORMATS):
        for t, time_format in enumerate(TIME_FORMATS):
            title = 'D%dT%d' % (d, t)
            sheet = book.create_sheet(title)
            sheet.append(['Name', 'Date of birth', 'Time of birth'])
            for name, born in PEOPLE:
                sheet.append([name, born.date(), born.time()])
            for row in sheet.iter_rows(min_row=2):
                row[1].number_format = date_format
                row[2].number_format = time_format
            names[(date_format, time_format)] = title
    xlsx = os.path.join(work, 'people.xlsx')
    book.save(xlsx)
    outdir = os.path.join(work, 'csv%d' % separator)
    # As shown (9th), every sheet to a file of its own (12th: -1).
    options = ('csv:Text - txt - csv (StarCalc):%d,34,76,1,,0,false,true,true,false,false,-1'
               % separator)
    subprocess.run(['soffice', '--headless', '--convert-to', options, '--outdir', outdir, xlsx],
                   check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=work))
    return {formats: os.path.join(outdir, 'people-%s.csv' % title)
            for formats, title in names.items()}


def read_back(program, roster, separator, work):
    """The people the program read (name -> birth), the names it refused aloud, and
    whether it refused the whole roster aloud."""
    out = os.path.join(work, 'out.jsonl')
    rejects = os.path.join(work, 'rejects.csv')
    for path in (out, rejects):
        if os.path.exists(path):
            os.remove(path)
    run = subprocess.run([program, '--input-format=csv', '--month=2026-12', '--utf8',
                          '--format=jsonl', '--rejects=' + rejects, roster, out],
                         capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH_2026))
    read = {}
    if os.path.exists(out):
        with open(out, encoding='utf-8') as f:
            for line in f:
                person = json.loads(line)
                read[person['surname']] = person['birth']
    refused = set()
    if os.path.exists(rejects):
        with open(rejects, encoding='utf-8', newline='') as f:
            for row in list(csv.reader(f))[1:]:
                refused.add(row[2].split(chr(separator))[0].strip('"'))
    said = run.returncode != 0 and bool(run.stdout or run.stderr)
    return read, refused, said


def main():
    build = os.path.abspath(sys.argv[1])
    counts = {'right': 0, 'refused': 0, 'wrong': 0, 'lost': 0}
    with tempfile.TemporaryDirectory() as work:
        for sep_name, separator in SEPARATORS.items():
            for (date_format, time_format), roster in make_csvs(work, separator).items():
                for program in ('tarvik1me', 'tarvik1m'):
                    read, refused, said = read_back(os.path.join(build, program), roster,
                                                    separator, work)
                    for name, born in PEOPLE:
                        want = born.strftime('%Y-%m-%dT%H:%M')
                        if name in read:
                            kind = 'right' if read[name] == want else 'wrong'
                        elif name in refused or said:
                            kind = 'refused'
                        else:
                            kind = 'lost'
                        counts[kind] += 1
                        if kind in ('wrong', 'lost'):
                            print('FAIL %s, %s %s %s: %s read as %s, want %s' % (
                                program, date_format, time_format, sep_name, name,
                                read.get(name), want))
    print('people read right %(right)d, refused aloud %(refused)d, wrong %(wrong)d, '
          'lost without a word %(lost)d' % counts)
    sys.exit(1 if counts['wrong'] or counts['lost'] else 0)


if __name__ == '__main__':
    main()
