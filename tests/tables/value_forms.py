"""Value file forms as Python's struct module sees them.

  value_forms.py write FILE   writes the values below, one after the other
  value_forms.py check FILE   reads a file of the values below and checks each one

A value is its type byte, a 16-bit little-endian length for FLOAT, DOUBLE, TEXT and BINARY, then
its bytes; a key value adds one flag byte.
"""
import math
import struct
import sys

# (type, struct format of the data, value); None marks a NULL value.
VALUES = [
    (1, "b", -5),
    (2, "B", 200),
    (3, "h", -1234),
    (4, "H", 60000),
    (5, "i", -123456789),
    (6, "I", 4000000000),
    (7, "f", 0.1),
    (8, "d", -2.5),
    (8, "d", 5e-324),
    (9, "s", b"hello"),
    (10, "s", bytes(range(40))),
    (9, "s", b""),
    (0, None, None),
]
KEY_FLAG = 1  # the last item is a key value: a LONG 77 with its flag
SIZED = {7, 8, 9, 10}


def pack(kind, fmt, value):
    if fmt is None:
        return struct.pack("<B", kind)
    if fmt == "s":
        return struct.pack("<BH%ds" % len(value), kind, len(value), value)
    if kind in SIZED:
        return struct.pack("<BH" + fmt, kind, struct.calcsize(fmt), value)
    return struct.pack("<B" + fmt, kind, value)


def write(path):
    with open(path, "wb") as f:
        for kind, fmt, value in VALUES:
            f.write(pack(kind, fmt, value))
        f.write(struct.pack("<BiB", 5, 77, KEY_FLAG))


def check(path):
    data = open(path, "rb").read()
    at = 0
    for kind, fmt, value in VALUES:
        (got,) = struct.unpack_from("<B", data, at)
        at += 1
        assert got == kind, (at, got, kind)
        if fmt is None:
            continue
        if kind in SIZED:
            (length,) = struct.unpack_from("<H", data, at)
            at += 2
        else:
            length = struct.calcsize(fmt)
        if fmt == "s":
            got = data[at:at + length]
        else:
            assert length == struct.calcsize(fmt), (kind, length)
            (got,) = struct.unpack_from("<" + fmt, data, at)
        at += length
        if kind == 7:
            assert math.isclose(got, value, rel_tol=1e-7), (got, value)
        else:
            assert got == value, (kind, got, value)
    kind, number, flag = struct.unpack_from("<BiB", data, at)
    at += 6
    assert (kind, number, flag) == (5, 77, KEY_FLAG), (kind, number, flag)
    assert at == len(data), ("bytes left over", len(data) - at)


if __name__ == "__main__":
    {"write": write, "check": check}[sys.argv[1]](sys.argv[2])
