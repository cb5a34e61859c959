#!/usr/bin/env python3
"""Decodes a race room's 224-byte description (the room data a host publishes) with Python's
struct module, independently of the client's reader, and prints its fields one per line as
name=value. Usage: pitdesc.py FILE [OFFSET]  (OFFSET: where the description starts in the file)."""
import struct
import sys

LAYOUT = [
    # name, format, offset
    ("race_id", "<I", 0),
    ("password", "17s", 4),
    ("name", "67s", 21),
    ("fee", "<I", 88),
    ("purse", "<I", 92),
    ("players", "B", 96),
    ("rounds_laps", "B", 97),
    ("conditions", "B", 98),
    ("handicap", "B", 99),
    ("club", "<I", 100),
    ("sponsored", "<I", 104),
    ("min_level", "<I", 108),
    ("max_level", "<I", 112),
    ("power_limit", "<I", 116),
    ("state", "B", 120),
    ("host_persona", "<I", 124),
    ("host_name", "12s", 128),
    ("personas", "<6I", 140),
    ("cars", "<6I", 164),
    ("vehicles", "<6I", 188),
    ("version", "<3I", 212),
]


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def main():
    data = open(sys.argv[1], "rb").read()
    start = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    desc = data[start:start + 224]
    if len(desc) != 224:
        sys.exit("the description is %d bytes, not 224" % len(desc))
    for name, fmt, offset in LAYOUT:
        value = struct.unpack_from(fmt, desc, offset)
        if fmt.endswith("s"):
            shown = text(value[0])
        elif len(value) == 1:
            shown = str(value[0])
        else:
            shown = ",".join(str(v) for v in value)
        print("%s=%s" % (name, shown))
    players = desc[96]
    print("places=%d" % (players & 15))
    print("min_players=%d" % (players >> 4))
    print("pink_slips=%d" % (desc[98] >> 7))


if __name__ == "__main__":
    main()
