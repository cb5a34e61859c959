#!/usr/bin/python3
"""The trade offer's first 316 bytes written apart from the client, with Python's struct module.

Usage:
  trade_offers.py golden        two offers as lines of hex: key 0x01020304 with two items and cash
                                70000; key 9 claiming 26 items with all 25 entries filled
  trade_offers.py decode HEX    an offer's fields, one "name=value" a line

The layout: a 16-bit message id (352), the owner's trade key at 2 (unaligned), 25 entries of 12
bytes {instance id, branded part id, part count} from 6, the item count at 306 and the cash at
310 (both unaligned), two zero bytes; all little-endian.
"""
import struct
import sys

SIZE = 316


def offer(key, count, cash, entries):
    out = bytearray(SIZE)
    struct.pack_into("<HI", out, 0, 352, key)
    for i, (part, branded, parts) in enumerate(entries[:25]):
        struct.pack_into("<III", out, 6 + 12 * i, part, branded, parts)
    struct.pack_into("<II", out, 306, count, cash)
    return bytes(out)


def main(argv):
    if len(argv) >= 2 and argv[1] == "golden":
        print(offer(0x01020304, 2, 70000, [(900, 7900, 31), (901, 7901, 1)]).hex())
        print(offer(9, 26, 0, [(100 + i, 7100 + i, 1) for i in range(25)]).hex())
        return 0
    if len(argv) >= 3 and argv[1] == "decode":
        raw = bytes.fromhex(argv[2])
        msg, key = struct.unpack_from("<HI", raw, 0)
        count, cash = struct.unpack_from("<II", raw, 306)
        print("msg=%d" % msg)
        print("key=%d" % key)
        print("count=%d" % count)
        print("cash=%d" % cash)
        for i in range(min(count, 25)):
            print("entry=%d:%d:%d" % struct.unpack_from("<III", raw, 6 + 12 * i))
        print("tail=%s" % raw[314:316].hex())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
