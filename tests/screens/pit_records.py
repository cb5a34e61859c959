#!/usr/bin/python3
"""The race room's two wire records written apart from the client, with Python's struct module.

Usage:
  pit_records.py golden           the description and the status record of the C++ tests' settings,
                                  each as one line of hex
  pit_records.py decode HEX       a 224-byte description's fields, one "name=value" a line

The layouts: the description is little-endian with the player counts, rounds and laps packed in
nibbles at 96 and 97 and the race's conditions as bits of 98; the status record has its last two
words unaligned at 49 and 53.
"""
import struct
import sys

DESCRIPTION = 224
STATUS = 57


def text(value, width):
    raw = value.encode("latin-1")[: width - 1]
    return raw + bytes(width - len(raw))


def description(race, password, name, fee, purse, places, minimum, rounds, laps, conditions, handicap,
                club, sponsored, min_level, max_level, power, state, host, host_name, personas, cars,
                vehicles, version):
    out = bytearray(DESCRIPTION)
    struct.pack_into("<I", out, 0, race)
    out[4:21] = text(password, 17)
    out[21:88] = text(name, 67)
    struct.pack_into("<II", out, 88, fee, purse)
    struct.pack_into("<BBBB", out, 96, places | minimum << 4, rounds | laps << 4, conditions, handicap)
    struct.pack_into("<IIIII", out, 100, club, sponsored, min_level, max_level, power)
    struct.pack_into("<II", out, 120, state, host)
    out[128:140] = text(host_name, 12)
    struct.pack_into("<6I", out, 140, *personas)
    struct.pack_into("<6I", out, 164, *cars)
    struct.pack_into("<6I", out, 188, *vehicles)
    struct.pack_into("<3I", out, 212, *version)
    return bytes(out)


def status(instance, vehicle, skin, driver, colours, kind, skin_byte, decal, location, club, flags,
           handling, speed, acceleration, points, level):
    out = bytearray(STATUS)
    struct.pack_into("<4I4IBBH", out, 0, instance, vehicle, skin, driver, *colours, kind, skin_byte, decal)
    struct.pack_into("<IIBBBB", out, 36, location, club, flags, handling, speed, acceleration)
    struct.pack_into("<I", out, 49, points)  # unaligned
    struct.pack_into("<H", out, 53, level)
    return bytes(out)


def golden():
    # Back, night, no damage and pink slips: bits 0, 1, 4 and 7 of byte 98.
    d = description(0x01020304, "pw", "Demo Race", 100, 200, 2, 2, 1, 2, 0x95, 1, 0, 0, 3, 0, 500, 1,
                    5001, "Racer", [0] * 6, [0] * 6, [0] * 6, (1, 2, 3))
    s = status(0x100, 0x200, 3, 0, (0, 0, 0, 0), 1, 0, 0, 9, 0x0A0B0C0D, 0x0C, 0, 0, 0, 0x11223344, 0x1234)
    print(d.hex())
    print(s.hex())


def cut(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def decode(hex_text):
    d = bytes.fromhex(hex_text)
    if len(d) != DESCRIPTION:
        sys.exit("a description is %d bytes, not %d" % (DESCRIPTION, len(d)))
    race, = struct.unpack_from("<I", d, 0)
    fee, purse = struct.unpack_from("<II", d, 88)
    players, rounds, conditions, handicap = struct.unpack_from("<BBBB", d, 96)
    state, host = struct.unpack_from("<II", d, 120)
    version = struct.unpack_from("<3I", d, 212)
    fields = [
        ("race", race), ("password", cut(d[4:21])), ("name", cut(d[21:88])), ("fee", fee), ("purse", purse),
        ("places", players & 15), ("minimum", players >> 4), ("rounds", rounds & 15), ("laps", rounds >> 4),
        ("conditions", conditions), ("handicap", handicap & 1), ("in_progress", state & 1), ("host", host),
        ("version", "%d.%d.%d" % version),
    ]
    for name, value in fields:
        print("%s=%s" % (name, value))


if len(sys.argv) == 2 and sys.argv[1] == "golden":
    golden()
elif len(sys.argv) == 3 and sys.argv[1] == "decode":
    decode(sys.argv[2])
else:
    sys.exit(__doc__)
