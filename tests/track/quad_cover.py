#!/usr/bin/python3
"""For each point of a file ("x z" per line), whether any quad of another file ("x0 z0 .. x3 z3" per
line) covers it, as GEOS decides with edges inside: prints one character per point, '1' covered,
'0' not, 'e' within 1e-4 of a quad's edge (where single precision may round the other way)."""
import sys

from shapely.geometry import Point, Polygon
from shapely.strtree import STRtree


def main(quads_path, points_path):
    quads = []
    for line in open(quads_path):
        v = [float(t) for t in line.split()]
        quads.append(Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])]))
    tree = STRtree(quads)
    out = []
    for line in open(points_path):
        x, z = (float(t) for t in line.split())
        p = Point(x, z)
        near = tree.query(p.buffer(1e-4))
        if any(q.exterior.distance(p) < 1e-4 for q in near):
            out.append('e')
        elif any(q.covers(p) for q in near):
            out.append('1')
        else:
            out.append('0')
    sys.stdout.write(''.join(out))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
