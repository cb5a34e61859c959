#!/usr/bin/env python3
"""Golden race packets, built apart from the client with struct: car records of 34 bytes from
fixture states, a car-state packet of them, and a car-result and a score packet.

Every value is a single-precision float as the client holds it; |v| x 65536 is exact in
double precision, and Python's round() takes halves to the even neighbour, as the client's
rounding does. Lines (numbers as decimal, floats as the hex of their 32-bit pattern):
  rec <index> <px py pz vx vy vz sx sy sz qx qy qz qw> <progress> <word> <hex>
  state <tick> <hex>
  result <index> <sliceTime> <ruleTime> <finish> <drag> <hex>
  score <index> <total> <hex>
"""
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def bits(v):
    return '%08x' % struct.unpack('<I', struct.pack('<f', f32(v)))[0]


def fixed(a):
    return int(round(a * 65536))


def position(v):
    v = f32(v)
    a = min(abs(v), f32(32767.996))
    q = fixed(a)
    whole = ((q >> 16) & 0x7FFF) | (0x8000 if v < 0 else 0)
    return whole, (q >> 8) & 255


def small(v):
    v = f32(v)
    a = abs(v)
    whole, frac = 127, 255
    if a < 128:
        q = fixed(a)
        whole, frac = q >> 16, (q >> 8) & 255
        if whole > 127:
            whole, frac = 127, 255
    return whole | (0x80 if v < 0 else 0), frac


def record(index, p, v, s, q, progress, word):
    pw = [position(c) for c in p]
    vw = [small(c) for c in v]
    sw = [small(c) for c in s]
    quat = [fixed(f32(c)) >> 2 for c in q]
    return struct.pack('<B3H3B3B3B3B3B4hhH', index,
                       pw[0][0], pw[1][0], pw[2][0], pw[0][1], pw[1][1], pw[2][1],
                       vw[0][0], vw[1][0], vw[2][0], vw[0][1], vw[1][1], vw[2][1],
                       sw[0][0], sw[1][0], sw[2][0], sw[0][1], sw[1][1], sw[2][1],
                       *quat, progress, word)


FIXTURES = [
    (0, (12.5, -0.75, 1000.125), (33.3, -200.0, 0.0), (0.1, -0.2, 0.3), (0.0, 0.7071068, 0.0, 0.7071068), 612, 0x0385),
    (3, (-32767.5, 40000.0, 2 ** -17), (127.999, -128.0, 3 * 2 ** -17), (-0.0, 1.0, -1.0), (-1.0, 0.0, 0.0, 0.0), -40, 0x1FFF),
    (11, (0.5, 1.0 / 3, -2 ** -9), (2 ** -17, 1.0e9, -5.25), (64.0, -127.5, 0.001), (2.5 / 65536, -3.0 / 65536, 0.5, -0.5), 32767, 0),
]

lines = []
records = b''
for index, p, v, s, q, progress, word in FIXTURES:
    r = record(index, p, v, s, q, progress, word)
    assert len(r) == 34
    records += r
    numbers = ' '.join(bits(c) for c in (*p, *v, *s, *q))
    lines.append('rec %d %s %d %d %s' % (index, numbers, progress, word, r.hex()))
tick = 0x01020307
lines.append('state %d %s' % (tick, (struct.pack('<BI', 5, tick) + records).hex()))
lines.append('result 2 %d %d 3 4 %s' % (70000, -5, struct.pack('<BBiiBB', 7, 2, 70000, -5, 3, 4).hex()))
lines.append('score 1 %d %s' % (-123456, struct.pack('<BBi', 10, 1, -123456).hex()))
print('\n'.join(lines))
