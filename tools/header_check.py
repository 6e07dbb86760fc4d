#!/usr/bin/env python3
"""Checks that each header of a folder includes what it needs, no more.

Every header must compile alone, and each of its quoted includes must be
needed: the header, with that one include taken out, must then fail to
compile alone. A header that leans on what an include brings along for
its users keeps it only as long as something of its own needs it.

    tools/header_check.py --root SRC [-I DIR ...] [--jobs N] \
        --compiler CXX [FLAG ...] -- FOLDER [FOLDER ...]

FOLDER is relative to SRC (renderer, say); the headers are included as
"FOLDER/name.h", the way the sources include them. Everything between
--compiler and '--' is the compile command. The exit status is 1 when
something was reported.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def compiles(command, includes, header, text=None):
    """Whether a unit holding only '#include "header"' compiles.

    With text, that text stands in for the header: it is written into a
    directory of its own searched first, so the other headers that include
    it get the same text."""
    with tempfile.TemporaryDirectory(prefix='header_check.') as tmp:
        flags = []
        if text is not None:
            path = os.path.join(tmp, 'over', header)
            os.makedirs(os.path.dirname(path))
            with open(path, 'w') as f:
                f.write(text)
            flags.append('-I' + os.path.join(tmp, 'over'))
        flags += ['-I' + d for d in includes]
        unit = os.path.join(tmp, 'unit.cpp')
        with open(unit, 'w') as f:
            f.write('#include "%s"\n' % header)
        run = subprocess.run(command + flags + ['-fsyntax-only', unit],
                             capture_output=True, text=True)
        return run.returncode == 0, run.stderr


def first_error(stderr):
    for line in stderr.splitlines():
        if 'error' in line:
            return line.strip()
    return stderr.strip().splitlines()[0] if stderr.strip() else '(no message)'


def check_header(command, includes, root, header):
    """The problems of one header, as lines."""
    with open(os.path.join(root, header)) as f:
        lines = f.read().split('\n')
    ok, err = compiles(command, includes, header)
    if not ok:
        return ['%s: does not compile alone: %s' % (header, first_error(err))]
    found = []
    for i, line in enumerate(lines):
        m = QUOTED.match(line)
        if not m or not os.path.exists(os.path.join(root, m.group(1))):
            continue  # generated or outside the tree: not ours to judge
        without = lines[:i] + [''] + lines[i + 1:]
        ok, _ = compiles(command, includes, header, '\n'.join(without))
        if ok:
            found.append('%s:%d: includes "%s", which it does not need'
                         % (header, i + 1, m.group(1)))
    return found


def main(argv):
    if '--compiler' not in argv:
        sys.exit('header_check.py: --compiler CXX [FLAG ...] is required')
    at = argv.index('--compiler')
    rest = argv[at + 1:]
    p = argparse.ArgumentParser()
    p.add_argument('--root', required=True)
    p.add_argument('-I', dest='includes', action='append', default=[])
    p.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
    opts = p.parse_args(argv[:at])
    if '--' not in rest:
        sys.exit("header_check.py: the compile command ends with '--'")
    cut = rest.index('--')
    command, folders = rest[:cut], rest[cut + 1:]
    if not command or not folders:
        sys.exit('header_check.py: a compiler and at least one folder are needed')
    if shutil.which(command[0]) is None:
        sys.exit('header_check.py: no compiler %s' % command[0])
    includes = [opts.root] + opts.includes
    headers = []
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(opts.root, folder))):
            if name.endswith('.h'):
                headers.append(folder.rstrip('/') + '/' + name)
    with concurrent.futures.ThreadPoolExecutor(max(1, opts.jobs)) as pool:
        results = list(pool.map(
            lambda h: check_header(command, includes, opts.root, h), headers))
    problems = [line for r in results for line in r]
    for line in problems:
        print(line)
    print('%d headers checked, %d problems' % (len(headers), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
