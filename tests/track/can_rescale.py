#!/usr/bin/python3
"""Reads the .can key tracks of a folder (tr00a.can, tr01.can .. tr06.can) from the format's table
alone and prints each key's position as the player keeps it after loading: value / 65536 x
0.7692308 x 65536, every step rounded to single precision, then to the nearest integer.
Prints "track key x y z" per key."""
import os
import struct
import sys


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


SCALE = f32(0.7692308)


def rescale(v):
    a = f32(float(v))
    a = f32(a * f32(1.0 / 65536.0))
    a = f32(a * SCALE)
    a = f32(a * 65536.0)
    return round(a)  # ties to even, as the C library's rint


def main(folder):
    names = ['tr00a.can'] + ['tr%02d.can' % i for i in range(1, 7)]
    for index, name in enumerate(names):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            break
        data = open(path, 'rb').read()
        count, _ = struct.unpack_from('<HH', data, 4)
        for k in range(count):
            x, y, z = struct.unpack_from('<iii', data, 8 + 20 * k)
            print(index, k, rescale(x), rescale(y), rescale(z))


if __name__ == '__main__':
    main(sys.argv[1])
