#!/usr/bin/env python3
"""The HUD's element rectangles for a screen size, from the layout table in 640 x 480 units,
computed apart from the client: top = y * H / 480, left = x * W / 640, bottom = (y + h) * H / 480,
right = (x + w) * W / 640, each rounded to the nearest pixel (the sizes the tests use never give a
half). One line per element and variant: "<element> <variant> <top> <left> <bottom> <right>".
Usage: hud_rects.py WIDTH HEIGHT
"""
import sys

SAME = {
    0: (224, 8, 192, 66), 1: (640, 8, 80, 60), 2: (0, 80, 112, 142), 3: (12, 0, 0, 0), 4: (438, 4, 0, 0),
    5: (458, 40, 0, 0), 6: (170, 4, 0, 0), 7: (170, 40, 0, 0), 13: (0, 8, 0, 0),
}
GAUGES = {
    8: [(516, 377, 128, 128), (435, 377, 204, 102), (32, 432, 320, 26), (220, 440, 0, 0), (220, 80, 0, 0)],
    9: [(-4, 377, 128, 128), (1, 377, 204, 102), (510, 404, 112, 112), (440, 440, 0, 0), (440, 80, 0, 0)],
    10: [(180, 424, 92, 92), (486, 428, 102, 51), (145, 462, 96, 18), (308, 440, 24, 24), (308, 80, 24, 24)],
    11: [(274, 424, 92, 92), (52, 428, 51, 51), (421, 412, 60, 61), (360, 440, 0, 0), (360, 80, 0, 0)],
    12: [(368, 424, 92, 92), (103, 428, 51, 51), (358, 412, 60, 61), (280, 440, 0, 0), (280, 80, 0, 0)],
}

width, height = int(sys.argv[1]), int(sys.argv[2])
for element in range(14):
    for variant in range(5):
        x, y, w, h = GAUGES[element][variant] if element in GAUGES else SAME[element]
        print(element, variant, round(y * height / 480), round(x * width / 640), round((y + h) * height / 480),
              round((x + w) * width / 640))
