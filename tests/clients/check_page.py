#!/usr/bin/env python3
"""The page as a team reads it: 300 people from a roster, some with long names, printed
to PDF by headless Chromium. Every printed page names its month and carries the legend;
every name is there whole (wrapped, never cut); the fills stay apart in grey; and axe-core
finds no WCAG 2.1 A or AA violation in the page.

    check_page.py BUILD_DIR AXE_DIR [SCREENSHOT PDF]

AXE_DIR holds axe.min.js (tests/clients/axe/ installed with npm ci). With SCREENSHOT and
PDF, the page's screenshot and its print are kept there.
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_formats import chromium  # noqa: E402 (beside this script)

LEGEND = ['be more careful', 'a day of risk', 'a day of high risk']
MONTH = 'january 2027'


def roster(path):
    names = []
    with open(path, 'w', encoding='utf-8', newline='') as f:
        w = csv.writer(f)
        w.writerow(['Name', 'Date of birth', 'Time'])
        for k in range(300):
            name = ('Maximilian-Alexander von Hohenzollern-Sigmaringen %d' % k if k % 7 == 0
                    else 'Person %d' % k)
            names.append(name)
            w.writerow([name, '%04d-%02d-%02d' % (1930 + k % 70, 1 + k % 12, 1 + k % 28),
                        '%02d:%02d' % (k % 24, k % 60)])
    return names


def grey(hex_colour):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255


def main():
    build, axe = sys.argv[1], sys.argv[2]
    keep = sys.argv[3:5]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        names = roster(os.path.join(work, 'team.csv'))
        page = os.path.join(work, 'team.html')
        subprocess.run([os.path.join(build, 'tarvik1me'), '--quiet', '--input-format=csv',
                        '--month=2027-01', '--format=html', os.path.join(work, 'team.csv'), page],
                       check=True)
        with open(page, encoding='utf-8') as f:
            html = f.read()

        # Printed: each page its month and legend, each name whole.
        pdf = os.path.join(work, 'team.pdf')
        chromium('--no-pdf-header-footer', '--print-to-pdf=' + pdf, 'file://' + page)
        pages = int(re.search(r'Pages:\s+(\d+)', subprocess.run(
            ['pdfinfo', pdf], check=True, capture_output=True, text=True).stdout).group(1))
        words = []
        for number in range(1, pages + 1):
            text = subprocess.run(['pdftotext', '-f', str(number), '-l', str(number), pdf, '-'],
                                  check=True, capture_output=True, text=True).stdout
            missing = [t for t in [MONTH] + LEGEND if t not in ' '.join(text.split())]
            if missing:
                problems.append('printed page %d lacks %s' % (number, missing))
            words += text.split()
        # Each name whole: a wrapped one's lines come one after the other.
        printed = ' '.join(words)
        cut = [name for name in names if name not in printed]
        if cut:
            problems.append('names not printed whole: %s' % cut[:5])
        print('printed: %d pages, each with its month and the legend; %d of %d names whole' % (
            pages, len(names) - len(cut), len(names)))

        # The fills apart in grey: a fifth of the scale between each and from the empty cell.
        fills = dict(re.findall(r'\.s([123])\{background:(#[0-9a-f]{6})', html))
        levels = [1.0] + [grey(fills[s]) for s in '123']
        gaps = [round(a - b, 3) for a, b in zip(levels, levels[1:])]
        if min(gaps) < 0.2:
            problems.append('fills too close in grey: %s' % gaps)
        print('grey levels of empty and strengths 1-3: %s (gaps %s)' % (
            [round(v, 3) for v in levels], gaps))

        # axe-core in Chromium, on a copy of the page that loads it.
        checked = os.path.join(work, 'checked.html')
        runner = ('<script src="file://%s"></script><script>'
                  'axe.run(document, {runOnly: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]})'
                  '.then(r => { const p = document.createElement("pre"); p.id = "axe";'
                  ' p.textContent = JSON.stringify(r.violations.map(v => [v.id, v.nodes.length]));'
                  ' document.body.appendChild(p); });</script>') % os.path.join(axe, 'axe.min.js')
        with open(checked, 'w', encoding='utf-8') as f:
            f.write(html.replace('</body>', runner + '</body>'))
        dom = chromium('--allow-file-access-from-files', '--virtual-time-budget=30000',
                       '--dump-dom', 'file://' + checked).decode()
        found = re.search(r'<pre id="axe">(.*?)</pre>', dom, re.S)
        if not found:
            problems.append('axe-core did not run')
        else:
            violations = json.loads(found.group(1).replace('&quot;', '"'))
            print('axe-core, WCAG 2.1 A and AA: %d violations %s' % (len(violations), violations))
            if violations:
                problems.append('axe: %s' % violations)
        if keep:
            chromium('--screenshot=' + keep[0], '--window-size=1400,900', '--hide-scrollbars',
                     'file://' + page)
            shutil.copy(pdf, keep[1])
    for problem in problems[:20]:
        print('FAIL', problem)
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
