#!/usr/bin/env python3
"""A login server written apart from ours: it takes one login request 0x501, checks its wire
form, deciphers the session key with the private key that OpenSSL made, and answers 0x601.

usage: login_peer.py PRIVATE_KEY_PEM CUSTOMER_ID
Prints "port N" once listening, then one line "key <hex> kind <n> service <text> integrity <n>
ticket <text>" for the request it took; exits non-zero with a reason when the request is wrong."""
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding


def counted(body, at):
    (n,) = struct.unpack_from(">H", body, at)
    text = body[at + 2:at + 2 + n]
    if len(text) != n:
        sys.exit("a counted field runs past the body")
    return text, at + 2 + n


def status_record(flag, when):
    body = struct.pack(">III", 0, flag, when) + b"".join(struct.pack(">H", len(t)) + t for t in (b"C1", b"", b"x"))
    return struct.pack(">H", len(body)) + body


def main():
    key = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), password=None)
    customer = int(sys.argv[2])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    print("port", listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(30)
    data = b""
    while len(data) < 12 or len(data) < struct.unpack_from(">H", data, 2)[0]:
        more = conn.recv(4096)
        if not more:
            sys.exit("the request was cut short")
        data += more
    kind_, length, flags, zero, check = struct.unpack_from(">HHHHI", data, 0)
    if (kind_, flags, zero, check, len(data)) != (0x501, 0x0101, 0, length, length):
        sys.exit("header %x %d %x %d %d of %d bytes" % (kind_, length, flags, zero, check, len(data)))
    body = data[12:]
    ticket, at = counted(body, 0)
    (ticket_kind,) = struct.unpack_from(">H", body, at)
    key_text, at = counted(body, at + 2)
    service, at = counted(body, at)
    (integrity,) = struct.unpack_from(">I", body, at)
    if at + 4 != len(body) or len(body) != 12 + len(ticket) + len(key_text) + len(service):
        sys.exit("body of %d bytes" % len(body))
    if len(key_text) != 2 * key.key_size // 8 or key_text.upper() != key_text:
        sys.exit("key text of %d characters: %r" % (len(key_text), key_text[:16]))
    plain = key.decrypt(bytes.fromhex(key_text.decode()),
                        padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
    length_field, session_key, word = struct.unpack(">H32sI", plain)
    if (length_field, word) != (32, 0):
        sys.exit("the enciphered record holds %d and %d" % (length_field, word))
    key_record = struct.pack(">H", 0) + struct.pack(">I", 0)
    reply_body = (struct.pack(">IIB", customer, 0, 1) + status_record(1, 0) + status_record(0, 0) +
                  struct.pack(">H", len(key_record)) + key_record)
    reply = struct.pack(">HHHHI", 0x601, 12 + len(reply_body), 0, 0, 12 + len(reply_body)) + reply_body
    conn.sendall(reply)
    conn.close()
    print("key", session_key.hex(), "kind", ticket_kind, "service", service.decode(), "integrity", integrity,
          "ticket", ticket.decode(), flush=True)


main()
