#!/usr/bin/env python3
"""Outside check of the frame's clock: Python's time.strftime in the C locale gives the two texts
for each UTC time in seconds, one line each, tab between them.

    clock_check.py SECONDS...
"""
import locale
import sys
import time

locale.setlocale(locale.LC_TIME, "C")
for arg in sys.argv[1:]:
    t = time.gmtime(int(arg))
    print(time.strftime("%a %I:%M %p ", t) + "\t" + time.strftime("%a %m/%d/%y ", t))
