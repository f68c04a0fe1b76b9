#!/usr/bin/env python3
"""The CSV files opened in a real spreadsheet: LibreOffice Calc (headless) imports the
report's CSV and the rejects file of both builds, made from surnames and lines that a
spreadsheet would run as formulas, and converts them to .xlsx; openpyxl reads them back.
No cell may be a formula, and every surname must come through as its text.

    check_spreadsheet.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

import openpyxl

FORMULAS = ['=1+1', '=HYPERLINK("http://x","y")', '=WEBSERVICE("http://x/")', '@SUM(A1)',
            '+1', '-2', "=cmd|'/Ccalc'!A0"]  # surnames: no white space
PLAIN = ['Müller', 'a=b']


def main():
    build = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        people = os.path.join(work, 'people.txt')
        with open(people, 'w', encoding='utf-8') as f:
            for name in FORMULAS + PLAIN:
                f.write('5/1995,12/3/1960,14:30,%s\n' % name)
            for name in FORMULAS:  # rejected lines, each one token
                f.write('%s\n' % name)
        files = []
        for program in ('tarvik1me', 'tarvik1m'):
            days = os.path.join(work, program + '-days.csv')
            rejects = os.path.join(work, program + '-rejects.csv')
            subprocess.run([os.path.join(build, program), '--format=csv',
                            '--rejects=' + rejects, people, days],
                           check=True, stdout=subprocess.DEVNULL)
            files += [days, rejects]
        subprocess.run(['soffice', '--headless', '--infilter=CSV:44,34,76,1', '--convert-to',
                        'xlsx', '--outdir', work] + files, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, HOME=work))
        for path in files:
            sheet = openpyxl.load_workbook(path[:-4] + '.xlsx').active
            cells = [c for row in sheet.iter_rows() for c in row]
            formulas = [c.coordinate for c in cells if c.data_type == 'f']
            texts = {str(c.value).lstrip("'") for c in cells if c.value is not None}
            wanted = FORMULAS + PLAIN if path.endswith('-days.csv') else FORMULAS
            missing = [name for name in wanted if name not in texts]
            ok = not formulas and not missing
            failures += not ok
            print('%s %s: %d cells, formulas %s, surnames missing %s' % (
                'ok  ' if ok else 'FAIL', os.path.basename(path), len(cells), formulas, missing))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
