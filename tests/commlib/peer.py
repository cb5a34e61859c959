#!/usr/bin/python3
"""A foreign peer for the framing: sends hand-made frames to our listener and checks ours.

usage: peer.py PORT. Exits 0 when every check holds, else prints what failed and exits 1.
"""
import socket
import struct
import sys


def frame(seq, flags, payload):
    return struct.pack('<H4sIB', len(payload) + 9, b'TOQL', seq, flags) + payload


def read_exact(sock, n):
    data = b''
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError('closed after %d of %d bytes' % (len(data), n))
        data += chunk
    return data


def read_frame(sock):
    length, tag, seq, flags = struct.unpack('<H4sIB', read_exact(sock, 11))
    if tag != b'TOQL':
        raise ValueError('bad tag %r' % tag)
    return seq, flags, read_exact(sock, length - 9)


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(('127.0.0.1', port), timeout=10)
    # Two messages in one write, a heartbeat request, then a large one in small pieces.
    sock.sendall(frame(7, 0, struct.pack('<H', 100) + b'first') +
                 frame(8, 0x01, struct.pack('<H', 101) + bytes(range(200))))
    sock.sendall(frame(9, 0x80, struct.pack('<I', 0xF216)))
    # The listener answers the heartbeat on its receive thread, while the test may already be
    # answering the first two messages: replies read before the heartbeat answer are kept.
    replies = []
    while True:
        seq, flags, payload = read_frame(sock)
        if flags & 0x80:
            break
        replies.append((seq, flags, payload))
    if (seq, flags, payload) != (9, 0x80, struct.pack('<I', 0xF207)):
        print('heartbeat answer wrong:', seq, flags, payload)
        return 1
    big = frame(10, 0, struct.pack('<H', 102) + b'x' * 5000)
    for i in range(0, len(big), 777):
        sock.sendall(big[i:i + 777])
    # The test answers each of the three with id + 1000 and the request's sequence number,
    # its payload the received payload's length as 32 bits, in the order they were sent.
    for want_seq, want_id, want_len in ((7, 1100, 7), (8, 1101, 202), (10, 1102, 5002)):
        seq, flags, payload = replies.pop(0) if replies else read_frame(sock)
        msg_id, got_len = struct.unpack('<HI', payload)
        if (seq, flags, msg_id, got_len) != (want_seq, 0, want_id, want_len):
            print('reply wrong:', seq, flags, msg_id, got_len, 'wanted', want_seq, want_id, want_len)
            return 1
    sock.close()
    print('peer ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
