#!/usr/bin/python3
"""How often an idle NCServer wakes up: the maker IP interface running, no device, no client. Every
wake-up of a thread ends in a voluntary context switch when it sleeps again, so the switches of all
its threads are counted from /proc over a few seconds. The reference in the same run is NCDBServer,
idle beside it; with a second program folder (a build of another version, say) its NCServer is
measured the same way against the same database server.

Run as root inside a namespace of its own:
    tests/system/nsrun /usr/bin/python3 bench/ncserver_idle.py [seconds] [reference program folder]
with NC_PROGRAM_DIR pointing at the programs (default build/ci/Server).
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import PROGRAM_DIR, Program, wait_port  # noqa: E402


def switches(pid):
    """Voluntary context switches so far of each thread of the process, by thread id and name."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[(tid, name)] = int(line.split()[1])
        except OSError:
            pass
    return counts


def rates(pid, seconds):
    before = switches(pid)
    time.sleep(seconds)
    after = switches(pid)
    per_thread = {}
    for key, count in after.items():
        per_thread[key[1]] = per_thread.get(key[1], 0) + (count - before.get(key, 0)) / seconds
    return sum(per_thread.values()), per_thread


def measure(folder, data, seconds):
    ctl = Program(os.path.abspath(os.path.join(folder, "NCServer")), data, output=subprocess.DEVNULL)
    try:
        wait_port(9000)
        time.sleep(3)  # the start's own work: the interface starts 2 s after the program
        return rates(ctl.proc.pid, seconds)
    finally:
        ctl.stop()


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    reference = sys.argv[2] if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        os.mkdir(data)
        db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        try:
            wait_port(8001)
            time.sleep(2)
            db_rate, _ = rates(db.proc.pid, seconds)
            ours, threads = measure(PROGRAM_DIR, data, seconds)
            print(f"NCDBServer idle (reference): {db_rate:.2f} wake-ups/s")
            print(f"NCServer idle: {ours:.2f} wake-ups/s ({ours / db_rate:.2f}x NCDBServer's) over {seconds:g} s")
            for name, rate in sorted(threads.items(), key=lambda t: -t[1]):
                print(f"  {name}: {rate:.2f}/s")
            if reference:
                theirs, threads = measure(reference, data, seconds)
                print(f"NCServer of {reference} idle: {theirs:.2f} wake-ups/s "
                      f"({theirs / max(ours, 1e-9):.1f}x this build's)")
                for name, rate in sorted(threads.items(), key=lambda t: -t[1]):
                    print(f"  {name}: {rate:.2f}/s")
        finally:
            db.stop()


if __name__ == "__main__":
    main()
