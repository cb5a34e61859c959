#!/usr/bin/env python3
"""testcosts.py BUILD... : writes tests/costs.txt from the run times ctest kept in each build folder.

Every test that took at least MIN seconds (the slowest of the builds given, say the plain one and
the sanitizer one) is listed with that time, longest first; ctest starts the listed tests first in
a build folder that has no times of its own yet (a fresh clone), so that no long test starts last.
Tests that run alone (RUN_SERIAL) are left out: they wait for every other test whatever their cost.
"""
import os
import re
import sys

MIN = 8.0
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "costs.txt")

serial = set()
costs = {}
for build in sys.argv[1:]:
    for root, _, files in os.walk(os.path.join(build, "tests")):
        for f in files:
            if f.endswith("_tests.cmake"):
                text = open(os.path.join(root, f)).read()
                serial.update(re.findall(r"set_tests_properties\(\[=\[(.*?)\]=\][^\n]*RUN_SERIAL", text))
    known = set()
    for root, _, files in os.walk(os.path.join(build, "tests")):
        for f in files:
            if f.endswith("_tests.cmake") or f == "CTestTestfile.cmake":
                known.update(re.findall(r"add_test\(\[=\[(.*?)\]=\]", open(os.path.join(root, f)).read()))
    path = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    for line in open(path):
        parts = line.split()
        if len(parts) != 3 or parts[0] not in known:
            continue
        costs[parts[0]] = max(costs.get(parts[0], 0.0), float(parts[2]))

rows = sorted(((c, n) for n, c in costs.items() if c >= MIN and n not in serial), reverse=True)
with open(out, "w") as f:
    f.write("# Tests that run long, with their seconds (the slowest build's); written by scripts/testcosts.py.\n")
    for c, n in rows:
        f.write("%s %.0f\n" % (n, c))
print("%d tests written to %s" % (len(rows), out))
