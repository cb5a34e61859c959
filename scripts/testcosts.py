#!/usr/bin/env python3
"""testcosts.py BUILD... : writes tests/costs.txt from the test times of the last ctest run in each build folder.

ctest runs a test suite a process, so its own times are the suites'; each test's time comes from the
GoogleTest lines of the run's log ("[       OK ] Suite.Test (N ms)"). Every test that took at least
MIN seconds (the slowest of the builds given, say the plain one and the sanitizer one) is listed
with that time, longest first. When a program links, its suites' ctest entries take the sum of their
listed tests as their cost, so that a build folder with no times of its own yet (a fresh clone)
starts them first, and a suite whose listed tests add up to more than a minute runs in parts.
Tests of programs that run alone (RUN_SERIAL) are left out: they wait for every other test whatever
their cost.
"""
import glob
import os
import re
import sys

MIN = 8.0
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "costs.txt")

ARG = r"\[(=*)\[(.*?)\]\1\]"
serial_suites = set()
costs = {}
for build in sys.argv[1:]:
    for path in glob.glob(os.path.join(build, "tests", "**", "*_suites.cmake"), recursive=True):
        text = open(path).read()
        filters = {}
        for m in re.finditer(r"add_test\(" + ARG + r" " + ARG + r" " + ARG, text):
            filters[m.group(2)] = m.group(6).replace("--gtest_filter=", "")
        for m in re.finditer(r"set_tests_properties\(" + ARG + r" PROPERTIES([^\n]*)", text):
            if "[==[RUN_SERIAL]==]" in m.group(3) and m.group(2) in filters:
                for pattern in filters[m.group(2)].split(":"):
                    serial_suites.add(pattern.split(".", 1)[0])
    for log in glob.glob(os.path.join(build, "Testing", "Temporary", "LastTest*.log")):
        for line in open(log, errors="replace"):
            m = re.match(r"\[ +(?:OK|FAILED) +\] (\S+\.\S+) \((\d+) ms\)", line)
            if m:
                name, seconds = m.group(1), int(m.group(2)) / 1000.0
                costs[name] = max(costs.get(name, 0.0), seconds)

rows = sorted(((c, n) for n, c in costs.items()
               if c >= MIN and n.split(".", 1)[0] not in serial_suites), reverse=True)
with open(out, "w") as f:
    f.write("# Tests that run long, with their seconds (the slowest build's); written by scripts/testcosts.py.\n")
    f.write("# Read when a test program links: its suites' entries start longest first, long suites in parts.\n")
    for c, n in rows:
        f.write("%s %.0f\n" % (n, c))
print("%d tests written to %s" % (len(rows), out))
