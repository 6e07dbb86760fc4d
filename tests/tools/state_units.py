#!/usr/bin/env python3
"""A subsystem's shared state lies beneath its users: the objects of its
state units (and the other units listed with them) use no name that another
unit of the subsystem alone defines, while the other units use theirs.

    state_units.py CALL_CIRCLES OBJECTS_DIR UNIT...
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
    units = argv[3:]

    failed = []
    missing = [u for u in units if u not in files]
    if missing:
        failed.append('no object for ' + ', '.join(missing))
    for u in units:
        if u in missing:
            continue
        # The arrows were read: someone uses each unit.
        if not any(u in edges.get(f, {}) for f in files if f != u):
            failed.append(f'no unit is seen using {u}: the arrows were not read')
        for g, names in sorted(edges.get(u, {}).items()):
            if g not in units:
                shown = ', '.join(sorted(set(tool.demangle(sorted(names)))))
                failed.append(f'{u} calls up into {g}: {shown}')
    for line in failed:
        print(line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
