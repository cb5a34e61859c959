#!/usr/bin/python3
"""Reads track environment files with Python's configparser, the outside check of our loader.

  envfile.py read FILE      prints "name value" for the keys of KEYS the file holds, each value
                            parsed as the loader parses its form (colours as 0xRRGGBB words)
  envfile.py write FILE     writes a fixture whose section and key names are in other letter
                            cases than the loader spells them, then prints as "read" does
"""
import configparser
import re
import sys

# (section, key, form) of keys without limits, so that the file's value is the record's.
KEYS = [
    ("strip", "hrzShouldDrawBlack", "d"),
    ("strip", "hrzMirror", "d"),
    ("strip", "hrzfRadius", "f"),
    ("strip", "hrzGouraudHeight", "f"),
    ("strip", "hrzBottomYOff", "f"),
    ("strip", "hrzSkyTopColor", "c"),
    ("strip", "hrzEarthTopColor", "c"),
    ("clouds", "cloudType", "d"),
    ("clouds", "cloudBright", "d"),
    ("clouds", "windSpeed", "d"),
    ("clouds", "cloudYOffset", "f"),
    ("subclouds", "cloudHeight", "f"),
    ("fog", "fogColor", "c"),
    ("sun", "hasSun", "d"),
    ("sun", "radius", "f"),
    ("sun", "inFront", "d"),
    ("special", "flare", "c"),
]


def parse(form, text):
    if form == "d":
        m = re.match(r"\s*([+-]?\d+)", text)
        return int(m.group(1)) if m else None
    if form == "f":
        m = re.match(r"\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)", text)
        return float(m.group(1)) if m else None
    m = re.match(r"\[\s*([+-]?\d+)\s*,\s*([+-]?\d+)\s*,\s*([+-]?\d+)\s*\]", text)
    if not m:
        return None
    r, g, b = (int(x) & 0xFF for x in m.groups())
    return "0x%06X" % (r << 16 | g << 8 | b)


def read(path):
    parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";", "#"))
    parser.read(path)
    # Section names are found without regard to case, as the Windows profile functions do.
    sections = {name.lower(): parser[name] for name in parser.sections()}
    for section, key, form in KEYS:
        if section.lower() in sections and key in sections[section.lower()]:
            value = parse(form, sections[section.lower()][key])
            if value is not None:
                print(section, key, value)


def write(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keep the letter case written
    parser["STRIP"] = {"HRZFRADIUS": "612.5", "hrzskytopcolor": "[18,52,86]", "HrzMirror": "1",
                       "hrzBottomYOff": "-12.25"}
    parser["Clouds"] = {"CLOUDTYPE": "2", "cloudbright": "190", "WindSpeed": "-40", "cloudyoffset": "333"}
    parser["fog"] = {"FOGCOLOR": "[300,1,2]"}
    parser["SUN"] = {"hassun": "1", "RADIUS": "1e2", "infront": "7"}
    with open(path, "w") as f:
        parser.write(f)
    read(path)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
