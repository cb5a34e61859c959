#!/usr/bin/env python3
"""The persona protocol's messages built apart from our code, with Python's struct module alone,
from the wire layout: each line "NAME HEX" is one whole message (12-byte header included).

The requests are those a client sends for the record and arguments named here; the replies are
those a server sends, for the client to read."""
import struct

FLAGGED = set(range(0x501, 0x51B)) | set(range(0x521, 0x527))


def message(kind, body):
    length = 12 + len(body)
    flags = 0x0101 if kind in FLAGGED else 0
    # The check word is the length: it is taken before the flags are written.
    return struct.pack(">HHHHI", kind, length, flags, 0, length) + body


def counted(text, most):
    data = text.encode()[:most]
    return struct.pack(">H", len(data)) + data


def persona_fields(p):
    return (struct.pack(">I", p["customer"]) + counted(p["name"], 32) +
            struct.pack(">5I", p["v1"], p["v2"], p["v3"], p["v4"], p["user"]) +
            struct.pack(">H", 1 if p["flagA"] else 0) + struct.pack(">I", p["v5"]) + counted(p["textA"], 32) +
            struct.pack(">II", p["v6"], p["v7"]) + counted(p["textB"], 512) + counted(p["textC"], 256) +
            counted(p["textD"], 1) + struct.pack(">B", 1 if p["flagB"] else 0) + struct.pack(">I", p["v8"]) +
            counted(p["textE"], 400) + struct.pack(">H", p["v9"]) + struct.pack(">I", p["shard"]))


# The record the client tests fill (see persona_test.cpp), as it goes out.
GOLDEN = dict(customer=1001, name="Golden Gecko", v1=0x11111111, v2=0x22222222, v3=0x33333333, v4=0x44444444,
              user=5001, flagA=7, v5=0x55555555, textA="alpha", v6=6, v7=7, textB="b" * 512, textC="charlie",
              textD="d", flagB=1, v8=8, textE="echo", v9=9, shard=3)

# A persona a server sends whose texts are longer than the record keeps.
LONG = dict(GOLDEN, customer=77, name="N" * 40, user=6001, flagA=0, textA="A" * 40, textB="B" * 600,
            textC="C" * 300, textD="DD", flagB=0, textE="E" * 450, shard=9)


def map_entry(customer, user, shard, value, name):
    body = struct.pack(">4I", customer, user, shard, value) + counted(name, 10 ** 6)
    return struct.pack(">H", len(body)) + body


def main():
    out = {
        "create": message(0x507, persona_fields(GOLDEN) + counted("Caldrevo", 64) + b"\0\0\0"),
        "update": message(0x509, persona_fields(GOLDEN) + b"\0\0\0"),
        "list": message(0x502, struct.pack(">I", 1001) + counted("G" * 70, 64)),
        "select": message(0x503, struct.pack(">3I", 1001, 5001, 3)),
        "logout": message(0x50F, struct.pack(">3I", 1001, 5001, 3)),
        "info": message(0x519, struct.pack(">I", 5001) + counted("", 64) + counted("", 32)),
        "infoByName": message(0x519, struct.pack(">I", 0) + counted("Caldrevo", 64) + counted("M" * 40, 32)),
        "delete": message(0x512, struct.pack(">2I", 1001, 5001)),
        "maps": message(0x532, struct.pack(">I", 1001)),
        "longPersona": message(0x607, persona_fields(LONG) + b"\0\0\0"),
        "map": message(0x607, struct.pack(">H", 3) + map_entry(1001, 5001, 1, 11, "Demo Driver") +
                       map_entry(1001, 5002, 2, 22, "Second") + map_entry(1001, 5003, 2, 33, "L" * 40) +
                       struct.pack(">B", 5)),
    }
    for name, data in out.items():
        print(name, data.hex())


main()
