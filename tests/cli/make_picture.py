#!/usr/bin/env python3
"""Writes an RGBA PNG for the command-line tests: make_picture.py OUT W H RRGGBBAA [X,Y,W,H=RRGGBBAA]...

The picture is filled with the first colour, then each rectangle with its own, in order. An OUT
ending in .bmp is an uncompressed 24-bit BMP stored bottom up instead, alpha dropped.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(out, w, h, fill, *rects):
    w, h = int(w), int(h)
    pixels = [[bytes.fromhex(fill)] * w for _ in range(h)]
    for rect in rects:
        box, colour = rect.split("=")
        x0, y0, rw, rh = (int(v) for v in box.split(","))
        for y in range(y0, min(h, y0 + rh)):
            for x in range(x0, min(w, x0 + rw)):
                pixels[y][x] = bytes.fromhex(colour)
    if out.endswith(".bmp"):
        pad = b"\0" * (-3 * w % 4)
        data = b"".join(b"".join(p[2::-1] for p in row) + pad for row in reversed(pixels))
        with open(out, "wb") as f:
            f.write(b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
                    + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
                    + data)
        return
    raw = b"".join(b"\0" + b"".join(row) for row in pixels)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main(*sys.argv[1:])
