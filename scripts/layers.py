#!/usr/bin/env python3
"""The layers' object-file check: no library references a symbol that only a library above it
defines, outside the upward calls cmake/Layers.cmake lists. Reads the list the build writes
(build/layers.txt: each library's place and objects, and the listed calls).

    layers.py LIST           check; each upward reference is printed with its library pair
    layers.py LIST --uses    the libraries each library references (for its DEPS)
"""
import collections
import subprocess
import sys


def read_list(path):
    libraries, allowed = {}, collections.defaultdict(set)
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == 'library':
            name, rank, pos, objects = words[1], int(words[2]), int(words[3]), words[4:]
            libraries[name] = (rank, pos, objects)
        elif words[0] == 'upward':
            allowed[(words[1], words[2])].update(words[3:])
    return libraries, allowed


def below(libraries, lower, upper):
    (rl, pl, _), (ru, pu, _) = libraries[lower], libraries[upper]
    return rl < ru or (rl == ru and pl >= 0 and pl < pu)


# The program's replacement allocation functions stand in for the C++ runtime's, which every
# library can reach without them.
ALLOCATION = ('_Znw', '_Zna', '_Zdl', '_Zda')


def symbols(objects):
    """(defined, undefined) symbol sets of a library's objects."""
    defined, undefined = set(), collections.defaultdict(set)
    if not objects:
        return defined, undefined
    out = subprocess.run(['nm', '-P', '-A'] + objects, capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        where, _, rest = line.partition(': ')
        words = rest.split()
        if len(words) < 2:
            continue
        name, kind = words[0], words[1]
        if kind == 'U':
            undefined[name].add(where)
        elif kind not in 'vw':
            defined.add(name)
    return defined, undefined


def demangle(names):
    names = sorted(names)
    out = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.split('\n')))


def short(demangled):
    """A symbol as the list names it: without parameters, ABI tags and blanks (operatordelete)."""
    text = demangled.replace('[abi:cxx11]', '')
    return text.split('(', 1)[0].replace(' ', '')


def main():
    path, uses_only = sys.argv[1], '--uses' in sys.argv[2:]
    libraries, allowed = read_list(path)
    defined, undefined = {}, {}
    for name, (_, _, objects) in libraries.items():
        defined[name], undefined[name] = symbols(objects)
    owners = collections.defaultdict(set)
    for name, names in defined.items():
        for s in names:
            owners[s].add(name)

    uses = collections.defaultdict(set)
    upward = []  # (from, to, symbol, objects)
    for name, refs in undefined.items():
        for s, where in refs.items():
            if s.startswith(ALLOCATION):
                continue
            libs = owners.get(s, set()) - {name}
            if not libs or s in defined[name]:
                continue
            uses[name].update(libs)
            if any(below(libraries, lib, name) for lib in libs):
                continue
            for lib in sorted(libs):
                upward.append((name, lib, s, where))

    if uses_only:
        for name in sorted(libraries):
            print(name, ' '.join(sorted(uses[name])))
        return 0

    names = demangle({u[2] for u in upward})
    failures, listed, seen = [], 0, collections.defaultdict(set)
    for frm, to, s, where in upward:
        name = short(names[s])
        if name in allowed.get((frm, to), ()):
            listed += len(where)
            seen[(frm, to)].add(name)
            continue
        objects = ' '.join(sorted(w.rsplit('/', 1)[-1] for w in where))
        failures.append(f'{frm} -> {to}: {names[s]}  ({objects})')
    stale = [f'{frm} -> {to}: {name}' for (frm, to), names_ in allowed.items()
             for name in sorted(names_ - seen[(frm, to)])]

    for line in sorted(failures):
        print('calls up outside the listed calls:', line)
    for line in stale:
        print('listed, but no longer called:', line)
    print(f'{listed} listed upward references; {len(failures)} unlisted; {len(stale)} listed but unused')
    return 1 if failures or stale else 0


if __name__ == '__main__':
    sys.exit(main())
