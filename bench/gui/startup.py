#!/usr/bin/env python3
"""Start-up of the generator window beside a bare Qt dialog: the time from starting each program
to its window being mapped on a display of its own (Xvfb, no window manager), runs alternated,
medians compared. The target: corvane at most 1.2 x the bare dialog.

Usage: startup.py BUILD_FOLDER [RUNS]
"""

import os
import statistics
import subprocess
import sys


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    map_time = os.path.join(build, "bench", "gui", "corvane_map_time")
    bare = os.path.join(build, "bench", "gui", "corvane_bare_dialog")
    corvane = os.path.join(build, "corvane")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            env.pop(name, None)

        def once(program):
            out = subprocess.run([map_time, program], env=env, capture_output=True, text=True,
                                 timeout=60).stdout
            return float(out.split()[0])
        once(bare), once(corvane)  # the files in the page cache
        times = {"bare": [], "corvane": []}
        for _ in range(runs):
            times["bare"].append(once(bare))
            times["corvane"].append(once(corvane))
        medians = {name: statistics.median(values) for name, values in times.items()}
        print("bare dialog to its first map: %.1f ms (median of %d)" % (medians["bare"], runs))
        print("corvane to its first map:     %.1f ms" % medians["corvane"])
        print("ratio: %.2f (target at most 1.20)" % (medians["corvane"] / medians["bare"]))
    finally:
        os.close(read_fd)
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    main()
