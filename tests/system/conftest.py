import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import Program, wait_for  # noqa: E402


@pytest.fixture
def start(tmp_path):
    """Starts programs of the suite with a data folder under tmp_path; kills what is left at the end."""
    started = []

    def run(name, *args, data_dir=None, env=None, cwd=None, output=None, wrapper=()):
        p = Program(name, data_dir or (tmp_path / "Data"), args, env, output, cwd=cwd, wrapper=wrapper)
        started.append(p)
        return p

    yield run
    for p in started:
        p.kill()


@pytest.fixture
def elsewhere():
    """A host beyond a veth pair (tests/system/iprig), at 10.77.0.2, which is no address of this
    machine: it reaches this machine at 10.77.0.1. Yields a function that runs a command (an
    argument vector, with subprocess.run's keywords) there."""
    rig = os.path.join(os.path.dirname(os.path.abspath(__file__)), "iprig")
    far = subprocess.Popen(["unshare", "--net", "sleep", "600"])
    try:
        ours = os.readlink("/proc/self/ns/net")
        wait_for(lambda: os.readlink(f"/proc/{far.pid}/ns/net") != ours, 20, what="the far host's network")
        subprocess.run([rig, "up", str(far.pid)], check=True)
        yield lambda argv, **kw: subprocess.run(["nsenter", "-t", str(far.pid), "-n", *argv], **kw)
    finally:
        subprocess.run([rig, "down"])
        far.kill()
        far.wait()
