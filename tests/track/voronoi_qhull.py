#!/usr/bin/env python3
"""Checks our Voronoi edges against Debian's qhull (qvoronoi).

Input file: the clip box "xmin xmax ymin ymax", the site count, the sites "x y" in input order,
then our edges "site1 site2 end1 end2 x1 y1 x2 y2". Every finite qhull ridge that, clipped to the
box, keeps a length, must be one of ours with the same two sites and the same segment, and every
edge of ours with both ends found must be a finite qhull ridge. Exit 0 when they agree."""
import subprocess
import sys


def clip(box, p, q):
    # Liang-Barsky: the part of p-q inside the box, or None.
    xmin, xmax, ymin, ymax = box
    t0, t1 = 0.0, 1.0
    dx, dy = q[0] - p[0], q[1] - p[1]
    for pk, qk in ((-dx, p[0] - xmin), (dx, xmax - p[0]), (-dy, p[1] - ymin), (dy, ymax - p[1])):
        if pk == 0:
            if qk < 0:
                return None
            continue
        t = qk / pk
        if pk < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
    if t0 > t1:
        return None
    return (p[0] + t0 * dx, p[1] + t0 * dy), (p[0] + t1 * dx, p[1] + t1 * dy)


def main():
    words = open(sys.argv[1]).read().split()
    box = tuple(float(w) for w in words[:4])
    n = int(words[4])
    sites = [(float(words[5 + 2 * i]), float(words[6 + 2 * i])) for i in range(n)]
    rest = words[5 + 2 * n:]
    ours = []
    for i in range(0, len(rest), 8):
        s1, s2, e1, e2 = (int(w) for w in rest[i:i + 4])
        x1, y1, x2, y2 = (float(w) for w in rest[i + 4:i + 8])
        ours.append((frozenset((s1, s2)), e1 >= 0 and e2 >= 0, (x1, y1), (x2, y2)))
    text = "2\n%d\n" % n + "".join("%r %r\n" % s for s in sites)
    out = subprocess.run(["qvoronoi", "o", "Fv"], input=text, capture_output=True, text=True, check=True).stdout
    lines = out.split("\n")
    nv = int(lines[1].split()[0])
    vertices = [tuple(float(w) for w in lines[2 + i].split()) for i in range(nv)]
    ridges = {}
    for line in lines[2 + nv + int(lines[1].split()[1]):]:
        w = line.split()
        if len(w) == 5:
            ridges[frozenset((int(w[1]), int(w[2])))] = (int(w[3]), int(w[4]))
    size = max(box[1] - box[0], box[3] - box[2])
    tol = 1e-4 * size
    ok = True
    compared = 0

    def near(a, b):
        return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol

    for pair, (v1, v2) in ridges.items():
        if v1 == 0 or v2 == 0:
            continue  # a ridge to infinity: the sweep leaves it open
        seg = clip(box, vertices[v1], vertices[v2])
        if not seg or max(abs(seg[0][0] - seg[1][0]), abs(seg[0][1] - seg[1][1])) <= 1e-3 * size:
            continue
        match = [o for o in ours if o[0] == pair and ((near(o[2], seg[0]) and near(o[3], seg[1])) or
                                                      (near(o[2], seg[1]) and near(o[3], seg[0])))]
        compared += 1
        if not match:
            print("qhull ridge of sites %s, %s not among ours" % (sorted(pair), seg))
            ok = False
    for pair, both, p, q in ours:
        if both and max(abs(p[0] - q[0]), abs(p[1] - q[1])) > 1e-3 * size:
            v = ridges.get(pair)
            if not v or 0 in v:
                print("our edge of sites %s (%s - %s) is no finite qhull ridge" % (sorted(pair), p, q))
                ok = False
    print("%d sites: %d finite qhull ridges compared with our %d edges" % (n, compared, len(ours)))
    return 0 if ok and compared > 0 else 1


sys.exit(main())
