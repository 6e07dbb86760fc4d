#!/usr/bin/env python3
"""Checks that each header of a folder includes what it needs, no more.

Every header must compile alone, and each of its quoted includes must be
needed: the header, with that one include taken out, must then fail to
compile alone. A header that leans on what an include brings along for
its users keeps it only as long as something of its own needs it.

With --sources, each source file of the folders is held to the units it
uses: an include of another unit's header (a header beside a source file
of its name) that the source compiles without is reported, since it
draws a dependency on that unit that the source does not have. Only the
unit headers that no header of the tree includes are judged so: a source
includes what it uses even where another include brings it along, and
records alone (a header of no source file's name) are not judged.

    tools/header_check.py --root SRC [-I DIR ...] [--jobs N] [--sources] \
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


def compiles(command, includes, header, text=None, source=None):
    """Whether a unit holding only '#include "header"' compiles.

    With text, that text stands in for the header: it is written into a
    directory of its own searched first, so the other headers that include
    it get the same text. With source, that text is the unit instead."""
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
            f.write(source if source is not None else '#include "%s"\n' % header)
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


def included_by_headers(root):
    """Every path that a header of the tree includes (build trees skipped)."""
    found = set()
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.') and
                   not os.path.exists(os.path.join(top, d, 'CMakeCache.txt'))]
        for name in files:
            if name.endswith('.h'):
                with open(os.path.join(top, name), errors='replace') as f:
                    for line in f:
                        m = QUOTED.match(line)
                        if m:
                            found.add(m.group(1))
    return found


def check_source(command, includes, root, source, reached):
    """The includes of other units' headers that one source does without."""
    with open(os.path.join(root, source)) as f:
        lines = f.read().split('\n')
    ok, err = compiles(command, includes, None, source='\n'.join(lines))
    if not ok:
        return ['%s: does not compile: %s' % (source, first_error(err))]
    own = os.path.splitext(source)[0] + '.h'
    found = []
    for i, line in enumerate(lines):
        m = QUOTED.match(line)
        if not m or m.group(1) == own:
            continue
        stem = os.path.splitext(os.path.join(root, m.group(1)))[0]
        if not any(os.path.exists(stem + ext) for ext in ('.cpp', '.c')):
            continue  # a header of records alone
        if m.group(1) in reached:
            continue  # also brought by a header: the source may use it through that
        without = lines[:i] + [''] + lines[i + 1:]
        ok, _ = compiles(command, includes, None, source='\n'.join(without))
        if ok:
            found.append('%s:%d: includes "%s", whose unit it does not use'
                         % (source, i + 1, m.group(1)))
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
    p.add_argument('--sources', action='store_true')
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
    headers, sources = [], []
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(opts.root, folder))):
            path = folder.rstrip('/') + '/' + name
            if name.endswith('.h'):
                headers.append(path)
            elif opts.sources and name.endswith(('.cpp', '.c')):
                sources.append(path)
    reached = included_by_headers(opts.root) if sources else set()
    jobs = [lambda h=h: check_header(command, includes, opts.root, h) for h in headers]
    jobs += [lambda s=s: check_source(command, includes, opts.root, s, reached) for s in sources]
    with concurrent.futures.ThreadPoolExecutor(max(1, opts.jobs)) as pool:
        results = list(pool.map(lambda job: job(), jobs))
    problems = [line for r in results for line in r]
    for line in problems:
        print(line)
    counted = '%d headers' % len(headers)
    if opts.sources:
        counted += ' and %d sources' % len(sources)
    print('%s checked, %d problems' % (counted, len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
