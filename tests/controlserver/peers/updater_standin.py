#!/usr/bin/python3
"""A stand-in for an outside program that the device control server runs on a period.

Each run appends one JSON line to $NC_STANDIN_DIR/<name>.runs, <name> being the file name it was
started by: its pid, process group, parent, arguments, working folder, open descriptors and where
descriptors 0 to 2 lead, and when it started (the system's monotonic clock). Then it does what $NC_STANDIN_DIR/<name>.mode says (default "exit"):
  exit      ends at once
  hang      waits until it is killed
  family    starts a child of its own (its pid is in the line as "grandchild") and both wait until killed
"""
import json
import os
import signal
import sys
import time


def descriptors():
    # The listing's own descriptor is closed again once the names are read.
    return sorted(int(fd) for fd in os.listdir("/proc/self/fd") if os.path.exists(f"/proc/self/fd/{fd}"))


def main():
    folder = os.environ["NC_STANDIN_DIR"]
    name = os.path.basename(sys.argv[0])
    try:
        with open(os.path.join(folder, name + ".mode")) as f:
            mode = f.read().strip()
    except FileNotFoundError:
        mode = "exit"
    record = {"pid": os.getpid(), "pgid": os.getpgid(0), "ppid": os.getppid(), "args": sys.argv[1:],
              "cwd": os.getcwd(), "fds": descriptors(),
              "std": [os.readlink(f"/proc/self/fd/{fd}") for fd in range(3)], "time": time.monotonic()}
    if mode == "family":
        child = os.fork()
        if child == 0:
            while True:
                signal.pause()
        record["grandchild"] = child
    # One write of one line, so readers never see half a record.
    fd = os.open(os.path.join(folder, name + ".runs"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.write(fd, (json.dumps(record) + "\n").encode())
    os.close(fd)
    if mode in ("hang", "family"):
        while True:
            signal.pause()


main()
