#!/usr/bin/env python3
"""Writes the animated meshes' table of 162 vertex normals as C++ source.

The normals are the vertices of an icosahedron whose faces were split in four twice, each new
point pushed out onto the unit sphere. The mesh files store an index into this table, so its order
is part of the format: the first five entries and the last are the ones the game's own files use
(given here as they were published); the others follow in the order the subdivision makes them.

    bamnormals.py > src/track/bamnormals.cpp
"""
import itertools
import math
import sys

# The entries whose place in the table is known, with the place.
KNOWN = {
    0: None,  # the icosahedron's vertex (0, phi, 1), kept exact
    1: (-0.160727, 0.702422, 0.693375),
    2: (0.160727, 0.702422, 0.693375),
    3: (-0.309184, 0.50022, 0.808817),
    4: (0.0, 0.525993, 0.850489),
    161: (-0.688483, -0.587531, -0.425203),
}


def unit(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def icosahedron():
    phi = (1 + 5 ** 0.5) / 2
    points = []
    for a in (1, -1):
        for b in (1, -1):
            points += [unit((0, a * phi, b)), unit((b, 0, a * phi)), unit((a * phi, b, 0))]
    edge = min(math.dist(p, q) for p, q in itertools.combinations(points, 2))
    faces = [f for f in itertools.combinations(range(len(points)), 3)
             if all(abs(math.dist(points[i], points[j]) - edge) < 1e-6 for i, j in itertools.combinations(f, 2))]
    return points, faces


def subdivide(points, faces):
    points = list(points)
    middles = {}

    def middle(i, j):
        key = (min(i, j), max(i, j))
        if key not in middles:
            middles[key] = len(points)
            points.append(unit(tuple((a + b) / 2 for a, b in zip(points[i], points[j]))))
        return middles[key]

    out = []
    for a, b, c in faces:
        ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
        out += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
    return points, out


def table():
    points, faces = subdivide(*subdivide(*icosahedron()))
    assert len(points) == 162
    placed = {}
    rest = list(points)
    for index, value in KNOWN.items():
        target = value if value is not None else unit((0, (1 + 5 ** 0.5) / 2, 1))
        nearest = min(rest, key=lambda p: math.dist(p, target))
        # The published values are rounded; each must still name one vertex beyond doubt.
        assert math.dist(nearest, target) < 0.01, (index, nearest, target)
        rest.remove(nearest)
        placed[index] = target if value is not None else nearest
    out = []
    for index in range(162):
        out.append(placed[index] if index in placed else rest.pop(0))
    return out


def main():
    w = sys.stdout.write
    w("// Made by tools/bamnormals/bamnormals.py; change the script, not this file.\n")
    w('#include "track/bamnormals.h"\n\n')
    w("const float kBamNormals[kBamNormalCount][3] = {\n")
    for x, y, z in table():
        w("    {%.9ff, %.9ff, %.9ff},\n" % (x + 0.0, y + 0.0, z + 0.0))
    w("};\n")


if __name__ == "__main__":
    main()
