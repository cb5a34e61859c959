#!/usr/bin/python3
"""Writes a track environment file with Python's configparser, for the weather and sky tests.

  weatherenv.py FILE SECTION.KEY=VALUE...
"""
import configparser
import sys


def main(path, items):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keep the keys' letter case
    for item in items:
        name, value = item.split("=", 1)
        section, key = name.split(".", 1)
        if not parser.has_section(section):
            parser.add_section(section)
        parser[section][key] = value
    with open(path, "w") as f:
        parser.write(f)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
