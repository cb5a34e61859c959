#!/usr/bin/env python3
"""Seeds the corpus of every fuzz program of a fuzz build from the demo data the build made.

fuzzcorpus.py BUILD TARGETS CORPUS

TARGETS (written by the build, see caldrevo_fuzz) holds one program a line: its name, its path and
its seed patterns, globs relative to BUILD (or absolute: the inputs kept in tests/*/fuzz/corpus):
  demo/Data/Fonts/*.ffn        the files themselves
  demo/Data/Cars/*.viv:*.fce   the matching entries of BIG archives
  demo/*.bmp>png               the pictures converted by ImageMagick (small, so that runs stay fast)
Each program's seeds go into CORPUS/<name>; what a fuzzer added there before is kept. Inputs the
demo data does not hold (packets, compressed blocks, coded frames) are written after this by the
seed programs of the tests (caldrevo_fuzz_seeds).
"""
import fnmatch
import glob
import os
import shutil
import struct
import subprocess
import sys


def big_entries(path):
    """(name, bytes) of every entry of a BIG archive; nothing when the file is not one."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 16 or data[:4] not in (b"BIGF", b"BIG4"):
        return []
    count = struct.unpack(">I", data[8:12])[0]
    at, out = 16, []
    for _ in range(count):
        if at + 8 > len(data):
            break
        offset, size = struct.unpack(">II", data[at:at + 8])
        end = data.find(b"\0", at + 8)
        if end < 0:
            break
        name = data[at + 8:end].decode("latin-1")
        at = end + 1
        if offset + size <= len(data):
            out.append((name, data[offset:offset + size]))
    return out


def seed_name(build, path):
    relative = os.path.relpath(path, build)
    if relative.startswith(".."):  # an input kept in the sources (tests/*/fuzz/corpus)
        return "kept_" + os.path.basename(path)
    return relative.replace(os.sep, "_")


def seed(build, pattern, dest):
    made = 0
    if ":" in pattern:
        archives, member = pattern.split(":", 1)
        for archive in sorted(glob.glob(os.path.join(build, archives))):
            for name, data in big_entries(archive):
                if fnmatch.fnmatch(name.lower(), member.lower()):
                    base = os.path.basename(name.replace("\\", "/"))
                    with open(os.path.join(dest, seed_name(build, archive) + "_" + base), "wb") as f:
                        f.write(data)
                    made += 1
    elif ">" in pattern:
        pictures, fmt = pattern.split(">", 1)
        convert = shutil.which("convert")
        if not convert:
            print(f"fuzzcorpus: no ImageMagick convert, no {fmt} seeds", file=sys.stderr)
            return 0
        for picture in sorted(glob.glob(os.path.join(build, pictures))):
            out = os.path.join(dest, seed_name(build, picture) + "." + fmt)
            if not os.path.exists(out):
                subprocess.run([convert, picture, "-resize", "64x64>", f"{fmt}:{out}"], check=True)
            made += 1
    else:
        for path in sorted(glob.glob(os.path.join(build, pattern))):
            if os.path.isfile(path):
                shutil.copyfile(path, os.path.join(dest, seed_name(build, path)))
                made += 1
    return made


def main():
    build, targets, corpus = sys.argv[1:4]
    with open(targets) as f:
        lines = [line.split() for line in f if line.strip()]
    for name, _path, *patterns in lines:
        dest = os.path.join(corpus, name)
        os.makedirs(dest, exist_ok=True)
        for pattern in patterns:
            if not seed(build, pattern, dest):
                print(f"fuzzcorpus: {name}: nothing matches {pattern}", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
