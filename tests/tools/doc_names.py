#!/usr/bin/env python3
"""Checks that the routines and source files the design documents name in
backticks are in the tree, so the documents do not go stale as code moves.

    doc_names.py ROOT DOCUMENT [DOCUMENT ...]

A backticked name that looks like a source file (a path, or a name ending
in a source extension) must be a file or folder of the tree: a path is
taken from ROOT, a bare file name may be in any folder, and a header the
build writes (named in a CMake file) counts as there. Data paths (a sound,
a map) and build outputs are not judged. A backticked
identifier (a routine, with or without its parentheses and arguments, a
macro, a type or a record) must appear as a word in some source file, and
a prefix (`SVC_`) must begin one.
Anything else in backticks (commands typed at the console, texts, key
names, expressions) is not judged. The exit status is 1 when something
named is missing; each missing name is printed with where it is named.
"""
import os
import re
import sys

SOURCE_EXTENSIONS = ('.cpp', '.h', '.c', '.py', '.cmake', '.sh', '.txt', '.inc')
SKIP_FOLDERS = {'.git', 'build', 'build-asan'}
IDENTIFIER = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*)(\(.*\))?$')
FILE_NAME = re.compile(r'^[A-Za-z0-9_.\-/]+$')
WORD = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
BACKTICKED = re.compile(r'`([^`\n]+)`')


def tree_files(root):
    """Every file of the tree, as paths relative to the root."""
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [s for s in subfolders
                         if s not in SKIP_FOLDERS and not s.startswith('build')]
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def source_words(root, files):
    """Every word of the tree's source files."""
    words = set()
    for path in files:
        if not path.endswith(SOURCE_EXTENSIONS) and os.path.basename(path) != 'CMakeLists.txt':
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            words.update(WORD.findall(f.read()))
    return words


def looks_like_file(name):
    """Source files and folders; data paths (a sound, a map) are not judged."""
    if not FILE_NAME.match(name) or name.startswith(('build/', '/')):
        return False
    if name.endswith('/'):
        return True
    return name.endswith(SOURCE_EXTENSIONS)


def build_outputs(root, files):
    """The base names of files the build writes, read off its CMake files:
    a generated header is named in them, not kept in the tree."""
    names = set()
    for path in files:
        if os.path.basename(path) == 'CMakeLists.txt' or path.endswith('.cmake'):
            with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                names.update(re.findall(r'/([A-Za-z0-9_.\-]+\.h)\b', f.read()))
    return names


def missing_names(root, documents):
    files = tree_files(root)
    paths = set(files)
    folders = {os.path.dirname(p) for p in files}
    for p in list(folders):
        while p:
            p = os.path.dirname(p)
            folders.add(p)
    base_names = {os.path.basename(p) for p in files}
    words = source_words(root, files)
    generated = build_outputs(root, files)
    missing = []
    for document in documents:
        with open(document, encoding='utf-8') as f:
            lines = f.read().split('\n')
        for number, line in enumerate(lines, 1):
            for name in BACKTICKED.findall(line):
                name = name.strip()
                where = '%s:%d' % (os.path.basename(document), number)
                if looks_like_file(name):
                    if name.endswith('/'):
                        known = name.rstrip('/') in folders
                    elif '/' in name:
                        known = name in paths or name in folders
                    else:
                        known = name in base_names
                    known = known or os.path.basename(name) in generated
                    if not known:
                        missing.append((where, name))
                    continue
                if re.match(r'^[A-Za-z][A-Za-z0-9]*_$', name):
                    # A prefix (`SVC_`): some word of the tree begins with it.
                    if not any(w.startswith(name) for w in words):
                        missing.append((where, name))
                    continue
                m = IDENTIFIER.match(name)
                if m and m.group(1) not in words:
                    missing.append((where, name))
    return missing


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().split('\n\n')[1], file=sys.stderr)
        return 2
    missing = missing_names(argv[1], argv[2:])
    for where, name in missing:
        print('%s: `%s` is not in the tree' % (where, name))
    if missing:
        print('%d names missing' % len(missing))
        return 1
    print('every name is in the tree')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
