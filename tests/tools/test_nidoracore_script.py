"""scripts/nidoracore run on a copy of the repository whose build steps are fakes: what the command
reports after the benchmarks ran."""
import os
import shutil
import subprocess

import pytest

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def executable(path, body):
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)


@pytest.fixture
def tree(tmp_path):
    (tmp_path / "scripts").mkdir()
    shutil.copy2(os.path.join(SOURCE, "scripts/nidoracore"), tmp_path / "scripts/nidoracore")
    (tmp_path / "scripts/packages.txt").write_text("")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    executable(bin_dir / "cmake", "exit 0\n")  # configure and build: already done
    bench = tmp_path / "build/bench/bench"
    bench.mkdir(parents=True)
    (bench / "CMakeFiles").mkdir()  # what a build folder holds besides the programs
    (bench / "cmake_install.cmake").write_text("")
    return tmp_path


def run_bench(tree):
    env = dict(os.environ, PATH=f"{tree / 'bin'}:{os.environ['PATH']}")
    return subprocess.run([str(tree / "scripts/nidoracore"), "bench"], env=env, capture_output=True, text=True,
                          timeout=60)


@pytest.mark.parametrize("programs, code", [
    ({"bench_a": "exit 0", "bench_b": "exit 0"}, 0),
    ({"bench_a": "exit 3", "bench_b": "exit 0"}, 1),
])
def test_bench_exits_with_the_outcome_of_the_benchmarks(tree, programs, code):
    ran = tree / "ran"
    for name, body in programs.items():
        executable(tree / "build/bench/bench" / name, f"echo {name} >> {ran}\n{body}\n")
    r = run_bench(tree)
    assert r.returncode == code, r.stderr
    assert ran.read_text().split() == sorted(programs)
