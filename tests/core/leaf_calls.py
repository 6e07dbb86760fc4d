#!/usr/bin/env python3
"""The print and error routines are leaves of the core: their objects use
no name of another core file but the hooks' record and, for the error
routine, printing. What they do in the units above them those units lend
them (error steps, print sinks), so they stand outside every call circle.

    leaf_calls.py CALL_CIRCLES CORE_OBJECTS_DIR
"""
import importlib.util
import sys

# Each leaf and the core files it may use.
LEAVES = {
    'core/print.cpp': set(),
    'core/error.cpp': {'core/print.cpp', 'core/hooks.cpp'},
}
# Files that call the leaves, so that an empty reading is not taken for a pass.
CALLERS = {'core/cvar.cpp': 'core/error.cpp', 'core/print_outputs.cpp': 'core/print.cpp'}


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip())
    spec = importlib.util.spec_from_file_location('call_circles', argv[1])
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    files, edges = tool.arrows([argv[2]])

    failed = []
    missing = [f for f in list(LEAVES) + list(CALLERS) if f not in files]
    if missing:
        failed.append('no object for ' + ', '.join(missing))
    for caller, leaf in CALLERS.items():
        if leaf not in edges.get(caller, {}):
            failed.append(f'{caller} is not seen calling {leaf}: the arrows were not read')
    for leaf, allowed in LEAVES.items():
        for used in sorted(set(edges.get(leaf, {})) - allowed):
            names = ', '.join(sorted(set(tool.demangle(sorted(edges[leaf][used])))))
            failed.append(f'{leaf} calls up into {used}: {names}')
    for line in failed:
        print(line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
