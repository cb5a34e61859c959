#!/usr/bin/env python3
"""An outside reader of the track file, written from the format's tables alone.

Prints, for the file given, where each array lies (byte offsets from the file's start, 0 for an
empty array), the counts, and the quad-tree leaf found under the centre of every road polygon,
one fact per line. The track tests print the same lines from the loader and compare.
"""
import struct
import sys

MAGIC = 0xFEEEEB19
SLICE, SECTION, POLY, ROAD, TRACK_OBJECT, FURTHER, SOUND, LIGHT, OBJECT = 84, 1732, 30, 20, 20, 20, 16, 24, 56
LEAF = 0xDEADBEEF


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class File:
    def __init__(self, data):
        self.data = data

    def u32(self, at):
        return struct.unpack_from('<I', self.data, at)[0]

    def i32(self, at):
        return struct.unpack_from('<i', self.data, at)[0]

    def u16(self, at):
        return struct.unpack_from('<H', self.data, at)[0]

    def f(self, at):
        return struct.unpack_from('<f', self.data, at)[0]


def objects(fl, at, count, out, name):
    """An object-list block: the records, then each object's data, vertices, colours, polygons."""
    if count == 0:
        return at
    records = at
    at += count * OBJECT
    for i in range(count):
        r = records + i * OBJECT
        size, vertices, polys = fl.u32(r + 28), fl.i32(r + 36), fl.i32(r + 48)
        data = at if size else 0
        at += size
        v = at
        c = at + 12 * vertices
        p = at + 16 * vertices
        at += 16 * vertices + POLY * polys + (2 if polys % 2 else 0)
        out.append('%s object %d record %d kind %d data %d size %d vertices %d:%d colours %d polys %d:%d' % (
            name, i, r, fl.u16(r + 2) & 15, data, size, v if vertices else 0, vertices,
            c if vertices else 0, p if polys else 0, polys))
    return at


def read(data):
    fl = File(data)
    out = []
    assert fl.u32(0) == MAGIC
    last, slices, table = fl.i32(44), fl.i32(48), fl.u32(52) & 0xFFFF
    out.append('header sections %d slices %d texcoords %d' % (last + 1, slices, table))
    at = 56
    out.append('slices %d' % at)
    at += slices * SLICE
    sections = at
    at += (last + 1) * SECTION
    road = []
    for s in range(last + 1):
        r = sections + s * SECTION
        counts = [fl.i32(r + 4 * l) for l in range(11)]
        v, rp, to, fu, so, li = (fl.i32(r + 308), fl.i32(r + 1632), fl.i32(r + 1668), fl.i32(r + 1676),
                                 fl.i32(r + 1684), fl.i32(r + 1692))
        arrays = []
        for n, size in ((v, 12), (v, 4), (rp, ROAD), (to, TRACK_OBJECT), (fu, FURTHER), (so, SOUND), (li, LIGHT)):
            arrays.append(at if n else 0)
            at += n * size
        lists = []
        for n in counts:
            lists.append(at if n else 0)
            at += n * POLY
        if sum(counts) % 2:
            at += 2
        out.append('section %d record %d vertices %d:%d colours %d road %d:%d trackobjects %d:%d further %d:%d '
                   'sounds %d:%d lights %d:%d' % (s, r, arrays[0], v, arrays[1], arrays[2], rp, arrays[3], to,
                                                  arrays[4], fu, arrays[5], so, arrays[6], li))
        out.append('section %d lists %s' % (s, ' '.join('%d:%d' % (lists[l], counts[l]) for l in range(11))))
        for l in range(4):
            at = objects(fl, at, fl.i32(r + 1600 + 8 * l), out, 'section %d list %d' % (s, l))
        road.append((arrays[0], lists[4], arrays[2], rp))
    for name in ('A', 'B'):
        count = fl.u32(at)
        out.append('world %s count %d at %d' % (name, count, at))
        at = objects(fl, at + 4, count, out, 'world ' + name)
    out.append('texcoords %d' % at)
    at += 4 * table
    out.append('quadtree %d' % at)

    # The tree: bounds, the 64 x 64 grid, then the subtrees depth first with leaf entries.
    tree = at
    min_x, min_z, max_x, max_z = fl.f(tree), fl.f(tree + 4), fl.f(tree + 8), fl.f(tree + 12)
    nodes = {}  # offset of a cell or node -> (leaf, entries offset or children offsets)
    cursor = [tree + 16 + 4096 * 16]

    def node(offset):
        words = [fl.u32(offset + 4 * k) for k in range(4)]
        if words[0] == LEAF:
            nodes[offset] = (True, cursor[0], words[1])
            cursor[0] += 4 * words[1]
        else:
            children = []
            for k in range(4):
                if words[k]:
                    child = cursor[0]
                    cursor[0] += 16
                    children.append(child)
                    node(child)
                else:
                    children.append(0)
            nodes[offset] = (False, children, 0)

    for cell in range(4096):
        node(tree + 16 + 16 * cell)
    assert cursor[0] == len(data)

    sx = f32(65536.0 / f32(max_x - min_x))
    sz = f32(65536.0 / f32(max_z - min_z))

    def leaf(x, z):
        u = round(f32(f32(x - min_x) * sx))
        w = round(f32(f32(z - min_z) * sz))
        if not (0 <= u < 65536 and 0 <= w < 65536):
            return None
        n = nodes[tree + 16 + 16 * ((u >> 10) * 64 + (w >> 10))]
        for bit in (9, 8):
            if n[0]:
                break
            child = n[1][((u >> bit) & 1) + 2 * ((w >> bit) & 1)]
            if not child:
                return None
            n = nodes[child]
        if not n[0]:
            return None
        return [(fl.u16(n[1] + 4 * k), fl.u16(n[1] + 4 * k + 2)) for k in range(n[2])]

    for s, (vertices, quads, polys, count) in enumerate(road):
        for p in range(count):
            quad = quads + POLY * fl.u16(polys + ROAD * p + 6)
            corners = [vertices + 12 * fl.u16(quad + 2 * k) for k in range(4)]
            x = f32(f32(f32(fl.f(corners[0]) + fl.f(corners[1])) + fl.f(corners[2])) + fl.f(corners[3]))
            z = f32(f32(f32(fl.f(corners[0] + 8) + fl.f(corners[1] + 8)) + fl.f(corners[2] + 8)) + fl.f(corners[3] + 8))
            items = leaf(f32(x * 0.25), f32(z * 0.25))
            out.append('leaf %d:%d %s' % (s, p, 'none' if items is None else
                                          ' '.join('%d:%d' % item for item in items)))
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        print('\n'.join(read(f.read())))
