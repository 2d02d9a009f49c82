#!/usr/bin/python3
"""Writes the corpus of control-flow programs in this folder: small routines that Exit, Break,
Continue, raise and catch at every depth of loops and protected blocks, call one another (recursion
and mutual recursion included) as statements, in expressions and in conditions, each case run from
a procedure of its own. tests/system/test_pascal_language.py compares every line that nc_pasrun
prints for a file with what the file prints compiled by Free Pascal.

With --named (files named_handlers_*.pas) the handlers name their exception after one of the
program's globals, E or X, which the routines also read and change by name, in conditions, in
finally parts and after every way out of a handler; each case prints both globals at its end.

    generate.py [--named] [--seed N] [--files N] [--cases N]

The cases come from a seeded generator; Free Pascal only sorts out those whose output is too long
to read (the corpus is kept, so that a run compares the same programs every time).
"""
import argparse
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "system"))
from test_pascal_language import as_free_pascal  # noqa: E402

MAX_LINES = 60  # output lines of one case
MAX_DEPTH = 3  # nesting of loops and protected blocks
MAX_CALLS = 2  # call sites in one routine
GLOBALS = ["E", "X"]  # the globals of --named, also its handlers' variables


class Routine:
    def __init__(self, index, function, guarded):
        self.index = index
        self.function = function
        self.guarded = guarded
        self.name = f"C@{'F' if function else 'P'}{index}"

    def header(self, fpc):
        typ = (lambda t: f": {t}") if fpc else (lambda t: f" {{:{t}}}")
        kind = "function" if self.function else "procedure"
        return f"{kind} {self.name}(N{typ('Integer')})" + (typ("Integer") if self.function else "") + ";"


