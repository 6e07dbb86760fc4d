#!/usr/bin/env python3
"""The header check on a small tree of its own: what it must report and
what it must leave alone.

    header_check_test.py HEADER_CHECK CXX [FLAG ...]
"""
import os
import subprocess
import sys
import tempfile

# The tree: lib/ with a base header, users of it and the faults the check
# is there to find.
TREE = {
    'lib/base.h': '#pragma once\ntypedef struct { int x; } base_t;\n',
    'lib/more.h': '#pragma once\n#include "lib/base.h"\ntypedef struct { base_t b; } more_t;\n',
    # Needs base.h: nothing to report.
    'lib/user.h': '#pragma once\n#include "lib/base.h"\nvoid Use(base_t *b);\n',
    # Includes more.h, which it needs, and base.h, which more.h brings.
    'lib/twice.h': '#pragma once\n#include "lib/base.h"\n#include "lib/more.h"\nvoid Twice(more_t *m);\n',
    # Includes base.h for nothing.
    'lib/idle.h': '#pragma once\n#include "lib/base.h"\nvoid Idle(int n);\n',
    # Names base_t without including it.
    'lib/bare.h': '#pragma once\nvoid Bare(base_t *b);\n',
    # A system header is not judged, and a header of no folder of the tree
    # (generated, say) is left alone.
    'lib/system.h': '#pragma once\n#include <stdint.h>\n#include "gen/made.h"\nvoid Sys(int n);\n',
    'out/gen/made.h': '#pragma once\n',
    # Only headers are checked, unless sources are asked for.
    'lib/source.cpp': '#include "lib/base.h"\nint nothing;\n',
    # Sources and the units they use: unit.h is a unit's header, which
    # idler.cpp includes for nothing; shared.h is one too, but wrap.h brings
    # it along, so a source that includes it for nothing is not judged; and
    # base.h is records alone.
    'mod/unit.h': '#pragma once\nint Unit(void);\n',
    'mod/unit.cpp': '#include "mod/unit.h"\nint Unit(void) { return 2; }\n',
    'mod/caller.cpp': '#include "mod/unit.h"\nint Call(void) { return Unit(); }\n',
    'mod/idler.cpp': '#include "mod/unit.h"\nint Idler(void) { return 0; }\n',
    'mod/shared.h': '#pragma once\nint Shared(void);\n',
    'mod/shared.cpp': '#include "mod/shared.h"\nint Shared(void) { return 1; }\n',
    'mod/wrap.h': '#pragma once\n#include "mod/shared.h"\nstatic inline int Wrap(void) { return Shared(); }\n',
    'mod/lean.cpp': '#include "mod/shared.h"\nint Lean(void) { return 0; }\n',
    'mod/reader.cpp': '#include "lib/base.h"\nint Reader(void) { return 0; }\n',
}

EXPECTED_SOURCES = [
    'mod/idler.cpp:1: includes "mod/unit.h", whose unit it does not use',
    '3 headers and 6 sources checked, 1 problems',
]

EXPECTED = [
    'lib/bare.h: does not compile alone:',
    'lib/idle.h:2: includes "lib/base.h", which it does not need',
    'lib/twice.h:2: includes "lib/base.h", which it does not need',
    '7 headers checked, 3 problems',
]


def main():
    check, compiler = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix='header_check_test.') as root:
        for path, text in TREE.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        run = subprocess.run([sys.executable, check, '--root', root, '-I', os.path.join(root, 'out'),
                              '--jobs', '2', '--compiler'] + compiler + ['--', 'lib'],
                             capture_output=True, text=True)
        lines = run.stdout.splitlines()
        failures = []
        if len(lines) != len(EXPECTED):
            failures.append('expected %d lines, got %d' % (len(EXPECTED), len(lines)))
        for want, got in zip(EXPECTED, lines):
            if not got.startswith(want):
                failures.append('expected %r, got %r' % (want, got))
        if run.returncode != 1:
            failures.append('exit status %d, expected 1' % run.returncode)
        sources = subprocess.run([sys.executable, check, '--root', root, '--jobs', '2', '--sources',
                                  '--compiler'] + compiler + ['--', 'mod'],
                                 capture_output=True, text=True)
        if sources.stdout.splitlines() != EXPECTED_SOURCES or sources.returncode != 1:
            failures.append('sources: exit %d, %r' % (sources.returncode, sources.stdout + sources.stderr))
        # The same tree with its faults mended passes.
        os.remove(os.path.join(root, 'lib/bare.h'))
        with open(os.path.join(root, 'lib/idle.h'), 'w') as f:
            f.write('#pragma once\nvoid Idle(int n);\n')
        with open(os.path.join(root, 'lib/twice.h'), 'w') as f:
            f.write('#pragma once\n#include "lib/more.h"\nvoid Twice(more_t *m);\n')
        clean = subprocess.run([sys.executable, check, '--root', root, '-I', os.path.join(root, 'out'),
                                '--jobs', '2', '--compiler'] + compiler + ['--', 'lib'],
                               capture_output=True, text=True)
        if clean.returncode != 0 or clean.stdout.strip() != '6 headers checked, 0 problems':
            failures.append('mended tree: exit %d, %r' % (clean.returncode, clean.stdout))
    if failures:
        print('\n'.join(failures))
        print('output was:\n' + run.stdout + run.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
