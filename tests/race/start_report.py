#!/usr/bin/env python3
"""Writes the race start report (2006 bytes) and the race update report (58 bytes) with Python's
struct module, from their layouts alone, for the fixture values that the test gives the race:
race id 0x1234ABCD, checksums 0x11111111, 0x22222222, 0x33333333, and three participants, the
n-th (0-based) with persona 1000 + n, car checksum 0xC0DE0000 + n, parts summary 0x5000 + n and
60 part pairs (7000 + 100 n + k, 0xAB000000 + k). Usage: start_report.py START UPDATE."""
import struct
import sys

RACE_ID = 0x1234ABCD
CHECKSUMS = (0x11111111, 0x22222222, 0x33333333)
PARTICIPANTS = 3


def entry(n):
    return 1000 + n, 0xC0DE0000 + n, 0x5000 + n


start = bytearray(2006)
struct.pack_into("<I", start, 6, RACE_ID)
struct.pack_into("<III", start, 10, *CHECKSUMS)
for n in range(PARTICIPANTS):
    at = 22 + 496 * n
    struct.pack_into("<III", start, at, *entry(n))
    struct.pack_into("<I", start, at + 12, 0)
    for k in range(60):
        struct.pack_into("<II", start, at + 16 + 8 * k, 7000 + 100 * n + k, 0xAB000000 + k)

update = bytearray(58)
struct.pack_into("<I", update, 6, RACE_ID)
for n in range(PARTICIPANTS):
    struct.pack_into("<III", update, 10 + 12 * n, *entry(n))

assert len(start) == 2006 and len(update) == 58
with open(sys.argv[1], "wb") as f:
    f.write(start)
with open(sys.argv[2], "wb") as f:
    f.write(update)
