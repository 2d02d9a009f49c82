"""What the benchmarks in the maker IP rig share: the rig of tests/system/test_nidoraip.py with the
programs' output thrown away (nobody reads it; a pipe would fill and stop them), the control-hook
driver tests/nc_controlhook to ask, and percentiles."""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, helper_program  # noqa: E402
from test_nidoraip import open_rig  # noqa: E402


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


@contextlib.contextmanager
def bench_rig(devices, prepare=None, **rig_options):
    """Yields (rig, ask, tmp): the rig in a temporary folder (prepare(tmp) runs first and may add
    rig options), and ask(**command), which sends one command to nc_controlhook and returns its
    answer. Everything started is stopped at the end."""
    started = []
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        # The programs and tools started here call the database server of this data folder, on its socket.
        os.environ["NC_DATA_DIR"] = str(tmp / "Data")

        def start(name, *args, data_dir=None, env=None):
            p = Program(name, data_dir or (tmp / "Data"), args, env, output=subprocess.DEVNULL)
            started.append(p)
            return p

        if prepare:
            rig_options.update(prepare(tmp) or {})
        driver = subprocess.Popen([helper_program("nc_controlhook")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)

        def ask(**command):
            driver.stdin.write(json.dumps(command) + "\n")
            driver.stdin.flush()
            return json.loads(driver.stdout.readline())

        try:
            run = open_rig(start, tmp, devices, check_seconds=60, **rig_options)
            yield next(run), ask, tmp
            with contextlib.suppress(StopIteration):
                next(run)
        finally:
            driver.stdin.close()
            driver.wait(timeout=30)
            for p in started:
                p.kill()
