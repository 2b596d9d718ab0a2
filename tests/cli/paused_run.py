#!/usr/bin/env python3
"""Runs a command until its first message, runs an action while it waits there, then lets it go
on: paused_run.py ACTION -- COMMAND ARGS...

The command's standard error is a pipe filled to the brim, so that its first write there waits
until the pipe is read; ACTION (a shell command) runs once the command is seen waiting in that
write. The command's standard error then follows on ours, and its exit status is ours (99 when it
never wrote a message).
"""
import fcntl
import os
import subprocess
import sys
import time

F_GETPIPE_SZ = 1032


def waiting_to_write(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            if f.read().strip() == "pipe_write":
                return True
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().startswith("1 0x2 ")  # write(2, ...) on x86-64
    except OSError:
        return False


def main(action, separator, *command):
    assert separator == "--"
    read_end, write_end = os.pipe()
    capacity = fcntl.fcntl(write_end, F_GETPIPE_SZ)
    os.set_blocking(write_end, False)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"\0" * (capacity - filled or 1))
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    child = subprocess.Popen(command, stderr=write_end)
    os.close(write_end)
    deadline = time.monotonic() + 60
    while not waiting_to_write(child.pid):
        if child.poll() is not None or time.monotonic() > deadline:
            child.kill()
            child.wait()
            print("paused_run.py: the command wrote no message to wait in", file=sys.stderr)
            return 99
        time.sleep(0.005)
    subprocess.run(action, shell=True, check=True)
    with os.fdopen(read_end, "rb") as messages:
        rest = messages.read()[filled:]
    sys.stderr.buffer.write(rest)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
