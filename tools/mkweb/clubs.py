#!/usr/bin/env python3
"""Writes the clubs' members pages (<dir>/members<club id>.html) from the database stand-in's store:
each member by rank (captain, officers, members), the name a link that opens the member's
profile in the club dialog. The stand-in runs this after each change of a club, so the pages follow
new members, promotions and departures. A page is written whole and then moved into place, so the
web stand-in never serves half of one; pages of clubs that are gone are removed."""
import html
import os
import sqlite3
import sys
import tempfile
from pathlib import Path

RANKS = {1: 'Captain', 2: 'Officer', 3: 'Member'}
HEAD = ('<!DOCTYPE html>\n<html>\n<head><title>{name}: members</title></head>\n'
        '<body bgcolor="#101820" text="#e0e0e0" link="#ffd040">\n<h2>{name}</h2>\n<p>\n')
TAIL = '</p>\n<p>Click a driver to see the profile.</p>\n</body>\n</html>\n'


def members_page(name, members):
    rows = ''.join('<a href="KESTRIX:Club_MemberInfo({})">{}</a> ({})<br>\n'.format(
        int(persona), html.escape(shown), RANKS.get(rank, 'Member')) for persona, shown, rank in members)
    return HEAD.format(name=html.escape(name)) + rows + TAIL


def write_whole(path, text):
    fd, scratch = tempfile.mkstemp(dir=path.parent, prefix='.members')
    try:
        with os.fdopen(fd, 'w', encoding='utf-8') as out:
            out.write(text)
        os.chmod(scratch, 0o644)
        os.replace(scratch, path)
    except BaseException:
        Path(scratch).unlink(missing_ok=True)
        raise


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: clubs.py STORE DIR')
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    # Read-only: the stand-in may be writing while the pages are made.
    store = sqlite3.connect('file:{}?mode=ro'.format(sys.argv[1]), uri=True, timeout=10)
    clubs = store.execute('SELECT club_id, name FROM clubs ORDER BY club_id').fetchall()
    written = set()
    for club, name in clubs:
        members = store.execute(
            "SELECT m.persona_id, COALESCE(NULLIF(m.name, ''), p.name, 'Driver ' || m.persona_id), m.rank"
            ' FROM club_members m LEFT JOIN persona_records p ON p.persona_id = m.persona_id'
            ' WHERE m.club_id = ? ORDER BY m.rank, m.persona_id', (club,)).fetchall()
        page = out / 'members{}.html'.format(int(club))
        write_whole(page, members_page(name, members))
        written.add(page.name)
    for old in out.glob('members*.html'):
        if old.name not in written:
            old.unlink()


if __name__ == '__main__':
    main()
