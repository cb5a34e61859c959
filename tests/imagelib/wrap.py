#!/usr/bin/env python3
"""Wraps the shape encoders' output in containers that outside decoders read.

  wrap.py dds FOURCC WIDTH HEIGHT BLOCKS OUT
      colour blocks (tiles left to right, then the next strip) behind a DDS header, as
      Microsoft's DirectDraw Surface layout publishes it: "DDS ", a 124-byte header and a 32-byte
      pixel format naming DXT1, DXT3 or DXT5.
  wrap.py mpeg1 STREAM OUT
      the body of a 16-pixel-wide "GM" stream (one macroblock column, so its macroblocks stand in
      raster order) as an MPEG-1 video sequence (ISO/IEC 11172-2): sequence, group and picture
      headers, one slice holding every macroblock row, and the sequence end code. The stream's
      first macroblock lacks the address increment a slice's first macroblock carries; the slice
      header supplies it.
"""
import struct
import sys


def dds(fourcc, width, height, blocks_path, out_path):
    data = open(blocks_path, 'rb').read()
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000  # caps, height, width, pixel format, linear size
    pixel_format = struct.pack('<II4sIIIII', 32, 0x4, fourcc.encode(), 0, 0, 0, 0, 0)
    header = struct.pack('<IIIIIII', 124, flags, height, width, len(data), 0, 0) + b'\0' * 44
    header += pixel_format + struct.pack('<IIIII', 0x1000, 0, 0, 0, 0)
    assert len(header) == 124
    with open(out_path, 'wb') as f:
        f.write(b'DDS ' + header + data)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def start_code(self, code):
        self.align()
        self.put(0x000001, 24)
        self.put(code, 8)

    def bytes(self):
        self.align()
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def mpeg1(stream_path, out_path):
    s = open(stream_path, 'rb').read()
    assert s[:2] == b'GM', 'not a GM stream'
    columns, rows = s[2], s[3]
    assert columns == 1, 'one macroblock column only'
    fields = struct.unpack('<I', s[4:8])[0]
    quantiser = (fields >> 22) & 31
    marker = s.index(b'\x00\x00\x01\x34', 8)
    body = s[8:marker]
    b = Bits()
    b.start_code(0xB3)  # sequence header
    b.put(16, 12)
    b.put(16 * rows, 12)
    b.put(1, 4)  # square pixels
    b.put(3, 4)  # 25 pictures a second
    b.put(0x3FFFF, 18)  # variable bit rate
    b.put(1, 1)
    b.put(112, 10)  # VBV buffer size
    b.put(0, 1)  # not constrained
    b.put(0, 1)  # default intra matrix
    b.put(0, 1)  # default non-intra matrix
    b.start_code(0xB8)  # group of pictures
    b.put(0, 1)
    b.put(0, 5)
    b.put(0, 6)
    b.put(1, 1)
    b.put(0, 6)
    b.put(0, 6)
    b.put(1, 1)  # closed
    b.put(0, 1)
    b.start_code(0x00)  # picture
    b.put(0, 10)
    b.put(1, 3)  # intra
    b.put(0xFFFF, 16)
    b.put(0, 1)  # no extra information
    b.start_code(0x01)  # slice at row 1
    b.put(quantiser, 5)
    b.put(0, 1)
    b.put(1, 1)  # the first macroblock's address increment
    for byte in body:
        b.put(byte, 8)
    b.start_code(0xB7)  # sequence end
    with open(out_path, 'wb') as f:
        f.write(b.bytes())


if __name__ == '__main__':
    if len(sys.argv) == 7 and sys.argv[1] == 'dds':
        dds(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
    elif len(sys.argv) == 4 and sys.argv[1] == 'mpeg1':
        mpeg1(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
