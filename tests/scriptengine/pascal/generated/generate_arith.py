#!/usr/bin/python3
"""Writes the corpus of arithmetic programs in this folder: Integers (Int64 for Free Pascal) and
Doubles on locals, parameters and globals, one of each mixed, near the 32-bit limits and past them,
in the statement shapes the machine takes as one run of instructions (`X := X op Y`,
`Z := X op Y`, `X := X op (Y op Z)`, `(X op Y) op Z`, a comparison deciding a jump, the result of
a function) and in plain ones, inside counting loops. Every case runs its statements twice: as
written, and with each variable read through a function (IdI, IdD), which no such run takes, so
the instructions run one by one. tests/system/test_pascal_language.py compares every line that
nc_pasrun prints for a file with what the file prints compiled by Free Pascal.

    generate_arith.py [--seed N] [--files N] [--cases N]

The generator follows each case's values itself (exact integers, IEEE doubles) and keeps only the
cases whose values stay where both languages give the same: integers within 62 bits, doubles finite
and below 1e15, no division by zero; Free Pascal's output must then equal its own. The corpus is
kept, so that a run compares the same programs every time.
"""
import argparse
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "system"))
from test_pascal_language import as_free_pascal  # noqa: E402

INT_LIMIT = 2 ** 62
# Literals exact in a Double: Free Pascal computes with an inexact one (0.1) in extended precision.
DOUBLE_LIMIT = 1e15
GLOBALS = {"GI1": "I", "GI2": "I", "GD1": "D", "GD2": "D"}
LOCALS = {"LI1": "I", "LI2": "I", "LD1": "D", "LD2": "D"}
PARAMS = {"PI": "I", "PD": "D"}
INT_VALUES = [0, 1, -1, 2, 3, 7, -5, 100, 46340, 46341, -46341, 65536, 2147483647, -2147483648,
              2147483646, -2147483647, 1073741824, 3000000000, -3000000000]
DOUBLE_VALUES = ["0.5", "-0.5", "1.5", "2.25", "0.125", "-3.75", "1000.5", "0.375", "2147483647.5", "-0.0"]


class Overflow(Exception):
    """A value leaves the range where both languages agree."""


def checked(v):
    if isinstance(v, int):
        if abs(v) >= INT_LIMIT:
            raise Overflow
    elif v != v or abs(v) >= DOUBLE_LIMIT or "e" in fmt(v):
        raise Overflow
    return v


def arith(op, a, b):
    if op == "/":
        if b == 0:
            raise Overflow
        return checked(float(a) / float(b))
    if op in ("div", "mod"):
        if b == 0 or isinstance(a, float) or isinstance(b, float):
            raise Overflow
        q = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
        return checked(q if op == "div" else a - b * q)
    if isinstance(a, float) or isinstance(b, float):
        a, b = float(a), float(b)
    return checked(a + b if op == "+" else a - b if op == "-" else a * b)


def literal(v):
    """An Integer as the language writes it: its literals are 32-bit, beyond them a product."""
    if abs(v) <= 2147483647:
        return str(v)
    return f"({v // 2} * 2)" if v % 2 == 0 else f"({v // 2} * 2 + 1)"


def compare(op, a, b):
    return {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b, "=": a == b, "<>": a != b}[op]


def fmt(v):
    """What WriteLn prints of an Integer, and FloatToStr of a Double (15 digits), for the values kept."""
    if isinstance(v, int):
        return str(v)
    return "%.15g" % v if v != 0 else "0"  # FloatToStr writes no sign on a zero


