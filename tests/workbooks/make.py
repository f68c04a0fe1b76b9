#!/usr/bin/env python3
"""Makes the workbook fixtures: openpyxl types a sheet of people with real date, time and
date-time cells in built-in and custom formats (two-digit years among them), text cells, a
title row, a hidden row and a totals formula; it is saved as openpyxl writes it (its parts named from the
package's root, its texts inline: liborcus 0.17 reads neither) and as Excel lays one out
(named from their folder, the texts shared); LibreOffice Calc, its
document locale set to en-US and to de-DE, saves it again as .xlsx and .ods.

    make.py FOLDER
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

ROWS = [
    ('Anna Smith', datetime.date(1960, 3, 12), 'DD/MM/YY', datetime.time(14, 30), 'h:mm AM/PM'),
    ('=Müller Jan', datetime.datetime(1962, 12, 3, 8, 5), 'm/d/yy h:mm', None, None),
    ('Иван Петров', datetime.date(1980, 2, 1), 'mm-dd-yy', None, None),
    ('Zoë', '12.03.1960', None, '7:05', None),
    ('Li Wei', datetime.datetime(1975, 7, 4, 0, 30), 'D MMMM YYYY hh:mm', None, None),
    ('Kim Lee', datetime.date(1945, 5, 8), 'MM/DD/YYYY', datetime.time(18, 45, 30), 'HH:MM:SS'),
]


def openpyxl_book(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = 'Team'
    sheet.append(['Team list 2026'])
    sheet.append([])
    sheet.append(['Name', 'Date of birth', 'Time of birth'])
    for name, born, born_format, time, time_format in ROWS:
        sheet.append([name, born, time])
        row = sheet.max_row
        sheet.cell(row, 1).data_type = 's'  # '=Müller Jan' is a name, not a formula
        if born_format:
            sheet.cell(row, 2).number_format = born_format
        if time_format:
            sheet.cell(row, 3).number_format = time_format
    sheet.append(['Ola Nordmann', datetime.date(1990, 1, 1)])  # a row hidden, as a filter hides it
    sheet.cell(sheet.max_row, 2).number_format = 'YYYY-MM-DD'
    sheet.row_dimensions[sheet.max_row].hidden = True
    sheet.append(['Total', '=COUNTA(A4:A10)'])
    book.create_sheet('Notes').append(['nothing here'])
    book.save(path)


def excel_layout(source, path):
    """The same package as Excel lays one out: its parts named from their folder, and its
    texts in a table of shared strings that the cells name by number."""
    strings = []

    def shared(match):
        text = match.group(2)
        if text not in strings:
            strings.append(text)
        return '<c%s t="s"><v>%d</v></c>' % (match.group(1), strings.index(text))

    inline = re.compile(r'<c([^>]*?) t="inlineStr"><is><t(?: [^>]*)?>(.*?)</t></is></c>')
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as new:
        for item in old.infolist():
            data = old.read(item.filename).decode('utf-8')
            if item.filename.startswith('xl/worksheets/'):
                data = inline.sub(shared, data)
            elif item.filename == 'xl/_rels/workbook.xml.rels':
                data = data.replace('Target="/xl/', 'Target="').replace(
                    '</Relationships>',
                    '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                    'relationships/sharedStrings" Target="sharedStrings.xml" Id="rIdS"/>'
                    '</Relationships>')
            elif item.filename == '[Content_Types].xml':
                data = data.replace(
                    '</Types>',
                    '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                    'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            new.writestr(item, data)
        new.writestr('xl/sharedStrings.xml',
                     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                     '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                     'count="%d" uniqueCount="%d">%s</sst>' % (
                         len(strings), len(strings),
                         ''.join('<si><t>%s</t></si>' % t for t in strings)))


def calc_save(work, source, locale, extension, path):
    profile = os.path.join(work, 'profile-' + locale)
    os.makedirs(os.path.join(profile, 'user'), exist_ok=True)
    with open(os.path.join(profile, 'user', 'registrymodifications.xcu'), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?><oor:items '
                'xmlns:oor="http://openoffice.org/2001/registry"><item '
                'oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" '
                'oor:op="fuse"><value>%s</value></prop></item></oor:items>' % locale)
    outdir = os.path.join(work, 'out')
    subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless',
                    '--convert-to', extension, '--outdir', outdir, source], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=work))
    name = os.path.splitext(os.path.basename(source))[0] + '.' + extension
    shutil.move(os.path.join(outdir, name), path)


def main():
    folder = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        openpyxl_book(os.path.join(folder, 'openpyxl.xlsx'))
        excel_layout(os.path.join(folder, 'openpyxl.xlsx'), os.path.join(folder, 'excel.xlsx'))
        source = os.path.join(work, 'people.xlsx')
        shutil.copy(os.path.join(folder, 'excel.xlsx'), source)
        for locale in ('en-US', 'de-DE'):
            for extension in ('xlsx', 'ods'):
                calc_save(work, source, locale, extension,
                          os.path.join(folder, 'calc-%s.%s' % (locale, extension)))


if __name__ == '__main__':
    main()
