#!/usr/bin/env python3
"""Draw the built-in sample picture (res/sample.png).

A small pixel-art landscape: blue sky with white clouds, a yellow sun,
orange hills, a cottage with an orange roof and blue windows standing in a
yellow meadow, an autumn tree and a blue pond.  Every colour sits close to
one of the four default palette entries but carries a little deterministic
noise and shading, so the quantiser has real work to do.

The picture is deliberately 236 x 191: not a multiple of the 16 px tile
size, so the edge handling gets exercised as well.

Only the standard library is used; the output is byte-for-byte stable.
"""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 236, 191

# Base tones: near, but not exactly on, the default palette.
WHITE = (247, 248, 244)    # palette 1: (255, 255, 255)
YELLOW = (234, 238, 40)    # palette 2: (240, 244, 32)
BLUE = (86, 148, 202)      # palette 3: (80, 152, 208)
ORANGE = (218, 140, 48)    # palette 4: (224, 144, 40)


def noise(x, y, channel, seed):
    """Deterministic per-pixel hash noise in [-1, 1]."""
    h = (x * 374761393 + y * 668265263 + channel * 2147483647 + seed * 1274126177) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 32767.5 - 1.0


def tint(base, x, y, amount=9, shade=0.0, seed=0):
    """Base colour plus per-channel noise (+-amount) and a brightness offset."""
    out = []
    for c in range(3):
        v = base[c] + shade + amount * noise(x, y, c, seed)
        out.append(max(0, min(255, int(round(v)))))
    return tuple(out)


def in_circle(x, y, cx, cy, r):
    # r*r + r rounds the outline nicely instead of leaving one-pixel nubs
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + r


# --- scene geometry -------------------------------------------------------

SUN = (190, 36, 21)
CLOUDS = [
    # (cx, cy, r) blobs; each cloud is the union of a few circles
    [(30, 38, 10), (44, 31, 13), (60, 37, 10), (45, 41, 9)],
    [(112, 22, 8), (124, 16, 11), (138, 22, 8)],
    [(150, 62, 7), (162, 56, 10), (176, 62, 7)],
]
CLOUD_BOTTOMS = [46, 29, 68]   # clouds are cut flat underneath

HOUSE_X0, HOUSE_X1 = 30, 94      # walls
HOUSE_TOP, HOUSE_BOTTOM = 124, 168
ROOF_APEX = (62, 92)
ROOF_OVERHANG = 7
CHIMNEY = (76, 86, 96, 112)      # x0, x1, y0, y1
DOOR = (55, 69, 142, 168)
WINDOWS = [(37, 50, 132, 145), (76, 89, 132, 145)]

TREE_CROWN = [(170, 104, 18), (156, 116, 14), (184, 118, 14), (170, 124, 15)]
TREE_TRUNK = (165, 175, 124, 160)

POND = (188, 175, 36, 10)        # cx, cy, rx, ry


def far_hill(x):
    return 118 + 8 * math.sin(x / 23.0) + 4 * math.sin(x / 9.0 + 1.3)


def near_field(x):
    return 150 + 4 * math.sin(x / 31.0 + 0.5)


def in_cloud(x, y):
    for blobs, bottom in zip(CLOUDS, CLOUD_BOTTOMS):
        if y <= bottom and any(in_circle(x, y, cx, cy, r) for cx, cy, r in blobs):
            return True
    return False


def roof_inset(x, y):
    """Horizontal distance from (x, y) to the nearer roof slope, or -1 outside."""
    ax, ay = ROOF_APEX
    if y < ay or y >= HOUSE_TOP:
        return -1
    half = (y - ay) * (HOUSE_X1 - HOUSE_X0 + 2 * ROOF_OVERHANG) / 2 / (HOUSE_TOP - ay)
    if abs(x - ax) > half:
        return -1
    return half - abs(x - ax)


def in_rect(x, y, r):
    x0, x1, y0, y1 = r
    return x0 <= x < x1 and y0 <= y < y1


