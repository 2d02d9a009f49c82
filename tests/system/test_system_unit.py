"""The System unit's routines against Free Pascal's own.

One table of cases becomes two programs: a Pascal-like script that calls the unit through nc_sysrun,
and the same calls in Free Pascal's syntax, compiled by fpc. Both print one line per case; every line
must be equal. Reals are compared through Str with a fixed number of decimals (or Str's own forms,
which are themselves under test), because the two languages print reals differently.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("NC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
RUNNER = pathlib.Path(os.environ.get("NC_TEST_PROGRAM_DIR", SOURCE / "build/ci/tests")) / "nc_sysrun"

REALS = ["0.5", "-2.5", "2.5", "3.5", "-3.5", "0.001", "123.456", "-0.7", "1e10", "2.675", "1.005", "0.0"]
POSITIVE = ["0.5", "2.5", "0.001", "123.456", "1e10", "2"]

# (what, Free Pascal statement, our statement); D is a Double, S a string, I an Int64 in both.
CASES = []


def real(name, arg, fpc_call, our_call, decimals=9):
    CASES.append((f"{name}({arg})", f"D := {fpc_call}; Str(D:0:{decimals}, S); WriteLn(S);",
                  f"D := {our_call}; System.Str(D, 0, {decimals}, S); WriteLn(S);"))


def plain(what, fpc_expr, our_expr):
    CASES.append((what, f"WriteLn({fpc_expr});", f"WriteLn({our_expr});"))


for x in REALS:
    for f in ("Frac", "Int", "Abs", "ArcTan", "Cos", "Sin"):
        real(f, x, f"{f}(X)", f"System.{f}(X)")
    real("Sqr", x, "Sqr(X)", "System.Sqr(X)", 6)
    plain(f"Trunc({x})", f"Trunc({x})", f"System.Trunc({x})")
    plain(f"Round({x})", f"Round({x})", f"System.Round({x})")
    if abs(float(x)) < 700:
        real("Exp", x, "Exp(X / 10)", "System.Exp(X / 10)")
for x in POSITIVE:
    real("Sqrt", x, "Sqrt(X)", "System.Sqrt(X)", 12)
    real("Ln", x, "Ln(X)", "System.Ln(X)", 12)
real("Pi", "", "Pi", "System.Pi", 15)
for n in ("0", "3", "-3", "2147483647", "-7"):
    plain(f"Odd({n})", f"Odd({n})", f"System.Odd({n})")
    plain(f"Sqr({n} div 30000)", f"Sqr({n} div 30000)", f"System.Sqr({n} div 30000)")
    plain(f"Abs({n})", f"Abs({n})", f"System.Abs({n})")
for c in ("65", "97", "48", "126"):
    plain(f"Chr({c})", f"Chr({c})", f"System.Chr({c})")
STRINGS = ["'hello'", "''", "'ab'", "'abcabc'"]
for s in STRINGS:
    plain(f"Length({s})", f"Length({s})", f"System.Length({s})")
    for sub in ("'b'", "'bc'", "'x'", "''"):
        plain(f"Pos({sub}, {s})", f"Pos({sub}, {s})", f"System.Pos({sub}, {s})")
    for i, n in (("1", "2"), ("0", "2"), ("2", "100"), ("6", "1"), ("2", "-1"), ("-5", "3")):
        plain(f"Copy({s}, {i}, {n})", f"'[', Copy({s}, {i}, {n}), ']'", f"'[', System.Copy({s}, {i}, {n}), ']'")
        CASES.append((f"Delete({s}, {i}, {n})", f"S := {s}; Delete(S, {i}, {n}); WriteLn('[', S, ']');",
                      f"S := {s}; System.Delete(S, {i}, {n}); WriteLn('[', S, ']');"))
    for i in ("0", "1", "3", "99"):
        CASES.append((f"Insert('XY', {s}, {i})", f"S := {s}; Insert('XY', S, {i}); WriteLn(S);",
                      f"S := {s}; System.Insert('XY', S, {i}); WriteLn(S);"))
plain("Concat", "Concat('a', 'bc', '', 'd')", "System.Concat('a', 'bc', '', 'd')")
plain("Concat one", "Concat('x')", "System.Concat('x')")

# Str in its three forms.
STR_VALUES = REALS + ["-1234.5678e10", "1.5e300", "1e-5", "9.9999", "0.125", "0.375", "-0.0001", "1e20",
                      "0.1", "123456789.123", "4.435", "8.345", "5e-324", "1.7976931348623157e308"]
for x in STR_VALUES:
    CASES.append((f"Str({x})", f"D := {x}; Str(D, S); WriteLn('[', S, ']');",
                  f"D := {x}; System.Str(D, S); WriteLn('[', S, ']');"))
    for w in ("0", "9", "12", "30", "-5"):
        CASES.append((f"Str({x}:{w})", f"D := {x}; Str(D:{w}, S); WriteLn('[', S, ']');",
                      f"D := {x}; System.Str(D, {w}, S); WriteLn('[', S, ']');"))
    if abs(float(x)) < 1e25:
        for w, d in (("0", "0"), ("8", "2"), ("0", "3"), ("12", "5"), ("0", "17"), ("-3", "1"), ("10", "-1")):
            CASES.append((f"Str({x}:{w}:{d})", f"D := {x}; Str(D:{w}:{d}, S); WriteLn('[', S, ']');",
                          f"D := {x}; System.Str(D, {w}, {d}, S); WriteLn('[', S, ']');"))
for n in ("0", "42", "-42", "2147483647"):
    for w in ("", ":1", ":8"):
        CASES.append((f"Str({n}{w})", f"I := {n}; Str(I{w}, S); WriteLn('[', S, ']');",
                      f"I := {n}; System.Str(I, {w[1:] + ', ' if w else ''}S); WriteLn('[', S, ']');"))


def programs():
    fpc = ["{$mode objfpc}{$H+}", "var D, X: Double; S: string; I: Int64;", "begin"]
    ours = ["var D, X, S, I;", "begin"]
    for what, fpc_stmt, our_stmt in CASES:
        arg = what[what.find("(") + 1:what.rfind(")")] if "(X)" in fpc_stmt else None
        if arg is not None:
            fpc.append(f"  X := {arg};")
            ours.append(f"  X := {arg};")
        label = what.replace("'", "''")
        fpc.append(f"  Write('{label}: '); {fpc_stmt}")
        ours.append(f"  Write('{label}: '); {our_stmt}")
    fpc.append("end.")
    ours.append("end;")
    return "\n".join(fpc) + "\n", "\n".join(ours) + "\n"


def test_routines_agree_with_free_pascal(tmp_path):
    if not shutil.which("fpc"):
        pytest.skip("fpc is not installed")
    fpc_text, our_text = programs()
    (tmp_path / "prog.pas").write_text(fpc_text)
    (tmp_path / "ours.pas").write_text(our_text)
    c = subprocess.run(["fpc", "-v0", "-FE" + str(tmp_path), str(tmp_path / "prog.pas")], capture_output=True,
                       text=True, timeout=120)
    assert c.returncode == 0, c.stdout + c.stderr
    expected = subprocess.run([str(tmp_path / "prog")], capture_output=True, text=True, timeout=60).stdout
    r = subprocess.run([str(RUNNER), str(tmp_path / "ours.pas")], capture_output=True, text=True, timeout=120)
    assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
    assert r.returncode == 0, r.stdout[-2000:]
    got = r.stdout.splitlines()
    want = expected.splitlines()
    assert len(want) == len(CASES)
    differences = [f"{w!r} != ours {g!r}" for w, g in zip(want, got) if w != g]
    assert not differences and len(got) == len(want), "\n".join(differences[:40])


def test_folder_routines_under_a_temporary_folder(tmp_path):
    script = tmp_path / "dirs.pas"
    script.write_text("var S;\nbegin\n  MkDir('made');\n  ChDir('made');\n  MkDir('inner');\n  GetDir(0, S);\n"
                      "  WriteLn(S);\n  ChDir('..');\n  RmDir('made');\nend;\n")
    r = subprocess.run([str(RUNNER), "--dir", str(tmp_path), str(script)], capture_output=True, text=True, timeout=60)
    assert r.stdout.splitlines() == [str(tmp_path / "made"), "Line: 9, Char: 15: I/O error 145"]
    assert (tmp_path / "made" / "inner").is_dir()
