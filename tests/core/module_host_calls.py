#!/usr/bin/env python3
"""The command layer, the error routine and the hunk lie beneath the module
host: they reach it only through the hooks it lends them, so none of their
objects uses a name that the host's files alone define.

    module_host_calls.py CALL_CIRCLES CORE_OBJECTS_DIR
"""
import importlib.util
import sys

LOWER = ['core/cbuf.cpp', 'core/cmd.cpp', 'core/error.cpp', 'core/hunk.cpp']
HOST = ['core/vm.cpp', 'core/vm_interpreter.cpp', 'core/vm_x86.cpp']


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip())
    spec = importlib.util.spec_from_file_location('call_circles', argv[1])
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    files, edges = tool.arrows([argv[2]])

    failed = []
    # The objects were read: every file is there, and the host's own calls
    # down into the command layer are seen.
    missing = [f for f in LOWER + HOST if f not in files]
    if missing:
        failed.append('no object for ' + ', '.join(missing))
    elif 'core/cmd.cpp' not in edges['core/vm.cpp']:
        failed.append('core/vm.cpp is not seen calling core/cmd.cpp: the arrows were not read')
    for f in LOWER:
        for g in HOST:
            if g in edges.get(f, {}):
                names = ', '.join(sorted(set(tool.demangle(sorted(edges[f][g])))))
                failed.append(f'{f} calls up into {g}: {names}')
    for line in failed:
        print(line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