class Case:
    """One case: statements over typed variables, the Pascal text of both runs, and the lines it
    prints (followed here, to keep only cases both languages compute alike)."""

    def __init__(self, rng):
        self.rng = rng
        self.values = {}
        self.types = dict(GLOBALS, **LOCALS, **PARAMS)
        self.lines = []  # Pascal statements, with {x} for each variable read
        self.out = []
        self.tags = 0
        self.args = {"PI": rng.choice(INT_VALUES), "PD": rng.choice(DOUBLE_VALUES)}
        self.values["PI"] = self.args["PI"]
        self.values["PD"] = float(self.args["PD"])
        for name, typ in sorted(dict(GLOBALS, **LOCALS).items()):
            if typ == "I":
                v = rng.choice(INT_VALUES)
                self.emit(f"{name} := {literal(v)};", lambda n=name, v=v: self.values.__setitem__(n, v))
            else:
                v = rng.choice(DOUBLE_VALUES)
                self.emit(f"{name} := {v};", lambda n=name, v=float(v): self.values.__setitem__(n, v))
        for _ in range(rng.randint(4, 9)):
            self.statement()

    def emit(self, text, run):
        self.lines.append(text)
        run()

    def tag(self):
        self.tags += 1
        return f"c@.{self.tags}"

    def var(self, typ=None, writable=True):
        names = [n for n, t in self.types.items() if (typ is None or t == typ) and (not writable or n not in PARAMS)]
        return self.rng.choice(names)

    def operand(self, typ=None):
        """A variable or a literal of the type (any numeric when None): its text and a reader."""
        if self.rng.random() < 0.35:
            if typ == "I" or (typ is None and self.rng.random() < 0.5):
                v = self.rng.choice(INT_VALUES[:12])
                return str(v), (lambda v=v: v), "I", False
            v = self.rng.choice(DOUBLE_VALUES[:8])
            return v, (lambda v=float(v): v), "D", False
        name = self.var(typ, writable=False)
        return "{" + name + "}", (lambda n=name: self.values[n]), self.types[name], True

    def show(self, name):
        tag = self.tag()
        if self.types[name] == "I":
            text = f"WriteLn('{tag} ', {{{name}}});"
        else:
            text = f"WriteLn('{tag} ', FloatToStr({{{name}}}));"
        self.emit(text, lambda: self.out.append(f"{tag} {fmt(self.values[name])}"))

    def assign(self, target, expr, compute):
        def run():
            self.values[target] = compute()
        self.emit(f"{target} := {expr};", run)
        self.show(target)

    def statement(self):
        rng = self.rng
        kind = rng.choice(["inplace", "inplace", "binary", "accumulate", "accumulate", "push", "compare",
                           "loop", "loop"])
        if kind == "loop":
            count = rng.randint(1, 4)
            target = self.var()
            op = rng.choice(["+", "-", "*"] if self.types[target] == "I" else ["+", "-", "*", "+"])
            inner = rng.choice(["+", "-", "*"])
            y, ry, yt, _ = self.operand("I" if self.types[target] == "I" else None)
            z, rz, zt, _ = self.operand("I" if self.types[target] == "I" else None)
            if self.types[target] == "D" and yt == "I" and zt == "I":
                z, rz = "0.5", (lambda: 0.5)

            def run():
                for _ in range(count):
                    self.values[target] = arith(op, self.values[target], arith(inner, ry(), rz()))
            self.emit(f"for K := 1 to {count} do {target} := {{{target}}} {op} ({y} {inner} {z});", run)
            self.show(target)
        elif kind == "inplace":
            target = self.var()
            typ = self.types[target]
            y, ry, yt, _ = self.operand("I" if typ == "I" else None)
            op = rng.choice(["+", "-", "*"])
            self.assign(target, f"{{{target}}} {op} {y}", lambda: arith(op, self.values[target], ry()))
        elif kind == "binary":
            target = self.var()
            typ = self.types[target]
            x, rx, xt, xv = self.operand("I" if typ == "I" else None)
            if not xv:
                x, rx, xt = "{" + self.var(typ, False) + "}", None, typ
                name = x[1:-1]
                rx = lambda n=name: self.values[n]  # noqa: E731
            y, ry, yt, _ = self.operand("I" if typ == "I" else ("D" if xt == "I" else None))
            ops = ["+", "-", "*"] + (["div", "mod"] if typ == "I" and y.lstrip("-").isdigit() and y != "0" else [])
            ops += ["/"] if typ == "D" else []
            op = rng.choice(ops)
            self.assign(target, f"{x} {op} {y}", lambda: arith(op, rx(), ry()))
        elif kind == "accumulate":
            target = self.var()
            typ = self.types[target]
            y, ry, yt, yv = self.operand("I" if typ == "I" else None)
            if not yv:
                name = self.var(None if typ == "D" else "I", False)
                y, ry = "{" + name + "}", (lambda n=name: self.values[n])
            z, rz, zt, _ = self.operand("I" if typ == "I" else None)
            op = rng.choice(["+", "-", "*"])
            inner = rng.choice(["+", "-", "*"])
            if typ == "D" and self.types.get(y[1:-1]) == "I" and zt == "I":
                z, rz = "0.5", (lambda: 0.5)
            self.assign(target, f"{{{target}}} {op} ({y} {inner} {z})",
                        lambda: arith(op, self.values[target], arith(inner, ry(), rz())))
        elif kind == "push":
            target = self.var()
            typ = self.types[target]
            a = "{" + self.var(typ, False) + "}"
            ra = lambda n=a[1:-1]: self.values[n]  # noqa: E731
            b, rb, _, _ = self.operand("I" if typ == "I" else None)
            c, rc, _, _ = self.operand("I" if typ == "I" else None)
            op, op2 = rng.choice(["+", "-", "*"]), rng.choice(["+", "-", "*"])
            self.assign(target, f"({a} {op} {b}) {op2} {c}", lambda: arith(op2, arith(op, ra(), rb()), rc()))
        else:
            x = "{" + self.var(None, False) + "}"
            rx = lambda n=x[1:-1]: self.values[n]  # noqa: E731
            y, ry, _, _ = self.operand()
            op = rng.choice(["<", "<=", ">", ">=", "=", "<>"])
            tag = self.tag()
            self.emit(f"if {x} {op} {y} then WriteLn('{tag} yes') else WriteLn('{tag} no');",
                      lambda: self.out.append(f"{tag} {'yes' if compare(op, rx(), ry()) else 'no'}"))

    def body(self, through_id):
        """The statements, each variable read as itself or through IdI or IdD."""
        def read(name):
            if not through_id:
                return name
            return f"{'IdI' if self.types[name] == 'I' else 'IdD'}({name})"
        out = []
        for line in self.lines:
            for name in self.types:
                line = line.replace("{" + name + "}", read(name))
            out.append("  " + line)
        return "\n".join(out)

    def text(self):
        decl = "".join(f"var {n} {{:{'Int64' if t == 'I' else 'Double'}}};\n" for n, t in sorted(LOCALS.items()))
        decl += "var K {:Integer};\n"
        head = "(PI {:Int64}; PD {:Double})"
        parts = []
        for suffix, through_id in (("F", False), ("U", True)):
            parts.append(f"procedure C@{suffix}{head};\n{decl}begin\n{self.body(through_id)}\nend;\n")
        call = f"({literal(self.args['PI'])}, {self.args['PD']})"
        parts.append(f"procedure C@;\nbegin\n  WriteLn('case @');\n  C@F{call};\n  WriteLn('one by one');\n"
                     f"  C@U{call};\nend;\n")
        return "".join(parts)

    def expected(self):
        return "\n".join(self.out) + "\n"


