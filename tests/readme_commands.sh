#!/usr/bin/env bash
# Runs the README as a newcomer follows it, from a new clone of this repository: every
# line of its ```sh blocks in order, and every "$ " line of its ```console blocks, whose
# other lines are the output that the command must show (spaces at the ends of lines
# aside). Three things differ from the text: the clone's address stands for this
# repository, the benchmarks run on 20,000 records, so that CI stays short, and an
# install that cannot reach the network passes where its packages are there already.
#   readme_commands.sh FOLDER   the clone is made in FOLDER/tarvik, which stays
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mkdir -p "$1" && cd "$1" && pwd)
rm -rf "$folder/tarvik" "$folder/home"
chmod 755 "$folder"  # some tests run the programs as the user nobody
export HOME=$folder/home  # what the commands keep there (calcurse, wine) stays here too
mkdir -p "$HOME"

/usr/bin/python3 - "$repo" "$repo/README.md" >"$folder/readme.sh" <<'EOF'
import shlex
import sys

repo, readme = sys.argv[1], sys.argv[2]
URL = 'https://git.example.org/tarvik.git'
out = ['set -euo pipefail', 'cd "$(dirname "$0")"', 'results=$(pwd)',
       'check() { diff <(sed "s/[ \r]*$//" "$1") <(sed "s/[ \r]*$//" "$2") >/dev/null ||'
       ' { echo "the README says otherwise:"; diff "$2" "$1"; exit 1; }; }']
kind, expected, case = None, [], 0


def run(command):
    command = command.replace(URL, shlex.quote(repo) + ' tarvik')
    if command.startswith('bash bench/run.sh'):
        command = command.split('#')[0].rstrip() + ' 20000'
    out.append('echo ' + shlex.quote('+ ' + command))
    install = 'apt-get update && apt-get install -y '
    if command.startswith(install):
        # Without the network, what is installed already will do.
        packages = command[len(install):]
        command = '{ %s; } || dpkg -s %s >/dev/null' % (command, packages)
    return command


def end_console_command():
    global expected
    if case:
        out.append("cat > \"$results/expected.%d\" <<'README_OUTPUT'" % case)
        out.extend(expected)
        out.append('README_OUTPUT')
        out.append('check "$results/got.%d" "$results/expected.%d"' % (case, case))
    expected = []


for line in open(readme, encoding='utf-8').read().split('\n'):
    if line.startswith('```'):
        if kind == 'console':
            end_console_command()
        kind = line[3:].strip() if kind is None else None
        case = 0 if kind is not None else case
        continue
    if kind == 'sh' and line.lstrip().startswith('#'):
        out.append(line)  # a comment of its own
    elif kind == 'sh' and line.strip():
        # A failure anywhere in the line fails the run: set -e alone lets the first
        # command of "a && b" fail unseen.
        # (The newline ends a comment on the line.)
        out.append('{ %s\n} || { echo %s; exit 1; }'
                   % (run(line), shlex.quote("the README's command failed: " + line)))
    elif kind == 'console':
        if line.startswith('$ '):
            end_console_command()
            case = len(out)
            out.append('{ %s ; } > "$results/got.%d"' % (run(line[2:]), case))
        elif case:
            expected.append(line)
print('\n'.join(out))
EOF
cd "$folder"
echo "the README's commands, in $folder/tarvik"
bash "$folder/readme.sh"
# Every command writes under build/ (or its own temporary folder): a newcomer's source
# folder has nothing in it that git does not know.
left=$(git -C "$folder/tarvik" status --porcelain --untracked-files=all)
if [ -n "$left" ]; then
  echo "the README's commands left files in the source folder:"
  echo "$left"
  exit 1
fi
