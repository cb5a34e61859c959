#!/usr/bin/env python3
"""Golden server result items, built apart from the client with struct, and what the client's
tables must hold after reading each one.

The client's group of results holds 12 racers, personas 1001..1012, every one awaiting its result
(finish state 11, position 0); the race is 4711 and not a drag race. Each line:
  <case> <item as hex> <expected summary>
Summaries:
  237: per record in table order "p<persona>:st=..,pos=..,sr=..,t=..,t2=..,top=..,avg=..,lvl=..,
       w=a/b/c,lb=a/b/c/d,tid=..,val=..,fl=..,tx=<text>;" then "cf=<contest flags>"
  319: "hdr=<row>|<name>|v/v/v/v;" then per kept row "<row>|<name>|v/v/v/v;"
  443: per kept team "team=<id>|v/v|<20 bytes hex>;" then per club "club=<id>|<name>;"
"""
import struct

RACE = 4711
PERSONAS = list(range(1001, 1013))
ENTRY = 1636


def record(persona):
    return dict(persona=persona, st=11, pos=0, sr=0, t=0, t2=0, top=0, avg=0, lvl=0, w=(0, 0, 0),
                lb=(0, 0, 0, 0), tid=0, val=0, fl=0, tx='')


def summary237(records, flags):
    out = ''
    for r in records:
        out += ('p%(persona)d:st=%(st)d,pos=%(pos)d,sr=%(sr)d,t=%(t)d,t2=%(t2)d,top=%(top)d,avg=%(avg)d,'
                'lvl=%(lvl)d,' % r)
        out += 'w=%d/%d/%d,' % r['w'] + 'lb=%d/%d/%d/%d,' % r['lb']
        out += 'tid=%(tid)d,val=%(val)d,fl=%(fl)d,tx=%(tx)s;' % r
    return out + 'cf=%d' % flags


def entry(persona, final, second, top, avg, level, words, lbytes, textid, value, flags, text=b''):
    # lbytes in the order of the record: level bytes 1, 2, 3, 4; the item sends 1 and 3 first.
    e = struct.pack('<IIIHHhHHHBBIiBBH', persona, final, second, top, avg, level, words[0], words[1], words[2],
                    lbytes[0], lbytes[2], textid, value, lbytes[1], lbytes[3], flags)
    assert len(e) == 38
    e = e.ljust(424, b'\0') + text
    return e.ljust(ENTRY, b'\0')


def apply(records, e, place):
    (persona, final, second, top, avg, level, w1, w2, w3, lb1, lb3, textid, value, lb2, lb4,
     flags) = struct.unpack_from('<IIIHHhHHHBBIiBBH', e)
    for r in records:
        if r['persona'] != persona:
            continue
        r.update(top=top, avg=avg, lvl=level, w=(w1, w2, w3), lb=(lb1, lb2, lb3, lb4), tid=textid,
                 val=max(value, 0), fl=flags, t2=second)
        if textid:
            text = e[424:] if len(e) > 424 else b''
            r['tx'] = text.split(b'\0')[0][:63].decode()
        else:
            r['tx'] = ''
        if final:
            r.update(sr=1, pos=place, st=3, t=final)
        elif flags & 0x100:
            r['st'] = 6
        else:
            r['st'] = 1  # 0x80 fouls only in a drag race


def results(race, entries, tail=(0, 0, 0), cut=None):
    body = struct.pack('<HHI', 237, 0, race) + b''.join(entries).ljust(6 * ENTRY, b'\0')
    body += struct.pack('<BBHB', tail[0], 0, tail[1], tail[2]) + b'\0' * 3
    assert len(body) == 9832
    item = body if cut is None else body[:cut]
    records = [record(p) for p in PERSONAS]
    flags = 0
    if struct.unpack_from('<I', item, 4)[0] == RACE:
        for i in range(6):
            at = 8 + i * ENTRY
            if at + ENTRY > len(item):
                break
            apply(records, item[at:at + ENTRY], i + 1)
        if len(item) > 9828:
            flags = item[9828]
    return item, summary237(records, flags)


