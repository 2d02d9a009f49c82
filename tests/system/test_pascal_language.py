"""Pascal-like scripts run by nc_pasrun beside the Free Pascal compiler.

Every program in tests/scriptengine/pascal is one construct; those in its folder generated are
control-flow programs and arithmetic programs from seeded generators (generate.py and
generate_arith.py there). Programs of the subset both
languages share are compiled by fpc and run; both printed outputs must be equal line by line. Every
program's output must also stay the same when the machine takes its runs of instructions one by one.
Programs of the language's own rules carry their expected output in a closing "(* expected:"
comment.
"""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("NC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
PROGRAMS = sorted((SOURCE / "tests/scriptengine/pascal").glob("*.pas")) + sorted(
    (SOURCE / "tests/scriptengine/pascal/generated").glob("*.pas"))
RUNNER = pathlib.Path(os.environ.get("NC_TEST_PROGRAM_DIR", SOURCE / "build/ci/tests")) / "nc_pasrun"
EXPECTED = re.compile(r"\(\* expected:\n(.*?)\*\)\s*$", re.S)


def run_ours(path):
    """What the runner prints, which must not change when the machine takes its runs of
    instructions one by one."""
    outputs = []
    for options in ([], ["--one-by-one"]):
        r = subprocess.run([str(RUNNER), *options, str(path)], capture_output=True, text=True, timeout=60)
        assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
        outputs.append(r.stdout)
    difference = first_difference(*outputs, names=("runs", "one by one"))
    assert difference is None, difference
    return outputs[0]


def as_free_pascal(text):
    """The same program as Free Pascal reads it: types uncommented, what only Free Pascal needs (a
    forward declaration, on a line of its own after "//fpc: ") uncommented, the program's end a
    period."""
    text = re.sub(r"\{:([^}]*)\}", r":\1", text)
    text = re.sub(r"^//fpc: ", "", text, flags=re.M)
    head, _, tail = text.rpartition("end;")
    return "{$mode objfpc}{$H+}\n" + head + "end." + tail


def run_fpc(text, tmp_path):
    src = tmp_path / "prog.pas"
    src.write_text(as_free_pascal(text))
    c = subprocess.run(["fpc", "-v0", "-FE" + str(tmp_path), str(src)], capture_output=True, text=True, timeout=120)
    assert c.returncode == 0, c.stdout + c.stderr
    r = subprocess.run([str(tmp_path / "prog")], capture_output=True, text=True, timeout=60)
    return r.stdout


def first_difference(ours, theirs, names=("ours", "fpc")):
    """Where two outputs part: the line number, the lines before it (from the last "case" line of
    a generated program on) and both lines; None when they are equal."""
    a, b = ours.splitlines(), theirs.splitlines()
    for n, (x, y) in enumerate(zip(a + [None] * len(b), b + [None] * len(a)), 1):
        if x != y:
            start = max([0] + [k for k in range(n - 1) if b[k].startswith("case ")])
            return f"line {n}, after {b[max(start, n - 6):n - 1]}: {names[0]} {x!r}, {names[1]} {y!r}"
    return None


@pytest.mark.parametrize("path", PROGRAMS, ids=[p.stem for p in PROGRAMS])
def test_program(path, tmp_path):
    text = path.read_text()
    m = EXPECTED.search(text)
    if m:
        assert run_ours(path) == m.group(1)
        return
    if not shutil.which("fpc"):
        pytest.skip("fpc is not installed")
    difference = first_difference(run_ours(path), run_fpc(text, tmp_path))
    assert difference is None, difference


def test_harness_reads_free_pascal_form():
    text = "var A {:array[1..2] of Integer};\nbegin\n  A[1] := 1;\nend;\n"
    assert as_free_pascal(text) == "{$mode objfpc}{$H+}\nvar A :array[1..2] of Integer;\nbegin\n  A[1] := 1;\nend.\n"
    text = "//fpc: procedure P(N: Integer); forward;\nprocedure P(N {:Integer});\nbegin\nend;\nbegin\nend;\n"
    assert as_free_pascal(text) == ("{$mode objfpc}{$H+}\nprocedure P(N: Integer); forward;\n"
                                     "procedure P(N :Integer);\nbegin\nend;\nbegin\nend.\n")


def test_harness_shows_where_outputs_part():
    assert first_difference("a\nb\n", "a\nb\n") is None
    assert first_difference("case 1\nx\ncase 2\ny\nz\n", "case 1\nx\ncase 2\ny\nw\n") == \
        "line 5, after ['case 2', 'y']: ours 'z', fpc 'w'"
    assert first_difference("a\n", "a\nb\n") == "line 2, after ['a']: ours None, fpc 'b'"
