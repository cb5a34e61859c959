#!/usr/bin/python3
"""Checks the mini-map's segment clip against GEOS (python3-shapely).

Reads lines "left top right bottom x0 y0 x1 y1 result ox0 oy0 ox1 oy1" (result 0: the part
inside is (ox0, oy0)-(ox1, oy1); 1: nothing inside) and clips the same segment to the same
rectangle with shapely. Prints "N checked, M disagree" and each disagreement. The clip works in
single precision on the slope-intercept form of the line, so a point may be off by the float
error of that form: a small absolute part and a part growing with the slope.
"""
import sys

from shapely.geometry import LineString, box


def main():
    checked = bad = 0
    for line in sys.stdin:
        f = line.split()
        if len(f) != 13:
            continue
        left, top, right, bottom, x0, y0, x1, y1 = map(float, f[:8])
        result = int(f[8])
        ours = list(map(float, f[9:]))
        clipped = LineString([(x0, y0), (x1, y1)]).intersection(box(left, top, right, bottom))
        checked += 1
        dx = x0 - x1
        slope = abs((y0 - y1) / dx) if dx != 0 else 0.0
        tol = 0.01 + 2e-6 * max(slope, 1.0) * 1000.0
        if clipped.is_empty or clipped.geom_type != "LineString" or clipped.length < tol:
            # Nothing inside, or only a touch of an edge or a corner: either answer holds.
            ours_length = ((ours[0] - ours[2]) ** 2 + (ours[1] - ours[3]) ** 2) ** 0.5
            if result == 1 or not clipped.is_empty or ours_length <= tol:
                continue
            bad += 1
            print("kept a part GEOS finds empty:", line.strip())
            continue
        if result != 0:
            bad += 1
            print("rejected a part GEOS keeps:", line.strip(), clipped.wkt)
            continue
        (ax, ay), (bx, by) = clipped.coords[0], clipped.coords[-1]
        # GEOS keeps the segment's direction; compare either way round.
        def close(p, q):
            return abs(p[0] - q[0]) <= tol and abs(p[1] - q[1]) <= tol
        a, b = (ours[0], ours[1]), (ours[2], ours[3])
        if not ((close(a, (ax, ay)) and close(b, (bx, by))) or (close(a, (bx, by)) and close(b, (ax, ay)))):
            bad += 1
            print("differs:", line.strip(), clipped.wkt)
    print(f"{checked} checked, {bad} disagree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
