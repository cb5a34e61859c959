#!/usr/bin/env python3
"""Writes a small .fce, .fst and .lod with Python's struct module, from the layouts alone, into
the folder given: one part "body" of one triangle, one dummy "light", a one-level .fst of that part
and its .lod. The mesh tests load them and compare them with the project's own writers."""
import struct
import sys
import uuid
from pathlib import Path

HEADER = 0x2038
STRIDES = [12, 12, 56, 32, 12, 12, 12, 12, 12, 12, 4, 4]  # the twelve tables in header order
VERTS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]
NORMS = [(0.0, 0.0, -1.0)] * 3


def fce():
    counts = [3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3]
    offsets, at = [], 0
    for count, stride in zip(counts, STRIDES):
        offsets.append(at)
        at += count * stride
    out = bytearray(HEADER + at)
    struct.pack_into("<iiiii", out, 0, 0x00101014, 0, 1, 3, 1)
    struct.pack_into("<12i", out, 0x14, *offsets)
    struct.pack_into("<fff", out, 0x4C, 2.0, 1.5, 5.0)
    struct.pack_into("<i", out, 0x58, 1)
    struct.pack_into("<fff", out, 0x5C, 0.5, 0.25, 2.0)
    struct.pack_into("<i", out, 0x11C, 1)
    struct.pack_into("<fff", out, 0x120, 0.0, 0.5, 0.0)
    for table in (0x420, 0x520, 0x620, 0x720):
        struct.pack_into("<i", out, table, {0x520: 3, 0x720: 1}.get(table, 0))
    out[0xA28:0xA28 + 5] = b"light"
    out[0xE28:0xE28 + 4] = b"body"

    def put(table, index, fmt, *values):
        struct.pack_into(fmt, out, HEADER + offsets[table] + index * STRIDES[table], *values)

    for i in range(3):
        put(0, i, "<fff", *VERTS[i])
        put(1, i, "<fff", *NORMS[i])
        put(8, i, "<fff", *VERTS[i])
        put(9, i, "<fff", *NORMS[i])
    # page 0, corners 0 1 2, 12 unused bytes, flags 0x5, U and V of the corners
    put(2, 0, "<i3i12xI3f3f", 0, 0, 1, 2, 0x5, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
    return bytes(out)


def fst():
    out = bytearray(uuid.UUID("784613E0-95C9-11D3-960A-00105AE42069").bytes_le)
    out += struct.pack("<ii", 1, 1)
    out += struct.pack("<6i", 1, 1, 3, 3, 3, 2)  # groups, primitives, vertices, normals, corners, texture values
    out += struct.pack("<hhI", 0, 1, 0x1)
    out += struct.pack("<BB", 0, 0)
    for corner in range(3):
        out += struct.pack("<hhIhh4x", corner % 2, corner // 2, 100 + corner, corner, corner)
    for table in (VERTS, VERTS, NORMS, NORMS):
        for v in table:
            out += struct.pack("<fff", *v)
    out += struct.pack("<ff", 0.0, 0.0) + struct.pack("<ff", 1.0, 0.5)
    return bytes(out)


def lod():
    return struct.pack("<Iif", 0x7F800000, 1, 0.0)


folder = Path(sys.argv[1])
(folder / "small.fce").write_bytes(fce())
(folder / "small.fst").write_bytes(fst())
(folder / "small.lod").write_bytes(lod())
