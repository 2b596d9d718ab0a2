#!/usr/bin/env python3
"""The blocks figure of corvane_quality (its seventh) on two-tile pictures whose answer is known:
a photo's own edges are not blocks, a grid-free pattern counts nothing, a border that appears
counts fully, and one inside a tile counts against.
Usage: quality_measure_test.py CORVANE_QUALITY MAKE_PICTURE_DIR"""

import os
import subprocess
import sys
import tempfile

quality, pictures = sys.argv[1], sys.argv[2]
sys.path.insert(0, pictures)
from make_picture import main as make_picture  # noqa: E402

BLACK, WHITE, GREY = "000000FF", "FFFFFFFF", "808080FF"


def checkerboard(w, h):
    return [f"{x},{y},1,1={WHITE}" for y in range(h) for x in range(w) if (x + y) % 2]


# 32 x 16: two tiles side by side, 16 horizontal pairs across the border, 480 of each kind inside.
# Black to white is a step of 1 in OKLab.
CASES = [
    # name, photo (fill, rectangles), result (fill, rectangles), blocks
    ("a photo's own edge on the border, kept", (BLACK, [f"16,0,16,16={WHITE}"]),
     (BLACK, [f"16,0,16,16={WHITE}"]), 0.0),
    ("a flat photo drawn black and white, tile by tile", (GREY, []),
     (BLACK, [f"16,0,16,16={WHITE}"]), 1.0),
    ("a checkerboard over a flat photo, blind to the grid", (GREY, []),
     (BLACK, checkerboard(32, 16)), 0.0),
    # The step inside the left tile: 1/60 of the inside pairs, none of the border's.
    ("an edge inside a tile, not on its border", (GREY, []),
     (BLACK, [f"8,0,24,16={WHITE}"]), -16 / 960),
    ("a photo's edge moved off the border", (BLACK, [f"16,0,16,16={WHITE}"]),
     (BLACK, [f"8,0,24,16={WHITE}"]), -1.0 - 16 / 960),
]
# The same tiles stacked, 16 x 32: the border between rows of tiles.
STACKED = [
    ("tiles stacked, drawn black and white", (GREY, []), (BLACK, [f"0,16,16,16={WHITE}"]), 1.0),
    ("tiles stacked, an edge inside the top one", (GREY, []), (BLACK, [f"0,8,16,24={WHITE}"]),
     -16 / 960),
]

failed = 0
with tempfile.TemporaryDirectory() as work:
    photo, result = os.path.join(work, "photo.png"), os.path.join(work, "result.png")
    for (w, h), (name, (pfill, prects), (rfill, rrects), want) in (
            [((32, 16), case) for case in CASES] + [((16, 32), case) for case in STACKED]):
        make_picture(photo, w, h, pfill, *prects)
        make_picture(result, w, h, rfill, *rrects)
        line = subprocess.run([quality, photo, result], check=True, capture_output=True,
                              text=True).stdout.split()
        got = float(line[6])
        ok = abs(got - want) < 2e-3
        failed += not ok
        print(f"{'ok' if ok else 'FAILED'}: {name}: blocks {got:.6f}, expected {want:.6f}")
sys.exit(1 if failed else 0)
