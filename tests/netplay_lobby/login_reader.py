#!/usr/bin/env python3
# Reads a lobby login message as a server written apart from ours would (struct and hashlib only)
# and checks its key digest against the session key: login_reader.py MESSAGE_HEX KEY_HEX.
# Prints the fields on one line; exits 1 when the message or the digest is wrong.
import hashlib
import struct
import sys

message = bytes.fromhex(sys.argv[1])
key = bytes.fromhex(sys.argv[2])
opcode, length = struct.unpack_from(">HH", message, 0)
if length != len(message):
    sys.exit("length %d for %d bytes" % (length, len(message)))
at = 4


def word():
    global at
    (value,) = struct.unpack_from(">I", message, at)
    at += 4
    return value


def counted():
    global at
    n = word()
    text = message[at:at + n]
    at += n
    if not text.endswith(b"\0"):
        sys.exit("a text without its NUL")
    return text[:-1].decode("ascii")


def raw(n):
    global at
    out = message[at:at + n]
    at += n
    return out


user_id = word()
name = counted()
data = raw(64)
caller = word()
flags = word()
version = counted()
host = counted()
ip = counted()
digest = raw(16)
if at != len(message):
    sys.exit("%d bytes left over" % (len(message) - at))
if digest != hashlib.md5(key).digest():
    sys.exit("digest %s is not MD5 of the key" % digest.hex())
print("opcode=%d userId=%d name=%s data=%s caller=%x flags=%x version=%s host=%s ip=%s" %
      (opcode, struct.unpack(">i", struct.pack(">I", user_id))[0], name, data[:2].hex(), caller, flags,
       version, "set" if host else "empty", ip))
