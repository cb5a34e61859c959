#!/usr/bin/env python3
"""Reads a "BIGF" archive with struct alone, from the format's table: big-endian total size,
entry count and header size, then per entry offset, size and a zero-terminated name. Prints
the header and one line per entry: name, offset, size, data in hex."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    image = f.read()
magic, total, count, header = struct.unpack_from(">4sIII", image, 0)
assert magic == b"BIGF", magic
print(f"total {total} count {count} header {header} length {len(image)}")
at = 16
for _ in range(count):
    offset, size = struct.unpack_from(">II", image, at)
    end = image.index(b"\0", at + 8)
    name = image[at + 8:end].decode("ascii")
    at = end + 1
    assert offset + size <= len(image)
    print(f"{name} {offset} {size} {image[offset:offset + size].hex()}")
assert at == header, (at, header)
