import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import Program, far_host  # noqa: E402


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
    """The far host of ncsystem.far_host: yields a function that runs a command there."""
    with far_host() as run:
        yield run
