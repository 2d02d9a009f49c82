"""VB-like scripts run by nc_vbrun.

Every program in tests/scriptengine/vb is one construct of the language and ends in a comment block
("' expected:") holding what the runner must print, errors included, written from the language's own
rules (no VB interpreter runs on Debian to compare with). A first line "' nc_vbrun: ..." gives the
runner's options. Each runs twice, the second time with the machine's runs of instructions taken one
by one. The built-ins' arithmetic on numbers and dates is checked against Python's own.
"""
import calendar
import datetime
import os
import pathlib
import re
import shlex
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("NC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
PROGRAMS = sorted((SOURCE / "tests/scriptengine/vb").glob("*.vb"))
RUNNER = pathlib.Path(os.environ.get("NC_TEST_PROGRAM_DIR", SOURCE / "build/ci/tests")) / "nc_vbrun"
OPTIONS = re.compile(r"^' nc_vbrun: (.*)$", re.M)


def expected_output(text):
    head, sep, block = text.partition("\n' expected:\n")
    assert sep, "the program ends without an expected-output block"
    lines = []
    for line in block.splitlines():
        assert line.startswith("'"), line
        lines.append(line[2:] if line.startswith("' ") else line[1:])
    return "".join(line + "\n" for line in lines)


def run(path, options=()):
    r = subprocess.run([str(RUNNER), *options, str(path)], capture_output=True, text=True, timeout=60)
    assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
    return r


@pytest.mark.parametrize("path", PROGRAMS, ids=[p.stem for p in PROGRAMS])
def test_program(path):
    text = path.read_text()
    m = OPTIONS.search(text)
    options = shlex.split(m.group(1)) if m else []
    for road in ([], ["--one-by-one"]):
        r = run(path, options + road)
        assert r.stdout == expected_output(text), road
        assert r.returncode == (1 if "\n' Line: " in text else 0)


def test_harness_reads_the_expected_block():
    assert expected_output("x\n' expected:\n' a b\n'\n' c\n") == "a b\n\nc\n"


def values(tmp_path, expressions, options=()):
    """Each expression's value as the runner prints it."""
    script = tmp_path / "values.vb"
    script.write_text("".join(f"Console.WriteLn {e}\n" for e in expressions))
    r = run(script, options)
    assert r.returncode == 0, r.stdout
    return r.stdout.splitlines()


def test_round_ties_to_even_against_python(tmp_path):
    # Both round half to even; with digits the value is scaled by a power of ten first.
    cases = [(2.5, None), (3.5, None), (-2.5, None), (0.5, None), (1e15 + 0.5, None), (1.2345, 2), (0.125, 2),
             (4.35, 1), (1.005, 2), (2.675, 2), (-1.25, 1), (123.456, 0), (0.0001234, 6), (9.995, 2)]
    got = values(tmp_path, [f"Round({x!r})" if n is None else f"Round({x!r}, {n})" for x, n in cases])
    for (x, n), text in zip(cases, got):
        want = round(x) if n is None else round(x * 10 ** n) / 10 ** n
        assert float(text) == float("%.15g" % want), (x, n, text)


def add_months(d, months):
    total = d.year * 12 + d.month - 1 + months
    year, month = divmod(total, 12)
    return d.replace(year=year, month=month + 1, day=min(d.day, calendar.monthrange(year, month + 1)[1]))


def test_date_arithmetic_against_python(tmp_path):
    parts = 'Year({0}) & "-" & Month({0}) & "-" & Day({0}) & " " & Hour({0}) & ":" & Minute({0}) & ":" & Second({0})'
    base = datetime.datetime(2024, 1, 31, 10, 20, 30)
    vb_base = "#2024-01-31 10:20:30#"
    adds = [("d", 1), ("d", -45), ("w", 3), ("y", 366), ("ww", 2), ("h", 30), ("n", -90), ("s", 3600),
            ("m", 1), ("m", 13), ("m", -11), ("q", 1), ("yyyy", -24), ("M", 2)]
    serials = [(2024, 1, 0), (24, 14, 1), (2023, 12, 32), (99, 1, 1), (5, -1, 31), (2024, 3, -1), (0, 1, 1)]
    expressions = [parts.format(f'DateAdd("{i}", {n}, {vb_base})') for i, n in adds]
    expressions += [parts.format(f"DateSerial({y}, {m}, {d})") for y, m, d in serials]
    got = values(tmp_path, expressions)

    def text(d):
        return f"{d.year}-{d.month}-{d.day} {d.hour}:{d.minute}:{d.second}"

    unit = {"d": 1, "w": 1, "y": 1, "ww": 7}
    seconds = {"h": 3600, "n": 60, "s": 1}
    months = {"m": 1, "q": 3, "yyyy": 12}
    want = []
    for interval, n in adds:
        i = interval.lower()
        if i in unit:
            want.append(base + datetime.timedelta(days=n * unit[i]))
        elif i in seconds:
            want.append(base + datetime.timedelta(seconds=n * seconds[i]))
        else:
            want.append(add_months(base, n * months[i]))
    for y, m, d in serials:
        y = 2000 + y if y < 30 else 1900 + y if y < 100 else y
        first = add_months(datetime.datetime(y, 1, 1), m - 1)
        want.append(first + datetime.timedelta(days=d - 1))
    assert got == [text(d) for d in want]


def test_weekday_with_each_first_day_against_python(tmp_path):
    days = [datetime.date(2024, 5, 17) + datetime.timedelta(days=k) for k in range(7)]
    expressions = [f"Weekday(#{d.isoformat()}#, {first}) & WeekdayName({1 + k}, True, {first})"
                   for k, d in enumerate(days) for first in range(1, 8)]
    got = values(tmp_path, expressions)
    names = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
    want = []
    for k, d in enumerate(days):
        sunday_first = d.isoweekday() % 7 + 1
        for first in range(1, 8):
            want.append(f"{(sunday_first - first) % 7 + 1}{names[(k + first - 1) % 7]}")
    assert got == want


def test_hex_and_oct_against_python(tmp_path):
    numbers = [0, 1, 255, 65535, 65536, -1, -256, 2147483647, -2147483648, 10.5, 11.5]
    # The most negative Integer has no literal of its own: its digits alone are beyond the range.
    texts = ["(-2147483647 - 1)" if n == -2147483648 else repr(n) for n in numbers]
    got = values(tmp_path, [f'Hex({t}) & " " & Oct({t})' for t in texts])
    for n, text in zip(numbers, got):
        v = round(n) & 0xFFFFFFFF  # Python's round halves to even, as the integer conversion does
        assert text == f"{v:X} {v:o}", n


def test_clock_option_sets_now_date_and_time(tmp_path):
    got = values(tmp_path, ["Year(Now) & Month(Now) & Day(Now)", "Hour(Time) * 60 + Minute(Time)", "Date = Int(Now)"],
                 ["--now", "2031-02-03T04:05:06"])
    assert got == ["203123", "245", "True"]