def clubs(header_value, rows, header_name, header_values, cut=None):
    item = struct.pack('<H', 319).ljust(36, b'\0') + struct.pack('<I', header_value)
    for name, values in rows:
        item += name.ljust(30, b'\0')[:30] + struct.pack('<4i', *values)
    item = item.ljust(500, b'\0') + header_name.ljust(32, b'\0')[:32]
    item = item[:530] + struct.pack('<4i', *header_values)
    assert len(item) == 546
    item = item if cut is None else item[:cut]
    # What the client keeps: rows read whole only, the header's name its first 30 bytes.
    hname, hvalues = '', (0, 0, 0, 0)
    if len(item) >= 530:
        hname = item[500:530].split(b'\0')[0].decode()
    if len(item) >= 546:
        hvalues = struct.unpack_from('<4i', item, 530)
    out = 'hdr=%d|%s|%s;' % (header_value + 1, hname, '/'.join(map(str, hvalues)))
    for i in range(10):
        at = 40 + i * 46
        if at + 46 > len(item):
            break
        values = struct.unpack_from('<4i', item, at + 30)
        if values[0] == 0:
            continue
        out += '%d|%s|%s;' % (i + 1, item[at:at + 30].split(b'\0')[0].decode(), '/'.join(map(str, values)))
    return item, out


def teams(rows, names, cut=None):
    item = struct.pack('<H', 443)
    for tid, a, b, extra in rows:
        item += struct.pack('<Iii', tid, a, b) + extra.ljust(20, b'\0')
    item = item.ljust(130, b'\0')
    for cid, name in names:
        item += struct.pack('<I', cid) + name.ljust(33, b'\0')[:33]
    item = item.ljust(130 + 5 * 37, b'\0')
    item = item if cut is None else item[:cut]
    out = ''
    for i in range(4):
        at = 2 + i * 32
        if at + 32 > len(item):
            break
        tid, a, b = struct.unpack_from('<Iii', item, at)
        if tid:
            out += 'team=%d|%d/%d|%s;' % (tid, a, b, item[at + 12:at + 32].hex())
    for i in range(5):
        at = 130 + i * 37
        if at + 37 > len(item):
            break
        cid = struct.unpack_from('<I', item, at)[0]
        if cid:
            out += 'club=%d|%s;' % (cid, item[at + 4:at + 36].split(b'\0')[0].decode())
    return item, out


def main():
    six = [
        entry(1006, 6400, 3100, 55, 40, -3, (1, 2, 3), (9, 11, 10, 12), 77, -5, 0, b'Gold Cup'),
        entry(1001, 0, 2900, 50, 30, 0, (0, 0, 0), (0, 0, 0, 0), 0, 12, 0x100, b'ignored without an id'),
        entry(1002, 0, 0, 0, 0, 0, (0, 0, 0), (0, 0, 0, 0), 0, 0, 0x80),
        entry(1003, 0, 0, 0, 0, 7, (4, 5, 6), (1, 2, 3, 4), 0, 0, 0),
        entry(1004, 7000, 3300, 61, 44, 0, (0, 0, 0), (0, 0, 0, 0), 5, 250, 0, b'x' * 80),
        entry(1005, 7100, 3400, 62, 45, 0, (0, 0, 0), (0, 0, 0, 0), 0, 0, 0),
    ]
    cases = [
        ('r237_full',) + results(RACE, six, (0, 0, 5)),
        ('r237_short',) + results(RACE, six, (0, 0, 5), cut=8 + 2 * ENTRY + 100),
        ('r237_cut_text',) + results(RACE, [six[0]], (0, 0, 5), cut=8 + 424 + 4),
        ('r237_other_race',) + results(RACE + 1, six, (0, 0, 5)),
    ]
    rows = [(b'Club %d' % i, (i, 100 * i, -i, 7)) for i in range(1, 11)]
    rows[2] = (b'Skipped', (0, 5, 5, 5))
    rows[4] = (b'N' * 30, (9, 9, 9, 9))  # a name filling its 30 bytes
    cases += [
        ('c319_full',) + clubs(6, rows, b'H' * 32, (1, 2, 3, 4)),
        ('c319_short',) + clubs(6, rows, b'Header', (1, 2, 3, 4), cut=40 + 3 * 46 + 10),
        ('c319_no_header',) + clubs(0, rows, b'Header', (5, 6, 7, 8), cut=520),
    ]
    team_rows = [(31, 1, 2, b'abc'), (0, 9, 9, b''), (33, -1, 400, bytes(range(20))), (34, 0, 0, b'z')]
    names = [(31, b'C' * 32), (0, b'none'), (33, b'Speed Club'), (35, b'Far'), (36, b'Near')]
    cases += [
        ('t443_full',) + teams(team_rows, names),
        ('t443_short',) + teams(team_rows, names, cut=2 + 2 * 32 + 5),
    ]
    for name, item, expected in cases:
        print(name, item.hex(), expected)


main()
