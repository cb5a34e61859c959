#!/usr/bin/env python3
"""Outside check of the driver texture: recolours a 256 x 256, 32-bit template by the rule and
compares with the client's two outputs (rows in order, and upside down).

    recolor_check.py TEMPLATE.fsh STRAIGHT.raw FLIPPED.raw SKIN HAIR SHIRT PANTS
"""
import struct
import sys


def first_picture(data):
    if data[:4] != b"SHPI":
        raise SystemExit("not a shape file")
    offset = struct.unpack_from("<I", data, 20)[0]
    code = data[offset]
    width, height = struct.unpack_from("<hh", data, offset + 4)
    if code != 0x7D or width != 256 or height != 256:
        raise SystemExit("not a 256 x 256 32-bit picture")
    start = offset + 16
    return [struct.unpack_from("<256I", data, start + 1024 * y) for y in range(256)]


def tint(colour, t):
    out = 0xFF000000
    for shift in (0, 8, 16):
        out |= ((((colour >> shift) & 0xFF) * t + 255) >> 8) << shift
    return out


def recolour(v, skin, hair, shirt, pants):
    if v > 0x80FFFFFF:
        return v | 0xFF000000
    top = v >> 24
    marked = {0x20: hair, 0x40: skin, 0x60: shirt, 0x80: pants}
    if top == 0:
        return 0
    if top in marked:
        return tint(marked[top], v & 0xFF)
    return v | 0xFF000000


def main():
    template, straight, flipped = sys.argv[1:4]
    skin, hair, shirt, pants = (0xFF000000 | int(c, 16) for c in sys.argv[4:8])
    rows = first_picture(open(template, "rb").read())
    expected = [[recolour(v, skin, hair, shirt, pants) for v in row] for row in rows]
    counts = []
    for path, order in ((straight, expected), (flipped, expected[::-1])):
        data = open(path, "rb").read()
        got = struct.unpack("<%dI" % (256 * 256), data)
        want = [v for row in order for v in row]
        bad = [i for i in range(len(want)) if got[i] != want[i]]
        if bad:
            i = bad[0]
            print("%s: %d differ, first at %d: %08X, expected %08X" % (path, len(bad), i, got[i], want[i]))
            return 1
        counts.append(len(want))
    print("ok %d %d" % tuple(counts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
