#!/usr/bin/env python3
"""Which files of a library the given files call, read from their objects.

Each rule names a file and the files of the library it may use
(FILE=A,B; "FILE=" for none) or must not use (FILE!A,B). SEEN:A>B asks that
A be seen calling B, and USED:F that some other file be seen using F, so
that an empty reading is not taken for a pass.

    object_calls.py CALL_CIRCLES OBJECTS_DIR RULE...
"""
import importlib.util
import sys


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip())
    spec = importlib.util.spec_from_file_location('call_circles', argv[1])
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    files, edges = tool.arrows([argv[2]])

    def names(f, g):
        return ', '.join(sorted(set(tool.demangle(sorted(edges[f][g])))))

    failed, named = [], []
    checks = []
    for rule in argv[3:]:
        if rule.startswith('SEEN:'):
            caller, callee = rule[5:].split('>')
            named += [caller, callee]
            checks.append(lambda c=caller, e=callee: [] if e in edges.get(c, {}) else
                          [f'{c} is not seen calling {e}: the arrows were not read'])
        elif rule.startswith('USED:'):
            used = rule[5:]
            named.append(used)
            checks.append(lambda u=used: [] if any(u in edges.get(f, {}) for f in files if f != u) else
                          [f'no unit is seen using {u}: the arrows were not read'])
        else:
            sep = '=' if '=' in rule else '!'
            subject, listed = rule.split(sep, 1)
            targets = set(t for t in listed.split(',') if t)
            named += [subject] + sorted(targets)
            if sep == '=':
                bad = lambda s=subject, t=targets: sorted(set(edges.get(s, {})) - t - {s})
            else:
                bad = lambda s=subject, t=targets: sorted(set(edges.get(s, {})) & t)
            checks.append(lambda s=subject, bad=bad: [f'{s} calls up into {g}: {names(s, g)}' for g in bad()])
    missing = sorted(set(f for f in named if f not in files))
    if missing:
        failed.append('no object for ' + ', '.join(missing))
    else:
        for check in checks:
            failed += check()
    for line in failed:
        print(line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
