"""Checks the performance page's rows against the figures read here from the same records.

The input file holds cases and rows, tab-separated:
  C <mode> <metric 0/1> <previous record file or -> <current record file or ->
  R <previous cell> <current cell> <unit cell> <colour as 8 hex digits>
A record file is the 1644-byte record as stored (411 little-endian words). The rows expected are
worked out from this script's own tables: each word read with struct, each unit product rounded
to single precision as the page computes it, formatted with Python's %-formatting. A unit written
None is the game's text (a text of the table): its cell is not compared. Prints the number of rows
that agree; exits 1 at the first that does not."""
import struct
import sys

LB, FT, KPH, MPH, HP, FTLB, LBF, CAL = 2.2046, 3.2808, 3.6, 2.23699, 1.341, 0.7376, 0.22472987, 0.23889
TEXT = None  # a unit of the text table
BETTER, WORSE = 0xFF1FAD41, 0xFFFF0000


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# (metric word, imperial word, metric unit, factor, imperial unit, factor, format, kind, integer)
MASS = (243, 243, "kg", 1, "lbs", LB, "%0.0f", -1, False)
ROWS = {
    0: [
        MASS,
        (245, 245, "", 1, "", 1, "%0.2f", -1, False),
        (249, 249, "N", 1, "lbs", LBF, "%0.f", -1, False),
        (246, 246, "", 1, "", 1, "%0.2f", -1, False),
        (250, 250, "N", 1, "lbs", LBF, "%0.0f", -1, False),
        (247, 247, "N", 1, "lbs", LBF, "%0.0f", 1, False),
        (248, 248, "N", 1, "lbs", LBF, "%0.0f", 1, False),
    ],
    1: [
        MASS,
        (244, 244, "kg", 1, "lbs", LB, "%0.0f", -1, False),
        (252, 252, "deg/g", 1, "deg/g", 1, "%0.1f", -1, False),
        (253, 253, "%", 100, "%", 100, "%0.0f", 0, False),
        (254, 254, "%", 100, "%", 100, "%0.0f", 0, False),
        (251, 251, "", 1, "", 1, "%0.2f", 3, False),
        (257, 257, "%", 100, "%", 100, "%0.0f", 0, False),
        (255, 255, "m", 1, "ft", FT, "%0.1f", -1, False),
        (256, 256, "deg", 360, "deg", 360, "%0.1f", 1, False),
        (258, 258, "m", 1, "ft", FT, "%0.2f", 0, False),
        (259, 259, "m", 1, "ft", FT, "%0.2f", 0, False),
        (260, 260, "m", 1, "ft", FT, "%0.2f", 0, False),
    ],
    2: [
        MASS,
        (217, 217, "sec", 1, "sec", 1, "%0.1f ", -1, False),
        (219, 219, TEXT, KPH, TEXT, MPH, "%0.0f", 1, False),
        (229, 229, TEXT, 1, TEXT, HP, "%0.0f", 1, False),
        (231, 232, "kW/kg", 1, "hp/lb", 1, "%0.3f", 1, False),
        (234, 234, "N/N", 1, "lbf/lbf", 1, "%0.3f", 2, False),
        (235, 235, TEXT, 1, TEXT, FTLB, "%0.0f", 1, False),
        (237, 237, "J/rpm", 1, "cal/rpm", CAL, "%0.1f", -1, False),
        (240, 240, "cc/s", 0.27317128, "cfm", 1, "%0.0f", 1, False),
        (401, 401, TEXT, 1, TEXT, 1, "%d", 1, True),
        (402, 402, TEXT, 1, TEXT, 1, "%d", 0, True),
        (230, 230, TEXT, 1, TEXT, 1, "%d ", 0, True),
        (236, 236, TEXT, 1, TEXT, 1, "%d", 0, True),
        (241, 242, "kg x m^2", 1, "lb x ft^2", 1, "%0.2f", -1, False),
        (238, 238, "", 1, "", 1, "%0.2f:1 ", 1, False),
        (239, 239, "%", 1, "%", 1, "%0.1f", 1, False),
    ],
}


def read(path):
    if path == "-":
        return None
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 1644:
        raise SystemExit(f"{path}: {len(data)} bytes, not 1644")
    words = struct.unpack("<411I", data)
    return words if words[0] != 0 else None


def as_float(words, i):
    return struct.unpack("<f", struct.pack("<I", words[i]))[0]


def as_int(words, i):
    return struct.unpack("<i", struct.pack("<I", words[i]))[0]


def colour(kind, p, c):
    if p == c:
        return 0
    if kind == 1:
        better = c > p
    elif kind == -1:
        better = c < p
    elif kind == 2:
        better = abs(f32(c - 1)) < abs(f32(p - 1))
    elif kind == 3:
        better = abs(c) < abs(p)
    else:
        return 0
    return BETTER if better else WORSE


def expected(mode, metric, prev, cur):
    rows = []
    table = list(ROWS[mode])
    if mode == 2 and cur is not None:
        for k in range(min(max(as_int(cur, 228), 0), 6)):
            table.append((222 + k, 222 + k, TEXT, KPH, TEXT, MPH, "%0.0f", 1, False))
    for mw, iw, mu, mf, iu, imf, fmt, kind, integer in table:
        word, unit, factor = (mw, mu, mf) if metric else (iw, iu, imf)
        if integer:
            p = as_int(prev, word) if prev else None
            c = as_int(cur, word) if cur else None
        else:
            p = f32(as_float(prev, word) * f32(factor)) if prev else None
            c = f32(as_float(cur, word) * f32(factor)) if cur else None
        pt = fmt % p if p is not None else ""
        ct = fmt % c if c is not None else ""
        col = colour(kind, p, c) if p is not None and c is not None else 0
        rows.append((pt, ct, unit, col))
    return rows


def main(path):
    agreed = 0
    cases = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "C":
                cases.append((fields[1:], []))
            elif fields[0] == "R":
                cases[-1][1].append(fields[1:])
    for (mode, metric, prevPath, curPath), ours in cases:
        name = f"mode {mode}, {'metric' if metric == '1' else 'imperial'}, {prevPath} -> {curPath}"
        theirs = expected(int(mode), metric == "1", read(prevPath), read(curPath))
        if len(ours) != len(theirs):
            print(f"{name}: {len(ours)} rows, expected {len(theirs)}")
            return 1
        for n, (o, t) in enumerate(zip(ours, theirs)):
            want = [t[0], t[1], o[2] if t[2] is TEXT else t[2], f"{t[3]:08x}"]
            if o != want:
                print(f"{name}, row {n}: ours {o}, expected {want}")
                return 1
            agreed += 1
    print(f"{agreed} agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
