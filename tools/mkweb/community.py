#!/usr/bin/env python3
"""Writes the demo web's community pages (the community home's sections, the standings, the club
index and the gazette) from data/community/pages.json into <web>/community/. Each page has a
title element, which the community home shows above its frame."""
import html
import json
import sys
from pathlib import Path

HEAD = ('<!DOCTYPE html>\n<html>\n<head><title>{title}</title></head>\n'
        '<body bgcolor="#101820" text="#e0e0e0" link="#ffd040">\n<h1>{title}</h1>\n')
TAIL = '</body>\n</html>\n'


def page(title, body):
    return HEAD.format(title=html.escape(title)) + body + TAIL


def paragraphs(entry):
    return ''.join('<p>{}</p>\n'.format(html.escape(p)) for p in entry.get('paragraphs', []))


def standings(entry):
    rows = ''.join('<tr><td>{}</td><td>{}</td></tr>\n'.format(html.escape(n), html.escape(p))
                   for n, p in entry['rows'])
    return '<table border="1">\n<tr><th>Club</th><th>Points</th></tr>\n' + rows + '</table>\n'


def clubindex(entry):
    rows = ''.join('<li><b>{}</b>: {}</li>\n'.format(html.escape(n), html.escape(d)) for n, d in entry['clubs'])
    return '<ul>\n' + rows + '</ul>\n'


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: community.py pages.json WEBDIR')
    pages = json.loads(Path(sys.argv[1]).read_text(encoding='utf-8'))
    out = Path(sys.argv[2]) / 'community'
    out.mkdir(parents=True, exist_ok=True)
    for name, entry in pages.items():
        if name == 'standings':
            body = standings(entry)
        elif name == 'clubindex':
            body = clubindex(entry)
        else:
            body = paragraphs(entry)
        (out / (name + '.html')).write_text(page(entry['title'], body), encoding='utf-8')


if __name__ == '__main__':
    main()
