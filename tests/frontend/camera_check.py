#!/usr/bin/env python3
"""Outside check of the front end's camera transform: for each line (location, target, the
client's 3x3 matrix and translation), aims the camera in double precision with math.atan2, builds
the transpose of Rz x Rx x Ry and minus the location times it, and compares at float tolerance.

    camera_check.py FILE
"""
import math
import sys

TURN = 2.0 * math.pi


def rotx(t):
    c, s = math.cos(t * TURN), math.sin(t * TURN)
    return [[1, 0, 0], [0, c, s], [0, -s, c]]


def roty(t):
    c, s = math.cos(t * TURN), math.sin(t * TURN)
    return [[c, 0, -s], [0, 1, 0], [s, 0, c]]


def rotz(t):
    c, s = math.cos(t * TURN), math.sin(t * TURN)
    return [[c, s, 0], [-s, c, 0], [0, 0, 1]]


def mult(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def main():
    count = 0
    for line in open(sys.argv[1]):
        v = [float(x) for x in line.split()]
        loc, target, got_m, got_t = v[0:3], v[3:6], v[6:15], v[15:18]
        d = [target[i] - loc[i] for i in range(3)]
        ax = 1.0 - math.atan2(d[1], math.sqrt(d[0] ** 2 + d[2] ** 2)) / TURN
        ay = math.atan2(d[0], d[2]) / TURN
        m = mult(mult(rotz(0.0), rotx(ax)), roty(ay))
        mt = [[m[c][r] for c in range(3)] for r in range(3)]
        want_m = [mt[r][c] for r in range(3) for c in range(3)]
        want_t = [-sum(loc[k] * mt[k][c] for k in range(3)) for c in range(3)]
        scale = max(1.0, max(abs(x) for x in loc))
        for got, want, tol in ((got_m, want_m, 2e-5), (got_t, want_t, 2e-5 * scale * 3)):
            for g, w in zip(got, want):
                if abs(g - w) > tol:
                    print("line %d: %r, expected %r" % (count + 1, got, want))
                    return 1
        count += 1
    print("ok %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
