#!/usr/bin/env python3
"""Lists the call circles between source files, read from their object files.

A file uses another when its object leaves undefined a symbol (function or
global) that the other's object alone defines. Each strongly connected
component of more than one file is a circle; it is printed with the names
that tie each of its arrows.

    tools/call_circles.py build/CMakeFiles/botlib.dir [more dirs or .o files]
"""
import collections
import os
import subprocess
import sys


def object_files(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                for f in sorted(files):
                    if f.endswith('.o'):
                        yield os.path.join(root, f)
        else:
            yield p


def source_name(obj):
    # CMake names an object <target>.dir/<source path>.o
    return obj.split('.dir/', 1)[-1][:-2]


def symbols(obj):
    defined, undefined = set(), set()
    out = subprocess.run(['nm', obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) == 2 and f[0] == 'U':
            undefined.add(f[1])
        elif len(f) == 3 and f[1] in 'TDBRGSVW':
            defined.add(f[2])
    return defined, undefined


def components(nodes, edges):
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            c = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                c.append(w)
                if w == v:
                    break
            found.append(sorted(c))

    sys.setrecursionlimit(max(1000, 4 * len(nodes)))
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return [c for c in found if len(c) > 1]


def demangle(names):
    out = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True).stdout
    return [n.split('(')[0] for n in out.splitlines()]


def arrows(paths):
    """The files of the objects under paths, and who uses whom:
    edges[file][used file] is the set of names that tie the arrow."""
    defined, undefined = {}, {}
    for obj in object_files(paths):
        name = source_name(obj)
        defined[name], undefined[name] = symbols(obj)
    owners = collections.defaultdict(list)
    for f, names in defined.items():
        for s in names:
            owners[s].append(f)
    edges = collections.defaultdict(lambda: collections.defaultdict(set))
    for f, names in undefined.items():
        for s in names:
            if len(owners.get(s, ())) == 1 and owners[s][0] != f:
                edges[f][owners[s][0]].add(s)
    return defined.keys(), edges


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__.strip())
    files, edges = arrows(argv[1:])
    circles = components(files, edges)
    for c in sorted(circles, key=lambda c: (-len(c), c)):
        print(f'circle of {len(c)}: ' + ', '.join(c))
        members = set(c)
        for f in c:
            for g in sorted(members & set(edges[f])):
                print(f'  {f} -> {g}: ' + ', '.join(sorted(set(demangle(sorted(edges[f][g]))))))
    if not circles:
        print('no circles')


if __name__ == '__main__':
    main(sys.argv)
