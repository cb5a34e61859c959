#!/usr/bin/python3
"""A lobby server written apart from ours: socket, struct and python3-cryptography.

Usage: lobby_peer.py PORT KEY_HEX. Connects to the client's test listener on loopback and plays
the server side: sends a wrapped game message split inside its header, then a plain heartbeat
request and a second wrapped game message in one segment; expects the client's plain 519 and its
wrapped game message 137 (channel 0, sender 10, "reply"), which it deciphers on its own chain.
Prints OK and exits 0 when everything matched.
"""
import socket
import struct
import sys
import time
import warnings

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

port = int(sys.argv[1])
key = bytes.fromhex(sys.argv[2])[:8]
with warnings.catch_warnings():
    # TripleDES under one 8-byte key is single DES; the library warns that it is old.
    warnings.simplefilter("ignore")
    to_client = Cipher(TripleDES(key), modes.CBC(bytes(8))).encryptor()
    from_client = Cipher(TripleDES(key), modes.CBC(bytes(8))).decryptor()


def game(opcode, channel, sender, payload):
    return struct.pack(">HHII", opcode, 12 + len(payload), channel, sender) + payload


def wrap(message):
    padded = message + bytes(-len(message) % 8)
    cipher = to_client.update(padded)
    return struct.pack(">HH", 4353, 4 + len(cipher)) + cipher


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            sys.exit("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_message(sock):
    header = read_exactly(sock, 4)
    opcode, length = struct.unpack(">HH", header)
    return opcode, header + read_exactly(sock, length - 4)


sock = socket.create_connection(("127.0.0.1", port), timeout=20)
sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

first = wrap(game(137, 0, 55, b"split"))
sock.sendall(first[:2])
time.sleep(0.05)
sock.sendall(first[2:])

heartbeat = struct.pack(">HH", 535, 4)
sock.sendall(heartbeat + wrap(game(139, 0, 56, b"pair")))

opcode, message = read_message(sock)
if message != struct.pack(">HH", 519, 4):
    sys.exit("expected a plain 519, got %r" % message)

opcode, message = read_message(sock)
if opcode != 4353:
    sys.exit("expected a wrapper, got opcode %d" % opcode)
plain = from_client.update(message[4:])
inner_opcode, inner_length = struct.unpack(">HH", plain[:4])
expected = game(137, 0, 10, b"reply")
if plain[:inner_length] != expected:
    sys.exit("deciphered %r, expected %r" % (plain[:inner_length], expected))
print("OK")