# Free Pascal types a constant like 0.5 as Single unless told otherwise; the language's are Doubles.
HEAD = ("{$MINFPCONSTPREC 64}\nuses SysUtils;\n" + "".join(f"var {n} {{:{'Int64' if t == 'I' else 'Double'}}};\n"
                                     for n, t in sorted(GLOBALS.items())) +
        "function IdI(V {:Int64}) {:Int64};\nbegin\n  Result := V;\nend;\n"
        "function IdD(V {:Double}) {:Double};\nbegin\n  Result := V;\nend;\n")


def program(cases, first):
    parts = [HEAD]
    for k, c in enumerate(cases, first):
        parts.append(c.text().replace("@", str(k)))
    parts.append("begin\n" + "".join(f"  C{k};\n" for k in range(first, first + len(cases))) + "end;\n")
    return "".join(parts)


def expected_output(cases, first):
    return "".join(f"case {k}\n" + c.expected().replace("@", str(k)) + "one by one\n" +
                   c.expected().replace("@", str(k)) for k, c in enumerate(cases, first))


def free_pascal_output(text, tmp):
    src = tmp / "prog.pas"
    src.write_text(as_free_pascal(text))
    c = subprocess.run(["fpc", "-v0", "-FE" + str(tmp), str(src)], capture_output=True, text=True)
    if c.returncode != 0:
        sys.exit("Free Pascal refuses a generated program:\n" + c.stdout + c.stderr)
    return subprocess.run([str(tmp / "prog")], capture_output=True, text=True, timeout=120).stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seed", type=int, default=78)
    ap.add_argument("--files", type=int, default=3)
    ap.add_argument("--cases", type=int, default=50, help="cases per file")
    args = ap.parse_args()
    if not shutil.which("fpc"):
        sys.exit("fpc is not installed")
    rng = random.Random(args.seed)
    kept = []
    while len(kept) < args.files * args.cases:
        try:
            kept.append(Case(rng))
        except Overflow:
            pass
    with tempfile.TemporaryDirectory() as d:
        for f in range(args.files):
            cases = kept[f * args.cases:(f + 1) * args.cases]
            first = f * args.cases + 1
            text = program(cases, first)
            theirs = free_pascal_output(text, pathlib.Path(d))
            if theirs != expected_output(cases, first):
                sys.exit(f"Free Pascal and the generator part on file {f + 1}")
            (HERE / f"arith_{f + 1:02d}.pas").write_text(text)


if __name__ == "__main__":
    main()
