#!/usr/bin/python3
"""Runs the libFuzzer targets of tests/fuzz for a while, several at a time.

  fuzz.py budget [--seconds N] [--jobs N] [--seed S] [TARGET...]
      What the test command runs after the replay of the corpora: every target for N seconds (20)
      from its kept corpus, one seed for all (printed; NC_FUZZ_SEED or --seed repeats it). What it
      finds stays in a scratch folder; a finding fails the run and is named with its input.

  fuzz.py grow [SECONDS] [TARGET...] [--jobs N]
      The fuzz command: every target (or those named) for SECONDS (600), then what it found is merged
      into its kept corpus, minimised. Crash inputs go to tests/fuzz/crashes/<name>/; one that no
      longer crashes its target is moved into the target's corpus before the target runs again.

Targets are named with or without their fuzz_ prefix. A kept corpus holds inputs named by hand (seeds,
former crash inputs), which always stay, and inputs named by the hash of their bytes, as libFuzzer
names what it finds, which the merge replaces by a minimal set covering as much.
"""
import argparse
import base64
import concurrent.futures
import os
import re
import secrets
import shutil
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HASHED = re.compile(r"[0-9a-f]{40}")
# What libFuzzer keeps of a failed run (a slow input, "slow-unit-", is no failure).
FINDING = re.compile(r"^(crash|leak|oom|timeout)-")
# Beyond its time a target has this long to end on its own (it checks the time between inputs only).
GRACE = 120
COMMON = ["-timeout=20", "-rss_limit_mb=2048"]


class Layout:
    def __init__(self, build, source):
        self.programs = os.path.join(build, "fuzz")
        self.work = os.path.join(build, "fuzzing")
        self.corpora = os.path.join(source, "tests/fuzz/corpus")
        self.crashes = os.path.join(source, "tests/fuzz/crashes")

    def program(self, name):
        return os.path.join(self.programs, "fuzz_" + name)

    def targets(self, wanted):
        have = sorted(f[len("fuzz_"):] for f in os.listdir(self.programs)
                      if f.startswith("fuzz_") and os.access(os.path.join(self.programs, f), os.X_OK))
        if not wanted:
            return have
        names = [w[len("fuzz_"):] if w.startswith("fuzz_") else w for w in wanted]
        unknown = [n for n in names if n not in have]
        if unknown:
            sys.exit(f"fuzz: no such target: {', '.join(unknown)} (have: {', '.join(have)})")
        return names


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run(command, log, seconds):
    """The target's exit code, or None when it had to be stopped."""
    with open(log, "wb") as out:
        p = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            return p.wait(timeout=seconds + GRACE)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            return None


def stats(log):
    """Runs and coverage (at the start and at the end) as the target's log reports them."""
    text = open(log, "rb").read().decode("utf-8", "replace")
    runs = re.findall(r"stat::number_of_executed_units: (\d+)", text)
    covered = re.findall(r"^#\d+\s+\w+\s+cov: (\d+)", text, re.M)
    inited = re.search(r"^#\d+\s+INITED\s+cov: (\d+)", text, re.M)
    return {
        "runs": int(runs[-1]) if runs else 0,
        "start": int(inited.group(1)) if inited else 0,
        "end": int(covered[-1]) if covered else 0,
    }


def findings(folder, before):
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if FINDING.match(f) and f not in before)


def report(name, log, code, inputs, replay):
    """A finding, as the log of a run shows it: the report's end, the input and how to run it again."""
    lines = open(log, "rb").read().decode("utf-8", "replace").splitlines()
    out = [f"==== fuzz_{name}: FINDING (" + ("stopped after its time" if code is None else f"exit code {code}") + ")"]
    out += ["    " + line for line in lines[-60:]]
    for path in inputs:
        data = open(path, "rb").read()
        out.append(f"    input: {path} ({len(data)} bytes)")
        if len(data) <= 4096:
            out.append(f"    base64: {base64.b64encode(data).decode()}")
        out.append(f"    run it again: {replay} {path}")
    if not inputs:
        out.append(f"    no input was kept; the whole log: {log}")
    return "\n".join(out)


def fuzz_target(layout, name, seconds, seed, into, log):
    """Fuzzes one target from its kept corpus (only read); new inputs go to `into`. The exit code (None:
    stopped), the log's figures, and the crash inputs it wrote."""
    crashes = os.path.join(layout.crashes, name)
    os.makedirs(crashes, exist_ok=True)
    before = set(os.listdir(crashes))
    command = [layout.program(name), f"-seed={seed}", f"-max_total_time={seconds}", "-print_final_stats=1",
               f"-artifact_prefix={crashes}/", *COMMON, into, os.path.join(layout.corpora, name)]
    code = run(command, log, seconds)
    return code, stats(log), findings(crashes, before)


def each(names, jobs, one, failure):
    """one(name) for every target, `jobs` at a time, each report printed as it comes; 1 if one failed."""
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for done in concurrent.futures.as_completed([pool.submit(one, name) for name in names]):
            ok, text = done.result()
            print(text, flush=True)
            failed += not ok
    if failed:
        print(f"fuzz: {failed} of {len(names)} targets found something; {failure}", flush=True)
    return 1 if failed else 0


