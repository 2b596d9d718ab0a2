#!/usr/bin/env python3
"""The memory model's figure beside the measured peak, case by case.

For each case the figure is what the engine says the run holds: the run is asked of a budget
of 1 MiB, and the refusal gives its total (where a decoder refuses first, at its own figure, the
run is asked again at that budget). The peak is the run's maximum resident set at the default
budget (wait4's ru_maxrss) less that of a run on a 16 × 16 picture, which holds the program
itself. A ratio above 1 says the model counts more than the run took; the model is meant to be
at or a little above 1 wherever the figure is more than a few MiB.

Usage: bench/memory_figures.py CORVANE_CLI WORK_DIR
"""
import os
import re
import struct
import subprocess
import sys
import zlib

cli, work = sys.argv[1], sys.argv[2]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(path, width, height, row, interlaced=False):
    """An 8-bit RGB PNG whose row y is row(y) (width * 3 bytes)."""
    if interlaced:
        raw = bytearray()
        for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                               (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]:
            for y in range(y0, height, dy):
                line = row(y)
                raw += b"\0" + b"".join(line[3 * x:3 * x + 3] for x in range(x0, width, dx))
    else:
        raw = b"".join(b"\0" + row(y) for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 1 if interlaced else 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


def noise(width):
    return lambda y: os.urandom(width * 3)


def tiles256(width):
    """Tile k of a row of tiles draws k's eight bits in its first row: 256 distinct tiles."""
    def row(y):
        if y % 16 != 0:
            return bytes(width * 3)
        out = bytearray()
        for x in range(width):
            k = (x // 16 + y // 16) % 256
            out += b"\xff\xff\xff" if x % 16 < 8 and k >> (x % 16) & 1 else b"\0\0\0"
        return bytes(out)
    return row


def peak_kib(args, pipe=False):
    """GNU time's maximum resident set of the run, in KiB; standard output a pipe when asked."""
    timed = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "peak")] + args
    run = subprocess.run(timed, stdout=subprocess.PIPE if pipe else subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    with open(os.path.join(work, "peak")) as f:
        return int(f.read().split()[-1]), run.returncode


def figure_mib(args):
    """The model's total for the run, and the decoder's figure where that refuses first."""
    budget, decoder = 1, None
    for _ in range(4):
        run = subprocess.run(args + ["--max-memory", str(budget)], capture_output=True, text=True)
        said = re.search(r"needs? about ([0-9.]+) (KiB|MiB), over the memory budget", run.stderr)
        if said:
            value = float(said.group(1))
            return (value / 1024 if said.group(2) == "KiB" else value), decoder
        decoding = re.search(r"decoding it needs ([0-9]+) MiB", run.stderr)
        if decoding:
            budget = decoder = int(decoding.group(1))
        elif "the file is larger than the budget" in run.stderr:
            budget = os.path.getsize(args[2]) // (1 << 20) + 1
        else:
            return None, decoder  # within the budget
    return None, decoder


def main():
    os.makedirs(work, exist_ok=True)
    p = lambda name: os.path.join(work, name)
    png(p("small.png"), 16, 16, noise(16))
    png(p("photo.png"), 4096, 4096, noise(4096))
    png(p("wide.png"), 65536, 64, noise(65536))
    png(p("noise2048.png"), 2048, 2048, noise(2048))
    png(p("tiles.png"), 8192, 8192, tiles256(8192))
    png(p("interlaced.png"), 4096, 2048, noise(4096), interlaced=True)
    with open(p("whole.ppm"), "wb") as f:
        f.write(b"P6\n4096 4096\n255\n" + os.urandom(4096 * 4096 * 3))
    out = p("out")
    cases = [
        ("4096² noise PNG, -o", ["photo.png", "-o", out]),
        ("65536 × 64 noise PNG, -o", ["wide.png", "-o", out]),
        ("the same, --dither floyd-steinberg", ["wide.png", "-o", out, "--dither", "floyd-steinberg"]),
        ("2048² noise PNG, y-then-x listing into a pipe", ["noise2048.png", "--order", "y-then-x", "--listing", "-"]),
        ("2048² noise PNG, --c-array --asm", ["noise2048.png", "--c-array", p("a.h"), "--asm", p("a.inc")]),
        ("8192² of 256 tiles, --unique --c-array --asm", ["tiles.png", "--unique", "--c-array", p("u.h"), "--asm", p("u.inc")]),
        ("4096 × 2048 interlaced PNG, -o", ["interlaced.png", "-o", out]),
        ("the same, --palette auto", ["interlaced.png", "-o", out, "--palette", "auto"]),
        ("4096² PPM (decoded whole), -o", ["whole.ppm", "-o", out]),
    ]
    base, _ = peak_kib([cli, "generate", p("small.png"), "-q", "-o", out])
    print(f"baseline (a 16 × 16 PNG): {base / 1024:.1f} MiB resident")
    print()
    print("| case | the model's figure | peak above the baseline | figure / peak |")
    print("|---|---|---|---|")
    for name, options in cases:
        args = [cli, "generate"] + [p(options[0])] + options[1:] + ["-q"]
        figure, decoder = figure_mib(args)
        kib, status = peak_kib(args, pipe="-" in options)
        above = max(kib - base, 1) / 1024
        if figure is None and decoder is not None:
            figure, shown = decoder, f"{decoder} MiB (decoding: the file and the pixels)"
        else:
            shown = "under 1 MiB" if figure is None else f"{figure:.1f} MiB"
        ratio = "" if figure is None else f"{figure / above:.2f}"
        note = "" if status == 0 else f" (exit {status})"
        print(f"| {name}{note} | {shown} | {above:.1f} MiB | {ratio} |")


main()