class Case:
    """One case: its routines and the procedure that runs them, with @ for the case's number."""

    def __init__(self, rng, named=False):
        self.rng = rng
        self.named = named
        self.tags = 0
        count = rng.randint(1, 3)
        self.routines = [Routine(i, rng.random() < 0.5, rng.random() < 0.7) for i in range(count)]
        self.text = "".join(self.routine(r) for r in self.routines) + self.runner()

    def tag(self):
        self.tags += 1
        return f"c@.{self.tags}"

    def routine(self, r):
        self.cur = r
        self.calls = 0
        self.used = set()
        lines = []
        if r.function:
            lines.append(f"Result := {self.rng.randint(0, 5)};")
        if r.guarded:
            if r.function or self.rng.random() < 0.5:
                lines.append("if N <= 0 then Exit;")
            else:
                lines.append(f"if N <= 0 then begin WriteLn('{self.tag()} base'); Exit; end;")
        ctx = {"depth": 0, "exit": True, "loop": False, "handler": False, "vars": ["N"]}
        if self.named:
            ctx["vars"] = ["N"] + GLOBALS  # less the one a handler around names
        body = self.block(ctx, self.rng.randint(2, 3))
        if self.named and self.rng.random() < 0.5:  # what an Exit out of a handler leaves behind
            body = [f"try\n{self.indent(body)}\nfinally\n  {self.globals(ctx)}\nend;"]
        lines += body
        decl = "".join(f"var {v} {{:Integer}};\n" for v in sorted(self.used))
        return f"{r.header(False)}\n{decl}begin\n{self.indent(lines)}\nend;\n"

    def block(self, ctx, n):
        return [self.statement(ctx) for _ in range(n)]

    def indent(self, lines):
        return "\n".join("  " + line for text in lines for line in text.split("\n"))

    def cond(self, ctx):
        atom = self.rng.choice(ctx["vars"] + (["Result"] if self.cur.function else []))
        op = self.rng.choice(["=", "<", ">", "<>"])
        return f"{atom} {op} {self.rng.randint(0, 4)}"

    def callee(self):
        """A routine this one may call and its argument: never a larger N, and a smaller one
        (into a routine that stops at N <= 0) for calls that may come back here."""
        choices = []
        for r in self.routines:
            if r.index < self.cur.index:
                choices += [(r, "N"), (r, "N - 1")]
            elif r.guarded:
                choices += [(r, "N - 1"), (r, "N - 2")]
        return self.rng.choice(choices) if choices else (None, None)

    def call(self, ctx):
        r, arg = self.callee()
        if not r or self.calls >= MAX_CALLS:
            return self.trace(ctx)
        self.calls += 1
        if not r.function:
            return f"{r.name}({arg});"
        form = self.rng.randrange(4)
        if form == 0:
            return f"{r.name}({arg});"
        if form == 2:
            return f"if {r.name}({arg}) > {self.rng.randint(0, 4)} then WriteLn('{self.tag()}');"
        if form == 3 and self.cur.function:
            return f"Result := Result + {r.name}({arg});"
        self.used.add("V")
        if form == 1:
            return f"V := {r.name}({arg}) + {self.rng.randint(0, 3)};\nWriteLn('{self.tag()} ', V);"
        return f"V := {self.rng.randint(1, 3)} * {r.name}({arg});\nWriteLn('{self.tag()} ', V);"

    def trace(self, ctx):
        what = self.rng.choice(ctx["vars"] + (["Result"] if self.cur.function else []) + [None])
        return f"WriteLn('{self.tag()}');" if what is None else f"WriteLn('{self.tag()} ', {what});"

    def statement(self, ctx, kind=None):
        kinds = ["trace", "call", "call", "raise"]
        if ctx["exit"]:
            kinds += ["exit", "exit"]
        if ctx["loop"]:
            kinds += ["break", "continue"]
        if ctx["handler"]:
            kinds += ["reraise"]
        if self.cur.function:
            kinds += ["result"]
        if self.named:
            kinds += ["global", "global"] + ["loop of handler"] * 2 * (ctx["depth"] < MAX_DEPTH - 1)
        if ctx["depth"] < MAX_DEPTH:
            kinds += ["for", "while", "repeat", "except", "except", "finally", "finally"]
        kind = kind or self.rng.choice(kinds)
        rng = self.rng
        loop_of_handler = kind == "loop of handler"  # a loop whose body begins with a handler
        if loop_of_handler:
            kind = rng.choice(["for", "while", "repeat"])
        if kind == "trace":
            return self.trace(ctx)
        if kind == "call":
            return self.call(ctx)
        if kind == "raise":
            return f"if {self.cond(ctx)} then raise Exception.Create('{self.tag()}');"
        if kind == "reraise":
            return f"if {self.cond(ctx)} then raise;"
        if kind == "result":
            return f"Result := Result + {rng.randint(1, 9)};"
        if kind == "global":
            free = [g for g in GLOBALS if g in ctx["vars"]]
            if not free:
                return self.trace(ctx)
            g = rng.choice(free)
            return f"{g} := {g} + {rng.randint(1, 9)};"
        if kind == "exit":
            if rng.random() < 0.15:
                return "Exit;"
            if self.cur.function and rng.random() < 0.5:
                return f"if {self.cond(ctx)} then begin Result := {rng.randint(10, 99)}; Exit; end;"
            return f"if {self.cond(ctx)} then Exit;"
        if kind in ("break", "continue"):
            return f"if {self.cond(ctx)} then {kind.capitalize()};"
        # A bare raise stands only in the handler's own statements.
        inner = dict(ctx, depth=ctx["depth"] + 1, handler=False)
        d = inner["depth"]
        if kind in ("for", "while", "repeat"):
            inner["loop"] = True
            var = f"L{d}" if kind == "for" else f"W{d}"
            self.used.add(var)
            inner["vars"] = ctx["vars"] + [var]
            if loop_of_handler:
                body = [self.statement(inner, "except")] + self.block(inner, rng.randint(0, 1))
            else:
                body = self.block(inner, rng.randint(1, 2))
            last = rng.randint(0, 3)
            if kind == "for":
                first = rng.randint(0, 1)
                down = rng.random() < 0.3
                bounds = f"{last} downto {first}" if down else f"{first} to {last}"
                return self.after(ctx, f"for {var} := {bounds} do begin\n{self.indent(body)}\nend;")
            if kind == "while":
                return self.after(ctx, f"{var} := 0;\nwhile {var} < {last} do begin\n  {var} := {var} + 1;\n"
                                       f"{self.indent(body)}\nend;")
            return self.after(
                ctx, f"{var} := 0;\nrepeat\n  {var} := {var} + 1;\n{self.indent(body)}\nuntil {var} >= {last};")
        body = self.block(inner, rng.randint(1, 2))
        if kind == "except":
            handler_ctx = dict(inner, handler=True)
            name = "E"
            if self.named:
                name = rng.choice(GLOBALS)
                handler_ctx["vars"] = [v for v in inner["vars"] if v != name]
                if rng.random() < 0.8:  # the handler runs
                    body.append(self.raise_(inner, rng.random() < 0.7))
            handler = self.block(handler_ctx, rng.randint(0, 2))
            if self.named and rng.random() < 0.8:  # and is left by a jump
                handler.append(self.way_out(handler_ctx))
            if rng.random() < (0.85 if self.named else 0.7):
                handler = [f"WriteLn('{self.tag()} ', {name}.Message);"] + handler
                return self.after(ctx, f"try\n{self.indent(body)}\nexcept\n  on {name}: Exception do begin\n"
                                       f"{self.indent([self.indent(handler)])}\n  end;\nend;")
            handler = [f"WriteLn('{self.tag()}');"] + handler
            return self.after(ctx, f"try\n{self.indent(body)}\nexcept\n{self.indent(handler)}\nend;")
        # A finally part is left only at its end: no Exit, Break or Continue of the blocks around it.
        fin_ctx = dict(inner, exit=False, loop=False, handler=False)
        first = self.globals(ctx) if self.named else f"WriteLn('{self.tag()}');"
        fin = [first] + self.block(fin_ctx, rng.randint(0, 2))
        return f"try\n{self.indent(body)}\nfinally\n{self.indent(fin)}\nend;"

    def raise_(self, ctx, always):
        text = f"raise Exception.Create('{self.tag()}');"
        return text if always else f"if {self.cond(ctx)} then {text}"

    def way_out(self, ctx):
        """A jump out of the handler that ctx is: out of the loop around it, the routine, or a raise."""
        kinds = ["raise", "reraise"] + ["exit"] * 2 * ctx["exit"] + ["break", "continue"] * 2 * ctx["loop"]
        kind = self.rng.choice(kinds)
        if kind == "raise":
            return self.raise_(ctx, self.rng.random() < 0.5)
        text = {"reraise": "raise;", "exit": "Exit;", "break": "Break;", "continue": "Continue;"}[kind]
        return text if self.rng.random() < 0.5 else f"if {self.cond(ctx)} then {text}"

    def globals(self, ctx):
        """A line that prints the globals that ctx names by their names (--named)."""
        free = [g for g in GLOBALS if g in ctx["vars"]]
        return f"WriteLn('{self.tag()}'" + "".join(f", ' {g}=', {g}" for g in free) + ");"

    def after(self, ctx, text):
        """The statement text, with --named followed by a line that reads the globals by name: a
        handler inside it, left by a jump, must leave them to that name."""
        return f"{text}\n{self.globals(ctx)}" if self.named else text

    def runner(self):
        lines = ["WriteLn('case @');"]
        if self.named:
            lines.append(" ".join(f"{g} := 0;" for g in GLOBALS))
        for _ in range(self.rng.randint(1, 3)):
            r = self.rng.choice(self.routines)
            n = self.rng.choice([0, 1, 2, 2, 3, 3, 4])
            call = f"V := {r.name}({n});\n    WriteLn('= ', V);" if r.function else f"{r.name}({n});"
            lines.append(f"try\n  {call}\nexcept\n  on E: Exception do WriteLn('escaped ', E.Message);\nend;")
        if self.named:
            lines.append("WriteLn(" + ", ' ', ".join(f"'{g}=', {g}" for g in GLOBALS) + ");")
        return f"procedure C@;\nvar V {{:Integer}};\nbegin\n{self.indent(lines)}\nend;\n"

    def forwards(self):
        return "".join(f"//fpc: {r.header(True)} forward;\n" for r in self.routines)


