#!/usr/bin/env python3
"""Mail and buddy messages as the login server's protocol lays them out, built with nothing but
Python's struct module, so that the client's writers and readers are checked against a second,
independent hand.

Prints one line per message: "NAME HEX". Requests are what the client must send byte for byte;
replies are what it is given to read."""
import struct

# Requests of the buddy list carry these header flags; replies carry none.
REQUEST_FLAGS = 0x0101


def short(kind, payload):
    """The mail port's short form: u16 type, u16 length (these 4 bytes included), payload."""
    return struct.pack(">HH", kind, 4 + len(payload)) + payload


def long_form(kind, body, flags):
    """The 12-byte header: type, length, flags, 0, and a check word equal to the length."""
    length = 12 + len(body)
    return struct.pack(">HHHHI", kind, length, flags, 0, length) + body


def counted(text, limit):
    text = text[:limit]
    return struct.pack(">H", len(text)) + text


def mail(from_id, word, value, subject, recipients, body, trailing):
    """The mail layout: ids, 80 subject bytes, k, L, recipients, body, trailing zeros."""
    subject = subject[:80].ljust(80, b"\0")
    head = struct.pack(">III", from_id, word, value) + subject + struct.pack(">HH", len(recipients), len(body))
    return head + b"".join(struct.pack(">I", r) for r in recipients) + body + b"\0" * trailing


def send_body(text):
    """What the client sends of a body: the text and its terminator, at most 2048 bytes."""
    return (text + b"\0")[:2048]


def buddy(kind, flags, my_id, buddy_id, name, game, switches, extra=b""):
    """The buddy message: ids, counted name (32) and game name (64), seven flag bytes in wire order
    (IsBuddy, extra, DND, DNB, NoEntry, MuteWhisper, MuteChat) and 21 zero bytes; `extra` stands
    for bytes a server may send beyond them."""
    body = struct.pack(">II", my_id, buddy_id) + counted(name, 32) + counted(game, 64)
    body += bytes(switches) + b"\0" * 21 + extra
    return long_form(kind, body, flags)


def info(my_id, buddy_id, name, game):
    body = struct.pack(">II", my_id, buddy_id) + counted(name, 32) + counted(game, 64)
    return long_form(0x518, body, REQUEST_FLAGS)


def main():
    out = {}
    # Mail.
    out["mail_ids_request"] = short(0x526, struct.pack(">II", 55, 10))
    out["mail_ids_reply"] = short(0x61B, struct.pack(">H3I", 3, 501, 502, 503))
    out["mail_read_request"] = short(0x524, struct.pack(">IIHH", 55, 501, 0, 0))
    out["mail_read_header_request"] = short(0x524, struct.pack(">IIHH", 55, 502, 1, 0))
    out["mail_reply_long"] = short(0x619, mail(7, 0x11223344, 0x55667788, b"S" * 100, [55, 56],
                                              (b"b" * 3000)[:2048], 0))
    out["mail_reply_header"] = short(0x619, mail(9, 0, 3, b"Hi", [55], b"", 0))
    out["mail_send_small"] = short(0x523, mail(31, 0, 0xCAFEBABE, b"Hi", [7, 9], send_body(b"Hello"), 4))
    out["mail_send_long"] = short(0x523, mail(31, 0, 1, b"T" * 100, [7], send_body(b"x" * 3000), 4))
    out["mail_send_empty"] = short(0x523, mail(31, 0, 2, b"", [7], send_body(b""), 4))
    out["mail_delete"] = short(0x525, struct.pack(">IHHI", 55, 1, 0, 501))
    # Buddies.
    out["buddy_list_request"] = long_form(0x50B, struct.pack(">I", 55), REQUEST_FLAGS)
    # DND 5 and MuteWhisper 2 go as 1; the extra flag as 0.
    out["buddy_add"] = buddy(0x50C, REQUEST_FLAGS, 55, 101, b"", b"", [1, 0, 1, 0, 0, 1, 0])
    out["buddy_add_named"] = buddy(0x517, REQUEST_FLAGS, 55, 0, b"N" * 40, b"G" * 70, [0, 0, 0, 0, 1, 0, 1])
    out["buddy_info_by_id"] = info(55, 101, b"", b"")
    out["buddy_info_by_name"] = info(55, 0, b"n" * 40, b"Caldrevo")
    out["buddy_remove"] = long_form(0x50D, struct.pack(">II", 55, 101), REQUEST_FLAGS)
    out["buddy_clear"] = long_form(0x50E, struct.pack(">I", 55), REQUEST_FLAGS)
    # A list of two: a name of exactly 32 characters, then one of 40 with the extra flag set and
    # bytes beyond the message's own.
    out["buddy_list_reply"] = (long_form(0x614, struct.pack(">H", 2), 0) +
                               buddy(0x608, 0, 55, 201, b"A" * 32, b"Caldrevo", [1, 0, 0, 1, 0, 0, 0]) +
                               buddy(0x608, 0, 55, 202, b"B" * 40, b"Caldrevo", [0, 1, 1, 0, 1, 1, 1], b"junk"))
    out["buddy_info_reply"] = buddy(0x615, 0, 55, 301, b"Racer", b"Caldrevo", [1, 7, 0, 0, 0, 1, 0])
    for name, data in out.items():
        print(name, data.hex())


main()
