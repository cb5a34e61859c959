#!/usr/bin/env python3
"""Outside checks of the files the online client writes, by Python's own struct and hashlib.

  mail-read PATH LAST COUNT FIRST_SUBJECT FIRST_BODY   reads a mail file we wrote and checks it
  mail-write PATH                                      writes a mail file for us to read
  filter-password PATH PASSWORD                        checks the filter file's salt and hash
"""
import hashlib
import struct
import sys

PREFIX = struct.Struct("<II33s83sIIHc")  # the record's first 135 bytes
assert PREFIX.size == 135


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def mail_read(path, last, count, subject, body):
    data = open(path, "rb").read()
    got_last, got_count = struct.unpack_from("<II", data, 0)
    assert (got_last, got_count) == (int(last), int(count)), (got_last, got_count)
    at = 8
    mails = []
    for _ in range(got_count):
        mail_id, sender, name, subj, v1, v2, new, first = PREFIX.unpack_from(data, at)
        at += PREFIX.size
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        assert 1 <= length <= 2049, length
        raw = data[at:at + length]
        at += length
        assert raw[:1] == first, "the body's first byte is stored twice"
        mails.append((mail_id, text(subj), text(raw), new))
    assert at == len(data), (at, len(data))
    assert mails[0][1] == subject and mails[0][2] == body, mails[0]


def mail_write(path):
    out = struct.pack("<II", 42, 2)
    for mail_id, name, subj, body, new in ((40, b"Py", b"from python", b"hello", 1),
                                           (42, b"Py", b"second", b"", 0)):
        raw = body + b"\0"
        out += PREFIX.pack(mail_id, 7, name, subj, 1, 2, new, raw[:1])
        out += struct.pack("<I", len(raw)) + raw
    open(path, "wb").write(out)


def filter_password(path, password):
    field = open(path, "rb").read(16)
    salt, digest = field[:8], field[8:]
    expected = hashlib.pbkdf2_hmac("sha256", password.encode()[:16], salt, 4096, dklen=8)
    assert digest == expected, (digest.hex(), expected.hex())


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"mail-read": mail_read, "mail-write": mail_write, "filter-password": filter_password}[command](*args)
