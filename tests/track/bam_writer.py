#!/usr/bin/env python3
"""Writes an animated mesh with struct alone, from the format's layout table: a 40-byte header of
ten little-endian 32-bit words (four reserved, frame rate, extra blocks, frames, triangles,
vertices, texture coordinates), the extra blocks (a length and its bytes), triangles of six 32-bit
indices, texture coordinates of two floats, then per frame six floats (scale, offset) and four
bytes per vertex (x, y, z, normal index). Prints each decoded vertex as the format defines it:
frame, index, position, normal (the table's published entries)."""
import struct
import sys

NORMALS = {0: (0, 0.851, 0.525), 1: (-0.160727, 0.702422, 0.693375), 2: (0.160727, 0.702422, 0.693375),
           3: (-0.309184, 0.50022, 0.808817), 4: (0, 0.525993, 0.850489), 161: (-0.688483, -0.587531, -0.425203)}

extra = [b"\x01\x02\x03", b""]
triangles = [(0, 1, 2, 0, 1, 2), (0, 2, 3, 0, 2, 3)]
uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
frames = [
    ((0.5, 0.25, 2.0), (-3.0, 0.0, 1.5), [(0, 0, 0, 0), (255, 7, 1, 1), (128, 255, 64, 161), (3, 200, 255, 4)]),
    ((0.01, 1.0, 0.125), (10.0, -2.5, 0.0), [(1, 2, 3, 2), (250, 251, 252, 3), (0, 128, 0, 0), (99, 0, 17, 161)]),
    ((1.0, 1.0, 1.0), (0.0, 0.0, 0.0), [(5, 6, 7, 4), (8, 9, 10, 3), (11, 12, 13, 2), (14, 15, 16, 1)]),
]
out = bytearray(struct.pack("<10i", 7, 0, 0, 0, 12, len(extra), len(frames), len(triangles), 4, len(uvs)))
for block in extra:
    out += struct.pack("<I", len(block)) + block
for t in triangles:
    out += struct.pack("<6i", *t)
for uv in uvs:
    out += struct.pack("<2f", *uv)
for scale, offset, vertices in frames:
    out += struct.pack("<6f", *scale, *offset)
    for v in vertices:
        out += struct.pack("<4B", *v)
with open(sys.argv[1], "wb") as f:
    f.write(out)
for number, (scale, offset, vertices) in enumerate(frames):
    s = struct.unpack("<3f", struct.pack("<3f", *scale))
    o = struct.unpack("<3f", struct.pack("<3f", *offset))
    for index, (x, y, z, n) in enumerate(vertices):
        p = (x * s[0] + o[0], y * s[1] + o[1], z * s[2] + o[2])
        print(number, index, *("%.6f" % c for c in p), *("%.6f" % c for c in NORMALS[n]))
