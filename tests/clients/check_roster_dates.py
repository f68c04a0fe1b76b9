#!/usr/bin/env python3
"""Rosters with real date and time cells, as users make them: openpyxl writes a sheet of
people whose births are date cells and whose birth times are time cells, in the date and
time formats that spreadsheets offer (the locale's own short date, day or month first,
two-digit years, seconds, a 12-hour clock, month and weekday names); LibreOffice Calc
(headless), its document locale set to each of five, saves each as CSV, as shown, in
UTF-8 with commas, semicolons or tabs, and in the locale's Windows code page. Each build
reads every roster (a code page's with --input-encoding, and without it): each person
must come out with the birth typed in the sheet, or be refused aloud (a message and a
row in the rejects file); a wrong birth, a person lost without a word, or a name other
than the one saved where the encoding was given, fails.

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
# 'mm-dd-yy' is the workbook's built-in short date (format 14): Calc shows it in the
# document locale's own form (3/12/1960 in en-US, 12.03.1960 in de-DE).
DATE_FORMATS = ['mm-dd-yy', 'YYYY-MM-DD', 'DD.MM.YYYY', 'DD.MM.YY', 'DD/MM/YYYY',
                'MM/DD/YYYY', 'DD/MM/YY', 'MM/DD/YY', 'M/D/YYYY', 'D/M/YY', 'D MMMM YYYY',
                'NNNND MMMM YYYY', 'MMM D, YYYY', 'DD-MM-YYYY', 'YYYY/MM/DD']
TIME_FORMATS = ['HH:MM', 'HH:MM:SS', 'H:MM AM/PM', 'HH:MM:SS AM/PM']
# Each locale with its Windows code page (Calc's number for it, Python's name).
LOCALES = {'en-US': (1, 'cp1252'), 'en-GB': (1, 'cp1252'), 'de-DE': (1, 'cp1252'),
           'ru-RU': (34, 'cp1251'), 'fr-FR': (1, 'cp1252')}
UTF8 = 76
EPOCH_2026 = '1781611200'  # 2026-06-16, the run's year for two-digit years


def exports(locale):
    """What a locale's sheets are saved as: (separator, Calc's encoding, Python's name).
    All three separators in en-US; a semicolon, as their Calc has it, in the others."""
    code_page, name = LOCALES[locale]
    separators = [44, 59, 9] if locale == 'en-US' else [59]
    return [(s, UTF8, 'utf-8') for s in separators] + [(59, code_page, name)]


def make_book(work, time_formats):
    """The people as sheets of date and time cells, one a pair of formats:
    (path, {(date format, time format): sheet title})."""
    book = openpyxl.Workbook()
    book.remove(book.active)
    titles = {}
    for d, date_format in enumerate(DATE_FORMATS):
        for t, time_format in enumerate(time_formats):
            title = 'D%dT%d' % (d, t)
            sheet = book.create_sheet(title)
            sheet.append(['Name', 'Date of birth', 'Time of birth'])
            for name, born in PEOPLE:
                sheet.append([name, born.date(), born.time()])
            for row in sheet.iter_rows(min_row=2):
                row[1].number_format = date_format
                row[2].number_format = time_format
            titles[(date_format, time_format)] = title
    path = os.path.join(work, 'people.xlsx')
    book.save(path)
    return path, titles


def profile(work, locale):
    """A LibreOffice user profile whose documents take `locale`."""
    folder = os.path.join(work, 'profile-' + locale)
    os.makedirs(os.path.join(folder, 'user'), exist_ok=True)
    items = ''.join(
        '<item oor:path="%s"><prop oor:name="%s" oor:op="fuse"><value>%s</value></prop>'
        '</item>' % (path, prop, locale)
        for path, prop in (('/org.openoffice.Setup/L10N', 'ooSetupSystemLocale'),
                           ('/org.openoffice.Office.Linguistic/General', 'DefaultLocale')))
    with open(os.path.join(folder, 'user', 'registrymodifications.xcu'), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?><oor:items '
                'xmlns:oor="http://openoffice.org/2001/registry">%s</oor:items>' % items)
    return 'file://' + folder


def save_as_csv(work, xlsx, locale, separator, encoding):
    """Every sheet of the workbook saved by Calc as CSV, as shown (9th option), each to a
    file of its own (12th: -1): the folder they are in."""
    outdir = os.path.join(work, 'csv-%s-%d-%d' % (locale, separator, encoding))
    options = ('csv:Text - txt - csv (StarCalc):%d,34,%d,1,,0,false,true,true,false,false,-1'
               % (separator, encoding))
    subprocess.run(['soffice', '-env:UserInstallation=' + profile(work, locale), '--headless',
                    '--convert-to', options, '--outdir', outdir, xlsx],
                   check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=work))
    return outdir


def read_back(program, roster, work, encoding):
    """The people the program read, in input order (name, birth), the lines it refused
    aloud, and whether it refused the whole roster aloud."""
    out = os.path.join(work, 'out.jsonl')
    rejects = os.path.join(work, 'rejects.csv')
    for path in (out, rejects):
        if os.path.exists(path):
            os.remove(path)
    options = ['--input-encoding=' + encoding] if encoding else []
    run = subprocess.run([program, '--input-format=csv', '--month=2026-12', '--utf8',
                          '--format=jsonl', '--rejects=' + rejects] + options + [roster, out],
                         capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH_2026))
    read = []
    if os.path.exists(out):
        with open(out, encoding='utf-8') as f:
            read = [(p['surname'], p['birth']) for p in map(json.loads, f)]
    refused = set()
    if os.path.exists(rejects):
        # A rejected line is as it was read: in the code page where the roster is.
        with open(rejects, encoding='utf-8', errors='replace', newline='') as f:
            refused = {int(row[0]) for row in list(csv.reader(f))[1:]}
    said = run.returncode != 0 and bool(run.stdout or run.stderr)
    return read, refused, said


def judge(read, refused, said, encoding, counts, failure):
    """Counts each person of the sheet as read right, refused aloud, wrong or lost; a
    name is compared where the encoding was given (as the code page saved it)."""
    people = iter(read)
    for row, (name, born) in enumerate(PEOPLE):
        if row + 2 in refused or said:
            counts['refused'] += 1
            continue
        got = next(people, None)
        want = born.strftime('%Y-%m-%dT%H:%M')
        if got is None:
            kind = 'lost'
        elif got[1] != want:
            kind = 'wrong'
        elif encoding and got[0] != name.encode(encoding, 'replace').decode(encoding):
            kind = 'garbled'
        else:
            kind = 'right'
        counts[kind] += 1
        if kind != 'right':
            failure('%s read as %s, want %s %s' % (name, got, name, want))


def main():
    build = os.path.abspath(sys.argv[1])
    counts = {'right': 0, 'refused': 0, 'wrong': 0, 'lost': 0, 'garbled': 0}
    with tempfile.TemporaryDirectory() as work:
        for locale in LOCALES:
            # Every time format in en-US; in the others, one on each clock.
            time_formats = TIME_FORMATS if locale == 'en-US' else TIME_FORMATS[1:3]
            xlsx, titles = make_book(work, time_formats)
            for separator, calc_encoding, encoding in exports(locale):
                outdir = save_as_csv(work, xlsx, locale, separator, calc_encoding)
                given = [encoding] if encoding == 'utf-8' else [encoding, None]
                for (date_format, time_format), title in titles.items():
                    roster = os.path.join(outdir, 'people-%s.csv' % title)
                    for program in ('tarvik1me', 'tarvik1m'):
                        for option in given:
                            def failure(what):
                                print('FAIL %s %s, %s %s, sep %d, %s, %s: %s' % (
                                    program, locale, date_format, time_format, separator,
                                    encoding, option or 'no --input-encoding', what))
                            read = read_back(os.path.join(build, program), roster, work,
                                             None if option == 'utf-8' else option)
                            judge(*read, option, counts, failure)
    print('people read right %(right)d, refused aloud %(refused)d, wrong %(wrong)d, '
          'lost without a word %(lost)d, names garbled %(garbled)d' % counts)
    sys.exit(1 if counts['wrong'] or counts['lost'] or counts['garbled'] else 0)


if __name__ == '__main__':
    main()
