#!/usr/bin/env python3
"""The parts catalogue's offer pages of the demo web: one plain-text page per part type,
catalog/<type>.txt, naming the branded parts of that type on offer, one decimal id per line, as the
server's address under key 58 ("catalog/%u.txt") asks for them.

    offers.py CATALOG_TXT OUT_DIR

Reads the shipped catalogue's description (data/db/catalog.txt): [PartType] maps each part type to
its abstract part type, [BrandedPart] each branded part to its part type. Parts that are whole cars
(type 101) are sold by the car lots, not the catalogue, and get no page. Pages are sorted by id, so
the catalogue lists them in the order the server gives unless the player sorts."""
import os
import shlex
import sys


def tables(path):
    """Each table's rows as lists of values, comments and continuations handled."""
    out, table, pending = {}, None, ""
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = pending + raw.rstrip("\n")
            pending = ""
            if line.endswith("\\"):
                pending = line[:-1] + " "
                continue
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                table = line[1:-1]
                out.setdefault(table, [])
                continue
            if table is None or line.startswith("columns "):
                continue
            values = shlex.split(line, comments=True)
            if values:
                out[table].append(values)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    t = tables(sys.argv[1])
    abstract = {int(r[0]): int(r[1]) for r in t.get("PartType", []) if len(r) >= 2}
    pages = {}
    for row in t.get("BrandedPart", []):
        if len(row) < 2:
            continue
        branded, part_type = int(row[0]), int(row[1])
        apt = abstract.get(part_type)
        if apt is None or apt == 101:
            continue
        pages.setdefault(apt, []).append(branded)
    folder = os.path.join(sys.argv[2], "catalog")
    os.makedirs(folder, exist_ok=True)
    for apt, ids in pages.items():
        text = "".join("%d\n" % i for i in sorted(ids))
        path = os.path.join(folder, "%d.txt" % apt)
        # Written only when changed, so that the build's time stamps stay quiet.
        try:
            with open(path, encoding="ascii") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="ascii") as f:
            f.write(text)


if __name__ == "__main__":
    main()
