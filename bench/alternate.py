#!/usr/bin/env python3
"""Times two commands in alternation and prints the median wall time of each, in seconds.

Usage: alternate.py ROUNDS COMMAND_A... -- COMMAND_B...

Each round runs A, then B, started directly (posix_spawn, no shell, no timing wrapper in
between, output to /dev/null), so the figures hold the programs' own start and work and
nothing else. Alternating makes a machine that slows down or speeds up during the run slow
both alike. A command that fails stops the timing with its status and error output.
Output: one line, "MEDIAN_A MEDIAN_B".
"""
import os
import statistics
import sys
import tempfile
import time


def run(command, errors):
    """Wall time of one run; exits when the command fails."""
    errors.seek(0)
    errors.truncate()
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(command[0], command, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                           (os.POSIX_SPAWN_DUP2, errors.fileno(), 2)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.close(null)
    if status != 0:
        errors.seek(0)
        sys.stderr.write(f"alternate.py: failed ({status}): {' '.join(command)}\n")
        sys.stderr.write(errors.read().decode(errors="replace"))
        sys.exit(1)
    return elapsed


def main():
    if len(sys.argv) < 5 or "--" not in sys.argv[3:]:
        sys.exit("usage: alternate.py ROUNDS COMMAND_A... -- COMMAND_B...")
    rounds = int(sys.argv[1])
    split = sys.argv.index("--", 3)
    first, second = sys.argv[2:split], sys.argv[split + 1:]
    times = ([], [])
    with tempfile.TemporaryFile() as errors:
        for _ in range(rounds):
            times[0].append(run(first, errors))
            times[1].append(run(second, errors))
    print(f"{statistics.median(times[0]):.6f} {statistics.median(times[1]):.6f}")


if __name__ == "__main__":
    main()
