#!/usr/bin/env python3
"""Every include points down the layers. Inside the core, read/, convert/ and write/ meet only
at the ground (tiles/*.h) and kernels/; the core knows nothing of the programs or of Qt; the
command line knows nothing of the windows; the platform layer nothing of the windows over it.
Prints each include that crosses and fails when there is one.
Usage: layering_test.py SOURCE_DIR"""

import pathlib
import re
import sys

ROOMS = ("read", "convert", "write")
PROGRAMS = ("app", "ui", "platform", "cli")

# Includes that cross for now (an exception that no include uses any more fails the test).
ALLOWED = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
QT = re.compile(r"^Q[A-Za-z]*(/|$)")


def place(path):
    """The layer a source file lives in: a room of the core, kernels, ground, or a program."""
    parts = path.split("/")
    if parts[0] == "tiles":
        return parts[1] if len(parts) > 2 else "ground"
    return parts[0]


def target(name):
    """The layer an include reaches, or None for a system or library header."""
    parts = name.split("/")
    if parts[0] == "tiles" and len(parts) > 1:
        return parts[1] if len(parts) > 2 else "ground"
    if parts[0] in PROGRAMS and len(parts) > 1:
        return parts[0]
    if QT.match(name):
        return "Qt"
    return None


def crossing(source, reached):
    """Why an include from layer source to layer reached is refused, or None."""
    core = source in ROOMS or source in ("ground", "kernels")
    if core and reached in PROGRAMS + ("Qt",):
        return "the core imports nothing above it"
    if source in ROOMS and reached in ROOMS and reached != source:
        return "read/, convert/ and write/ meet only at the ground and kernels/"
    if source in ("ground", "kernels") and reached in ROOMS:
        return "the ground and kernels/ import no room of the core"
    if source == "cli" and reached in ("platform", "ui", "app", "Qt"):
        return "the command line knows nothing of the windows"
    if source == "platform" and reached in ("ui", "app"):
        return "platform/ never reaches the windows over it"
    if source == "ui" and reached == "app":
        return "the windows never reach the application's main"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    found = []
    used = set()
    checked = 0
    for top in ("tiles",) + PROGRAMS:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            path = file.relative_to(root).as_posix()
            checked += 1
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                if (path, m.group(1)) in ALLOWED:
                    used.add((path, m.group(1)))
                    continue
                reached = target(m.group(1))
                why = reached and crossing(place(path), reached)
                if why:
                    found.append(f"{path}:{number}: includes {m.group(1)}: {why}")
    if checked == 0:
        print(f"no sources under {root}", file=sys.stderr)
        return 1
    for path, name in sorted(ALLOWED - used):
        found.append(f"{path} no longer includes {name}: take it off ALLOWED in {sys.argv[0]}")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
