#!/usr/bin/env python3
"""Draw the application icon (res/icon-SIZE.png for 16 to 256 px, and res/icon.svg).

A 2 x 2 block of tiles in the four default palette colours with a dark
raven head in profile on top, looking right, with a white eye.  The 32 and
48 px icons are drawn from simple shapes in unit coordinates; every pixel
takes the colour most of its 4 x 4 sub-samples agree on, so the edges stay
crisp and hard, like the tiles the program produces.  The 16 px icon is a
hand-placed pixel map of the same design.

The scalable icon is the same shapes written as SVG paths.

Only the standard library is used; the output is byte-for-byte stable.
"""

import os
import struct
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

WHITE = (255, 255, 255)
YELLOW = (240, 244, 32)
BLUE = (80, 152, 208)
ORANGE = (224, 144, 40)
INK = (30, 32, 52)          # raven and outline

TILES = ((WHITE, YELLOW), (BLUE, ORANGE))  # [row][column]

# Raven head in profile, looking right, in 16ths of the icon (y down):
# flat forehead running straight into a long heavy beak with a slight
# hook, and a ragged chin of throat feathers.  It sits across all four
# tiles so that every palette colour stays visible around it.
RAVEN_SHAPE = [(x / 16.0, y / 16.0) for x, y in [
    (3.0, 7.5), (3.4, 5.6), (4.6, 4.2), (6.4, 3.4), (8.6, 3.5),
    (11.0, 5.1), (14.4, 7.3), (14.2, 8.3), (13.4, 8.0),
    (11.0, 8.6), (9.3, 9.0),
    (8.5, 10.4), (7.4, 11.2), (6.9, 12.4), (6.0, 11.6),
    (4.7, 11.1), (3.7, 10.3), (3.1, 9.1),
]]
EYE = (6.3 / 16, 6.0 / 16, 1.1 / 16)

# At 16 px shapes are too small to sample well, so that size is drawn by
# hand.  K ink, W white, Y yellow, B blue, O orange, '.' transparent.
ICON_16 = """
..KKKKKKKKKKKK..
.KWWWWWWYYYYYYK.
KWWWWWWWYYYYYYYK
KWWWWKKKKYYYYYYK
KWWWKKKKKKYYYYYK
KWWKKWWKKKKYYYYK
KWWKKWWKKKKKKYYK
KWWKKKKKKKKKKKYK
KBBKKKKKKKKKKOOK
KBBKKKKKKKOOOOOK
KBBBKKKKKOOOOOOK
KBBBBKKKOOOOOOOK
KBBBBBKBOOOOOOOK
KBBBBBBBOOOOOOOK
.KBBBBBBOOOOOOK.
..KKKKKKKKKKKK..
"""

CORNER = 0.2                # radius of the rounded outer corners
BORDER = 1.0 / 16           # ink outline around the tile block


def inside_polygon(px, py, poly):
    inside = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > py) != (y2 > py):
            xc = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
            if px < xc:
                inside = not inside
    return inside


def inside_rounded_square(u, v, inset, radius):
    """Point test for a square [inset, 1 - inset] with rounded corners."""
    lo, hi = inset, 1.0 - inset
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius * radius


def sample(u, v):
    """Colour of the icon at unit position (u, v), or None if transparent."""
    if not inside_rounded_square(u, v, 0.0, CORNER):
        return None
    if inside_polygon(u, v, RAVEN_SHAPE):
        ex, ey, er = EYE
        if (u - ex) ** 2 + (v - ey) ** 2 <= er * er:
            return WHITE
        return INK
    if not inside_rounded_square(u, v, BORDER, CORNER - BORDER):
        return INK
    col = 0 if u < 0.5 else 1
    row = 0 if v < 0.5 else 1
    return TILES[row][col]


def render_map(text):
    """Turn a hand-drawn character map into RGBA rows."""
    colours = {"K": INK, "W": WHITE, "Y": YELLOW, "B": BLUE, "O": ORANGE}
    rows = []
    for line in text.split():
        row = []
        for ch in line:
            row.extend(list(colours[ch]) + [255] if ch in colours else [0, 0, 0, 0])
        rows.append(row)
    return rows


def render(size):
    """Render crisp pixels: each pixel takes the most common sub-sample colour."""
    if size == 16:
        return render_map(ICON_16)
    n = SUPERSAMPLE
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            votes = {}
            for sy in range(n):
                for sx in range(n):
                    u = (x + (sx + 0.5) / n) / size
                    v = (y + (sy + 0.5) / n) / size
                    c = sample(u, v)
                    votes[c] = votes.get(c, 0) + 1
            # ties resolve in a fixed order so the output never changes
            order = [INK, WHITE, YELLOW, BLUE, ORANGE, None]
            best = max(order, key=lambda c: (votes.get(c, 0), -order.index(c)))
            row.extend(list(best) + [255] if best is not None else [0, 0, 0, 0])
        rows.append(row)
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(raw, 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def rounded_square_path(inset, radius, scale):
    lo, hi, r = inset * scale, (1.0 - inset) * scale, radius * scale
    return ("M%.3f,%.3f H%.3f A%.3f,%.3f 0 0 1 %.3f,%.3f V%.3f A%.3f,%.3f 0 0 1 %.3f,%.3f "
            "H%.3f A%.3f,%.3f 0 0 1 %.3f,%.3f V%.3f A%.3f,%.3f 0 0 1 %.3f,%.3f Z" % (
                lo + r, lo, hi - r, r, r, hi, lo + r, hi - r, r, r, hi - r, hi,
                lo + r, r, r, lo, hi - r, lo + r, r, r, lo + r, lo))


def write_svg(path):
    """The same design as the large PNGs: outline, four tiles, raven, eye."""
    s = 256.0
    inner = rounded_square_path(BORDER, CORNER - BORDER, s)
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '  <clipPath id="inner"><path d="%s"/></clipPath>' % inner,
        '  <path d="%s" fill="%s"/>' % (rounded_square_path(0.0, CORNER, s), hex_colour(INK)),
        '  <g clip-path="url(#inner)">',
    ]
    for row in range(2):
        for col in range(2):
            lines.append('    <rect x="%d" y="%d" width="128" height="128" fill="%s"/>' % (
                col * 128, row * 128, hex_colour(TILES[row][col])))
    lines.append('  </g>')
    points = " ".join("%.2f,%.2f" % (x * s, y * s) for x, y in RAVEN_SHAPE)
    lines.append('  <polygon points="%s" fill="%s"/>' % (points, hex_colour(INK)))
    ex, ey, er = EYE
    lines.append('  <circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s"/>' % (
        ex * s, ey * s, er * s, hex_colour(WHITE)))
    lines.append('</svg>')
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        write_png(os.path.join(here, "icon-%d.png" % size), size, render(size))
    write_svg(os.path.join(here, "icon.svg"))


if __name__ == "__main__":
    main()
