#!/usr/bin/python3
"""Auction item records (the server's 396-byte answer to an auction-item request, padded to 400)
written apart from the client, with Python's struct module.

Usage:
  auction_items.py golden     the C++ tests' records, one line of hex each

The layout: little-endian; the message id at 0, the auction id at 2, the seller's name at 6 (31
bytes), the opening bid at 37, the high bidder's name at 41 (31 bytes), the current price at 72,
the end date and time as six 16-bit words from 92, the description at 108 (272 bytes), then the
seller id, the high bidder's persona, the minimum bid and the ended flag at 380, 384, 388, 392.
Texts as long as their field carry no terminator.
"""
import struct
import sys

SIZE = 400


def field(value, width, terminate=True):
    raw = value.encode("latin-1")
    raw = raw[: width - 1] if terminate else raw[:width]
    return raw + bytes(width - len(raw))


def record(auction, seller, opening, bidder, price, end, description, seller_id, bidder_id, minimum, ended,
           terminate=True):
    out = bytearray(SIZE)
    struct.pack_into("<HI", out, 0, 407, auction)
    out[6:37] = field(seller, 31, terminate)
    struct.pack_into("<I", out, 37, opening)
    out[41:72] = field(bidder, 31, terminate)
    struct.pack_into("<I", out, 72, price)
    struct.pack_into("<h5H", out, 92, *end)
    out[108:380] = field(description, 272, terminate)
    struct.pack_into("<iIII", out, 380, seller_id, bidder_id, minimum, ended)
    return bytes(out)


def golden():
    return [
        # A player's car, bid on, ending on the last day of 2030.
        record(7001, "Speedy", 1500, "Rival", 2250, (2030, 12, 31, 23, 59, 30), "Clean and fast.", 5002, 5003,
               2300, 0),
        # A dealer's part, ended; every text fills its whole field.
        record(0x80000001, "S" * 40, 0xFFFFFFFF, "B" * 40, 0, (1999, 1, 2, 3, 4, 5), "D" * 300, 14, 0,
               0x80000000, 1, terminate=False),
    ]


if __name__ == "__main__":
    if sys.argv[1:] == ["golden"]:
        for r in golden():
            print(r.hex())
    else:
        sys.exit(__doc__)
