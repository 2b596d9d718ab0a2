#!/usr/bin/env python3
"""Writes the small pictures of the command-line test into fixtures/, byte by byte.

Every picture is 16 x 16 pixels (one tile), so that its listing says exactly which index each
pixel took. Rows are all alike: a row of 16 pixels, given below left to right.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
# The PNG chunks and the GIF LZW stream are the loader fixtures' own.
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from make_pictures import chunk, lzw  # noqa: E402


def png(name, colour_type, rows, plte=None, trns=None):
    """rows: a list of byte strings, one per row, already in the colour type's layout."""
    w = {6: len(rows[0]) // 4, 3: len(rows[0])}[colour_type]
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, len(rows), 8, colour_type, 0, 0, 0))
    if plte:
        data += chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns:
        data += chunk(b"tRNS", bytes(trns))
    data += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows)))
    data += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def gif(name, palette, transparent, row):
    w = h = 16
    data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x81, 0, 0)  # global table of 4 colours
    data += b"".join(bytes(c) for c in palette)
    data += b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    data += lzw(row * h, 2) + b"\x3b"
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


os.makedirs(OUT, exist_ok=True)

# An indexed picture whose palette is in no sorted order: green, white, black, magenta, the
# last one transparent. Each row: indexes 0,1,2,3 four times.
stored = [(0, 128, 0), (255, 255, 255), (0, 0, 0), (255, 0, 255)]
pattern = [0, 1, 2, 3] * 4
png("indexed-trns.png", 3, [bytes(pattern)] * 16, plte=stored, trns=[255, 255, 255, 0])
gif("transparent.gif", stored, 3, pattern)

# RGBA: eight fully transparent white pixels, then four opaque white, two opaque black and two
# half transparent (alpha 128) black ones.
rgba = [(255, 255, 255, 0)] * 8 + [(255, 255, 255, 255)] * 4 + [(0, 0, 0, 255)] * 2 + [(0, 0, 0, 128)] * 2
png("alpha.png", 6, [b"".join(bytes(p) for p in rgba)] * 16)

# Three colours in order of first appearance: red, then blue, then black.
firsts = [(255, 0, 0, 255)] * 5 + [(0, 0, 255, 255)] * 6 + [(0, 0, 0, 255)] * 3 + [(255, 0, 0, 255)] * 2
png("three-colours.png", 6, [b"".join(bytes(p) for p in firsts)] * 16)
