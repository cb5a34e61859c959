"""Table files as Python's struct module sees them.

  table_files.py write DIR   writes TEST.DBF and TEST.idx holding the records below
  table_files.py check DIR   reads TEST.DBF and TEST.idx and checks that they hold them

TEST.DBF: flags, record count, record size and index count as little-endian 32-bit words, 16
unused bytes, then the 16-byte records: id (unsigned 32-bit), value (signed 32-bit), name (8 bytes,
NUL-padded). TEST.idx: the number of indexes, then each index: key count, index name and field
name (40 bytes each, NUL-padded), key type, unique byte, key offset, key size, record size, then
its entries in key order: the key's value form, a flag byte and the record number.
"""
import struct
import sys

FLAGS = 0x30
RECORDS = [(7, -3, b"seven"), (3, 12, b"three"), (9, 0, b""), (5, -3, b"five")]
ULONG, TEXT = 6, 9
# (index name, field name, key type, unique, key offset, key size, key of a record)
INDEXES = [
    (b"byId", b"id", ULONG, 1, 0, 4, lambda r: r[0]),
    (b"byName", b"name", TEXT, 0, 8, 8, lambda r: r[2]),
]


def record_bytes(record):
    return struct.pack("<Ii8s", *record)


def key_form(kind, key):
    if kind == TEXT:
        return struct.pack("<BH%ds" % len(key), kind, len(key), key)
    return struct.pack("<BI", kind, key)


def entries(index):
    key_of = index[6]
    # Key order; equal keys in the order of their records.
    return sorted(range(len(RECORDS)), key=lambda n: (key_of(RECORDS[n]), n))


def index_bytes(index):
    name, field, kind, unique, offset, size, key_of = index
    out = struct.pack("<I40s40sIBIII", len(RECORDS), name, field, kind, unique, offset, size, 16)
    for n in entries(index):
        out += key_form(kind, key_of(RECORDS[n])) + struct.pack("<BI", 1, n)
    return out


def write(folder):
    with open(folder + "/TEST.DBF", "wb") as f:
        f.write(struct.pack("<IIII16x", FLAGS, len(RECORDS), 16, len(INDEXES)))
        for record in RECORDS:
            f.write(record_bytes(record))
    with open(folder + "/TEST.idx", "wb") as f:
        f.write(struct.pack("<I", len(INDEXES)))
        for index in INDEXES:
            f.write(index_bytes(index))


def check(folder):
    data = open(folder + "/TEST.DBF", "rb").read()
    header = struct.unpack_from("<IIII", data, 0)
    assert header == (FLAGS, len(RECORDS), 16, len(INDEXES)), header
    assert len(data) == 32 + 16 * len(RECORDS), len(data)
    for n, record in enumerate(RECORDS):
        got = struct.unpack_from("<Ii8s", data, 32 + 16 * n)
        assert got[:2] == record[:2] and got[2].rstrip(b"\0") == record[2], (n, got)

    idx = open(folder + "/TEST.idx", "rb").read()
    (count,) = struct.unpack_from("<I", idx, 0)
    assert count == len(INDEXES), count
    at = 4
    for index in INDEXES:
        name, field, kind, unique, offset, size, key_of = index
        keys, got_name, got_field, got_kind, got_unique, got_offset, got_size, got_record = \
            struct.unpack_from("<I40s40sIBIII", idx, at)
        at += struct.calcsize("<I40s40sIBIII")
        assert got_name.rstrip(b"\0") == name and got_field.rstrip(b"\0") == field, (got_name, got_field)
        assert (keys, got_kind, got_unique, got_offset, got_size, got_record) == \
            (len(RECORDS), kind, unique, offset, size, 16), name
        for n in entries(index):
            (got_kind,) = struct.unpack_from("<B", idx, at)
            assert got_kind == kind, (name, got_kind)
            if kind == TEXT:
                (length,) = struct.unpack_from("<H", idx, at + 1)
                key = idx[at + 3:at + 3 + length]
                at += 3 + length
            else:
                (key,) = struct.unpack_from("<I", idx, at + 1)
                at += 5
            flag, number = struct.unpack_from("<BI", idx, at)
            at += 5
            assert (key, flag, number) == (key_of(RECORDS[n]), 1, n), (name, key, flag, number, n)
    assert at == len(idx), ("bytes left over", len(idx) - at)


if __name__ == "__main__":
    {"write": write, "check": check}[sys.argv[1]](sys.argv[2])