def pixel(x, y):
    # Sky, slightly lighter towards the horizon.
    colour = tint(BLUE, x, y, shade=-10 + 16 * y / HEIGHT, seed=1)

    # Sun with a few chunky rays.
    sx, sy, sr = SUN
    d = math.hypot(x - sx, y - sy)
    if d <= sr:
        colour = tint(YELLOW, x, y, shade=-6 * d / sr, seed=2)
    elif d <= sr + 11 and d >= sr + 4:
        ang = math.atan2(y - sy, x - sx)
        if math.cos(ang * 8) > 0.72:
            colour = tint(YELLOW, x, y, shade=-4, seed=3)

    if in_cloud(x, y):
        colour = tint(WHITE, x, y, amount=6, shade=-3 if y % 7 == 0 else 0, seed=4)

    # Rolling orange hills, darker in the furrows.
    if y >= far_hill(x):
        stripe = -8 if (x + 2 * y) % 11 < 2 else 0
        colour = tint(ORANGE, x, y, shade=stripe, seed=5)

    # Yellow meadow in front, with a few orange flowers.
    if y >= near_field(x):
        colour = tint(YELLOW, x, y, shade=-5 if (3 * x + y) % 13 < 2 else 0, seed=6)
        if (x // 2 * 7 + y // 2 * 5) % 23 == 0 and noise(x // 2, y // 2, 3, 9) > 0.2:
            colour = tint(ORANGE, x, y, seed=7)

    # Pond.
    pcx, pcy, prx, pry = POND
    if ((x - pcx) / prx) ** 2 + ((y - pcy) / pry) ** 2 <= 1.0:
        ripple = 10 if (y - pcy) % 4 == 0 and abs(x - pcx) < prx * 0.6 else 0
        colour = tint(BLUE, x, y, shade=ripple, seed=8)

    # Tree: orange trunk, yellow autumn crown dotted with orange leaves.
    if in_rect(x, y, TREE_TRUNK):
        colour = tint(ORANGE, x, y, shade=-14 if x % 4 == 0 else -6, seed=9)
    if any(in_circle(x, y, cx, cy, r) for cx, cy, r in TREE_CROWN):
        colour = tint(YELLOW, x, y, shade=-6 if x > 172 else 0, seed=10)
        if (x // 3 + 2 * (y // 3)) % 5 == 0 and noise(x // 3, y // 3, 0, 11) > -0.2:
            colour = tint(ORANGE, x, y, seed=12)

    # Cottage.
    if in_rect(x, y, CHIMNEY):
        colour = tint(WHITE, x, y, amount=6, shade=-4, seed=13)
    inset = roof_inset(x, y)
    if inset >= 0:
        tile_row = (y - ROOF_APEX[1]) % 6 == 5
        colour = tint(ORANGE, x, y, shade=-12 if tile_row else 0, seed=14)
        if inset < 4 or y >= HOUSE_TOP - 2:
            # white bargeboards keep the roof apart from the hills behind it
            colour = tint(WHITE, x, y, amount=6, seed=21)
    if HOUSE_X0 <= x < HOUSE_X1 and HOUSE_TOP <= y < HOUSE_BOTTOM:
        brick = (y - HOUSE_TOP) % 8 == 7
        colour = tint(WHITE, x, y, amount=6, shade=-9 if brick else 0, seed=15)
        for win in WINDOWS:
            if in_rect(x, y, win):
                x0, x1, y0, y1 = win
                frame = x == (x0 + x1) // 2 or y == (y0 + y1) // 2
                if frame:
                    colour = tint(WHITE, x, y, amount=5, seed=16)
                else:
                    colour = tint(BLUE, x, y, shade=8 if x - x0 < 3 else 0, seed=17)
        if in_rect(x, y, DOOR):
            colour = tint(BLUE, x, y, shade=-8, seed=18)
            if (x, y) in ((66, 155), (66, 156)):
                colour = tint(YELLOW, x, y, seed=19)

    # Sunny path from the door to the bottom edge.
    dx0, dx1 = DOOR[0], DOOR[1]
    if y >= HOUSE_BOTTOM:
        spread = (y - HOUSE_BOTTOM) * 0.5
        if dx0 - spread <= x < dx1 + spread:
            colour = tint(WHITE, x, y, amount=6, shade=-6 if (y // 4) % 2 else 0, seed=20)

    return colour


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(raw, 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.extend(pixel(x, y))
        rows.append(row)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.png")
    write_png(out, WIDTH, HEIGHT, rows)


if __name__ == "__main__":
    main()
