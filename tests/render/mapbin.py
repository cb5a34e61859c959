#!/usr/bin/env python3
"""Writes a mini-map triangle batch ("map.bin") with Python's struct module, from the file's
layout alone: index count, a second word, 1536 bytes, 192 screen vertices of 32 bytes, 192
32-bit indices and 192 bytes, all little-endian (8648 bytes). Every field gets a value that
tells it apart; the test builds the same record by the same rules."""
import struct
import sys

out = bytearray()
out += struct.pack("<ii", 12, 7)
out += bytes(i & 0xFF for i in range(1536))
for i in range(192):
    out += struct.pack("<ffffIIff", i * 1.5, -float(i), 0.25, 0.5, 0xFF000000 | i, i * 3, i / 192.0, 1.0 - i / 192.0)
for i in range(192):
    out += struct.pack("<I", (i * 7) % 192 if i < 12 else i)
out += bytes((255 - i) & 0xFF for i in range(192))
assert len(out) == 8648, len(out)
with open(sys.argv[1], "wb") as f:
    f.write(out)