def program(cases, first):
    """The cases numbered from first, as one program."""
    parts = ["uses SysUtils;\n"]
    if any(c.named for c in cases):
        parts.append("".join(f"var {g} {{:Integer}};\n" for g in GLOBALS))
    for k, c in enumerate(cases, first):
        parts.append((c.forwards() + c.text).replace("@", str(k)))
    parts.append("begin\n" + "".join(f"  C{k};\n" for k in range(first, first + len(cases))) + "end;\n")
    return "".join(parts)


def free_pascal_output(text, tmp):
    src = tmp / "prog.pas"
    src.write_text(as_free_pascal(text))
    c = subprocess.run(["fpc", "-v0", "-FE" + str(tmp), str(src)], capture_output=True, text=True)
    if c.returncode != 0:
        sys.exit("Free Pascal refuses a generated program:\n" + c.stdout + c.stderr)
    return subprocess.run([str(tmp / "prog")], capture_output=True, text=True, timeout=120).stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--named", action="store_true", help="handlers named like the program's globals")
    ap.add_argument("--seed", type=int, help="default: 72, with --named 5")
    ap.add_argument("--files", type=int, help="default: 5, with --named 4")
    ap.add_argument("--cases", type=int, default=50, help="cases per file")
    args = ap.parse_args()
    if not shutil.which("fpc"):
        sys.exit("fpc is not installed")
    stem = "named_handlers" if args.named else "control_flow"
    rng = random.Random(args.seed if args.seed is not None else 5 if args.named else 72)
    files = args.files or (4 if args.named else 5)
    wanted = files * args.cases
    kept = []
    with tempfile.TemporaryDirectory() as d:
        while len(kept) < wanted:
            batch = [Case(rng, args.named) for _ in range(wanted - len(kept) + 10)]
            out = free_pascal_output(program(batch, 1), pathlib.Path(d))
            runs = re.split(r"^case \d+\n", out, flags=re.M)[1:]
            assert len(runs) == len(batch), "a case ended its program"
            kept += [c for c, run in zip(batch, runs) if run.count("\n") <= MAX_LINES]
    for old in HERE.glob(f"{stem}_*.pas"):
        old.unlink()
    for f in range(files):
        cases = kept[f * args.cases:(f + 1) * args.cases]
        (HERE / f"{stem}_{f + 1:02d}.pas").write_text(program(cases, f * args.cases + 1))


if __name__ == "__main__":
    main()