def budget(layout, names, seconds, jobs, seed):
    work = fresh(os.path.join(layout.work, "budget"))
    print(f"Fuzzing {len(names)} targets for {seconds} s each, {jobs} at a time, with -seed={seed} "
          f"(NC_FUZZ_SEED={seed} runs the same again)", flush=True)

    def one(name):
        log = os.path.join(work, name + ".log")
        code, s, inputs = fuzz_target(layout, name, seconds, seed, fresh(os.path.join(work, name)), log)
        if code == 0:
            return True, f"fuzz_{name}: {s['runs']} runs, coverage {s['start']} -> {s['end']}, no finding"
        return False, report(name, log, code, inputs, layout.program(name))

    return each(names, jobs, one, f"-seed={seed}; their inputs are in {layout.crashes}/<name>/")


def files(folder):
    return {f: os.path.join(folder, f) for f in os.listdir(folder)} if os.path.isdir(folder) else {}


def replay_crashes(layout, name, work):
    """Crash inputs kept for the target: those it now passes go into its corpus; those still failing."""
    still = []
    moved = []
    for f, path in sorted(files(os.path.join(layout.crashes, name)).items()):
        if not FINDING.match(f):
            continue
        code = run([layout.program(name), *COMMON, path], os.path.join(work, "replay.log"), 60)
        if code == 0:
            shutil.move(path, os.path.join(layout.corpora, name, f))
            moved.append(f)
        else:
            still.append(path)
    return moved, still


def merge(layout, name, work, found):
    """The kept corpus again: its named inputs, and a minimal set of hashed ones (old and new) that
    covers the edges all of them cover."""
    corpus = os.path.join(layout.corpora, name)
    kept = files(corpus)
    merged = fresh(os.path.join(work, "merged"))
    old = fresh(os.path.join(work, "old"))
    for f, path in kept.items():
        shutil.copy2(path, os.path.join(old if HASHED.fullmatch(f) else merged, f))
    named = set(os.listdir(merged))
    # Minimal by edges alone (not by how often each runs), which keeps a few times fewer inputs.
    code = run([layout.program(name), "-merge=1", "-use_counters=0", *COMMON, merged, old, found],
               os.path.join(work, "merge.log"), 600)
    if code != 0:
        return None
    result = {f: p for f, p in files(merged).items() if f not in named}
    for f, path in kept.items():
        if HASHED.fullmatch(f) and f not in result:
            os.remove(path)
    for f, path in result.items():
        if f not in kept:
            shutil.copy2(path, os.path.join(corpus, f))
    return len(kept), len(named) + len(result)


def grow(layout, names, seconds, jobs):
    seed = secrets.randbelow(2**31 - 1) + 1
    print(f"Fuzzing {len(names)} targets for {seconds} s each, {jobs} at a time, with -seed={seed}; what they "
          f"find is merged into {layout.corpora}/<name>/", flush=True)

    def one(name):
        work = fresh(os.path.join(layout.work, "grow", name))
        lines = []
        moved, still = replay_crashes(layout, name, work)
        for f in moved:
            lines.append(f"fuzz_{name}: {f} no longer crashes it and is kept in its corpus")
        if still:
            return False, "\n".join(lines + [f"fuzz_{name}: still crashes on {p}; not fuzzed" for p in still])
        found = fresh(os.path.join(work, "found"))
        log = os.path.join(work, "fuzz.log")
        code, s, inputs = fuzz_target(layout, name, seconds, seed, found, log)
        ok = code == 0
        if not ok:
            lines.append(report(name, log, code, inputs, layout.program(name)))
        counts = merge(layout, name, work, found)
        if counts is None:
            ok = False
            lines.append(f"fuzz_{name}: the merge failed, see {os.path.join(work, 'merge.log')}")
        else:
            lines.append(f"fuzz_{name}: {s['runs']} runs, coverage {s['start']} -> {s['end']}, "
                         f"corpus {counts[0]} -> {counts[1]} inputs")
        return ok, "\n".join(lines)

    return each(names, jobs, one, f"crash inputs are in {layout.crashes}/<name>/")


def main(argv):
    parser = argparse.ArgumentParser(description="Runs the libFuzzer targets of tests/fuzz.")
    parser.add_argument("mode", choices=["budget", "grow"])
    parser.add_argument("args", nargs="*", help="[SECONDS] [TARGET...] (SECONDS for grow only)")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build/fuzz"))
    parser.add_argument("--source", default=SOURCE)
    parser.add_argument("--seconds", type=int)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int)
    a = parser.parse_intermixed_args(argv)
    layout = Layout(a.build, a.source)
    args = list(a.args)
    seconds = a.seconds
    if a.mode == "grow" and args and args[0].isdigit():
        seconds = int(args.pop(0))
    names = layout.targets(args)
    jobs = max(1, a.jobs)
    if a.mode == "budget":
        seed = a.seed if a.seed else secrets.randbelow(2**31 - 1) + 1
        return budget(layout, names, 20 if seconds is None else seconds, jobs, seed)
    return grow(layout, names, 600 if seconds is None else seconds, jobs)


if __name__ == "__main__":
    start = time.monotonic()
    code = main(sys.argv[1:])
    print(f"fuzz: done in {time.monotonic() - start:.0f} s", flush=True)
    sys.exit(code)
