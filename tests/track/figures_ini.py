#!/usr/bin/env python3
"""Writes a track environment file with Python's own configparser, CRLF line ends, as a level
editor on another system would: figures_ini.py OUT 'section|key|value' ...

Keys keep their case and are written without spaces around '=' (the game's reader trims nothing).
"""
import configparser
import sys


def main():
    out = sys.argv[1]
    parser = configparser.RawConfigParser()
    parser.optionxform = str
    for item in sys.argv[2:]:
        section, key, value = item.split('|', 2)
        if not parser.has_section(section):
            parser.add_section(section)
        parser.set(section, key, value)
    with open(out, 'w', newline='\r\n') as f:
        parser.write(f, space_around_delimiters=False)


if __name__ == '__main__':
    main()
