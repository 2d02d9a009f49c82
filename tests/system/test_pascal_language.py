"""Pascal-like scripts run by nc_pasrun beside the Free Pascal compiler.

Every program in tests/scriptengine/pascal is one construct. Programs of the subset both languages
share are compiled by fpc and run; both printed outputs must be equal. Programs of the language's
own rules carry their expected output in a closing "(* expected:" comment.
"""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("NC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
PROGRAMS = sorted((SOURCE / "tests/scriptengine/pascal").glob("*.pas"))
RUNNER = pathlib.Path(os.environ.get("NC_TEST_PROGRAM_DIR", SOURCE / "build/ci/tests")) / "nc_pasrun"
EXPECTED = re.compile(r"\(\* expected:\n(.*?)\*\)\s*$", re.S)


def run_ours(path):
    r = subprocess.run([str(RUNNER), str(path)], capture_output=True, text=True, timeout=60)
    assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
    return r.stdout


def as_free_pascal(text):
    """The same program as Free Pascal reads it: types uncommented, the program's end a period."""
    text = re.sub(r"\{:([^}]*)\}", r":\1", text)
    head, _, tail = text.rpartition("end;")
    return "{$mode objfpc}{$H+}\n" + head + "end." + tail


def run_fpc(text, tmp_path):
    src = tmp_path / "prog.pas"
    src.write_text(as_free_pascal(text))
    c = subprocess.run(["fpc", "-v0", "-FE" + str(tmp_path), str(src)], capture_output=True, text=True, timeout=120)
    assert c.returncode == 0, c.stdout + c.stderr
    r = subprocess.run([str(tmp_path / "prog")], capture_output=True, text=True, timeout=60)
    return r.stdout


@pytest.mark.parametrize("path", PROGRAMS, ids=[p.stem for p in PROGRAMS])
def test_program(path, tmp_path):
    text = path.read_text()
    m = EXPECTED.search(text)
    if m:
        assert run_ours(path) == m.group(1)
        return
    if not shutil.which("fpc"):
        pytest.skip("fpc is not installed")
    assert run_ours(path) == run_fpc(text, tmp_path)


def test_harness_reads_free_pascal_form():
    text = "var A {:array[1..2] of Integer};\nbegin\n  A[1] := 1;\nend;\n"
    assert as_free_pascal(text) == "{$mode objfpc}{$H+}\nvar A :array[1..2] of Integer;\nbegin\n  A[1] := 1;\nend.\n"
