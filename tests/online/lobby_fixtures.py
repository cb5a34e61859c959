#!/usr/bin/env python3
"""Packs lobby command messages with Python's struct module from the record layouts of the lobby
library (little-endian, as the library hands them over on this machine), so that the dispatcher
is checked against bytes that our own C++ did not lay out. Output: a sequence of
{opcode u32, length u32, message bytes}."""
import struct
import sys


def name(text, width=32):
    return text.encode().ljust(width, b"\0")[:width]


def user_info(uid, nick):
    data = bytearray(64)
    data[44] = 0x08  # the status record's valid bit
    struct.pack_into("<H", data, 53, 12)  # the persona's level
    return struct.pack("<I32s64s", uid, name(nick), bytes(data))


def server_record(nick, comm, host, port, users):
    return struct.pack("<32sI16sIII12s", name(nick), comm, name(host, 16), port, 0, users, b"")


def riff(nick, comm, users, state, master, ready, max_ready):
    data = bytes(range(256))
    return struct.pack("<32sII17sxHhHH256sHH2xIB3x", name(nick), 55, comm, name("", 17), 2, users, 0, 0, data,
                       ready, max_ready, master, state)


def channel_update(comm, nick, writer, racers):
    data = bytearray(256)
    data[120] = racers << 1
    struct.pack_into("<I", data, 124, writer)
    return struct.pack("<I32sIIhH17s3xII256sHH8sBxH", comm, name(nick), 33, 0, 5, 0, name("", 17), 0, 0,
                       bytes(data), 0, 6, b"", 4, 2)


messages = [
    (530, struct.pack("<I", 2) + server_record("Downtown", 9, "127.0.0.1", 43321, 4)
     + server_record("Harbour", 10, "10.1.2.3", 43322, 1)),
    (529, struct.pack("<II", 0, 2) + user_info(11, "Spade") + user_info(12, "Archer")),
    (1025, struct.pack("<II", 0, 1) + riff("Drag night", 31, 3, 4, 12, 2, 6)),
    (1028, struct.pack("<I", 1) + struct.pack("<32sIh2x", name("Short"), 32, 7)),
    (537, channel_update(31, "ignored", 999, 5)),
    (551, struct.pack("<II", 31, 11)),
    (548, struct.pack("<IIB", 31, 11, 8)),
]
for op, body in messages:
    assert op != 1025 or len(body) == 8 + 336
    assert op != 537 or len(body) == 348
    assert op != 530 or len(body) == 4 + 2 * 76

with open(sys.argv[1], "wb") as out:
    for op, body in messages:
        out.write(struct.pack("<II", op, len(body)) + body)
