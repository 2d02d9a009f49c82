"""tools/fuzz.py over small libFuzzer programs built here with clang: what the test command's time
budget reports, and what the fuzz command keeps of a run."""
import base64
import hashlib
import os
import re
import shutil
import subprocess

import pytest

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
FUZZ = os.path.join(SOURCE, "tools/fuzz.py")

# Aborts on the input "BUGGY" (found by its hash, which the fuzzer cannot work back from) unless
# TOY_MENDED is set; a few branches besides, so that inputs differ in what they cover.
TOY = r"""
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
volatile int sink;
static uint32_t fnv(const uint8_t* d, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 16777619u;
    return h;
}
int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (fnv(d, n) == fnv((const uint8_t*)"BUGGY", 5) && !getenv("TOY_MENDED")) abort();
    if (n > 0 && d[0] == 'a') {
        sink = 1;
        if (n > 1 && d[1] == 'b') sink = 2;
    }
    return 0;
}
"""


@pytest.fixture(scope="module")
def toy(tmp_path_factory):
    folder = tmp_path_factory.mktemp("toy")
    (folder / "toy.c").write_text(TOY)
    program = folder / "fuzz_toy"
    subprocess.run(["clang", "-O1", "-fsanitize=fuzzer", str(folder / "toy.c"), "-o", str(program)], check=True)
    return program


@pytest.fixture
def tree(tmp_path, toy):
    """A build folder with the targets toy and calm (the same program) and their corpora."""
    programs = tmp_path / "build/fuzz"
    programs.mkdir(parents=True)
    for name in ("toy", "calm"):
        shutil.copy2(toy, programs / f"fuzz_{name}")
        (tmp_path / "source/tests/fuzz/corpus" / name).mkdir(parents=True)
    return tmp_path


def corpus(tree, name):
    return tree / "source/tests/fuzz/corpus" / name


def crashes(tree, name):
    return tree / "source/tests/fuzz/crashes" / name


def fuzz(tree, *args, env=None):
    return subprocess.run(["/usr/bin/python3", FUZZ, *args, "--build", str(tree / "build"),
                           "--source", str(tree / "source"), "--jobs", "2"],
                          capture_output=True, text=True, timeout=120, env=dict(os.environ, **(env or {})))


def listing(folder):
    return {f.name: f.read_bytes() for f in folder.iterdir()} if folder.is_dir() else {}


def test_budget_names_the_input_of_a_crash_and_fails(tree):
    (corpus(tree, "toy") / "seed").write_bytes(b"BUGGY")
    (corpus(tree, "calm") / "seed").write_bytes(b"ab")
    kept = listing(corpus(tree, "toy"))
    r = fuzz(tree, "budget", "--seconds", "2", "--seed", "4242")
    assert r.returncode == 1, r.stdout + r.stderr
    assert "-seed=4242" in r.stdout
    assert re.search(r"^fuzz_calm: \d+ runs, coverage \d+ -> \d+, no finding$", r.stdout, re.M)
    assert "==== fuzz_toy: FINDING" in r.stdout
    found = listing(crashes(tree, "toy"))
    assert list(found.values()) == [b"BUGGY"]
    name = next(iter(found))
    assert f"input: {crashes(tree, 'toy') / name} (5 bytes)" in r.stdout
    assert f"base64: {base64.b64encode(b'BUGGY').decode()}" in r.stdout
    assert listing(corpus(tree, "toy")) == kept  # the kept corpus is only read


def test_budget_without_a_finding_passes_and_keeps_the_corpora(tree):
    (corpus(tree, "toy") / "seed").write_bytes(b"a")
    r = fuzz(tree, "budget", "--seconds", "1", "fuzz_toy")
    assert r.returncode == 0, r.stdout + r.stderr
    assert re.search(r"with -seed=(\d+) \(NC_FUZZ_SEED=\1 runs the same again\)", r.stdout)
    assert "fuzz_calm" not in r.stdout  # only the target named
    assert listing(corpus(tree, "toy")) == {"seed": b"a"}


def test_grow_keeps_named_inputs_and_a_minimal_set_of_hashed_ones(tree):
    folder = corpus(tree, "toy")
    (folder / "seed-ab").write_bytes(b"ab")
    (folder / "crash-once").write_bytes(b"xyz")
    # Many inputs that cover the same: the merge keeps a few.
    for i in range(40):
        data = b"z" * (6 + i)
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
    r = fuzz(tree, "grow", "2", "toy")
    assert r.returncode == 0, r.stdout + r.stderr
    assert re.search(r"^fuzz_toy: \d+ runs, coverage \d+ -> \d+, corpus 42 -> \d+ inputs$", r.stdout, re.M)
    after = listing(folder)
    assert after["seed-ab"] == b"ab" and after["crash-once"] == b"xyz"
    hashed = {n: d for n, d in after.items() if re.fullmatch(r"[0-9a-f]{40}", n)}
    assert set(after) == set(hashed) | {"seed-ab", "crash-once"}
    assert all(hashlib.sha1(d).hexdigest() == n for n, d in hashed.items())
    assert len(hashed) < 10


@pytest.mark.parametrize("mended", [True, False])
def test_grow_moves_a_crash_input_into_the_corpus_once_it_no_longer_crashes(tree, mended):
    crashes(tree, "toy").mkdir(parents=True)
    (crashes(tree, "toy") / "crash-0123").write_bytes(b"BUGGY")
    r = fuzz(tree, "grow", "1", "toy", env={"TOY_MENDED": "1"} if mended else {})
    if mended:
        assert r.returncode == 0, r.stdout + r.stderr
        assert "fuzz_toy: crash-0123 no longer crashes it and is kept in its corpus" in r.stdout
        assert listing(corpus(tree, "toy"))["crash-0123"] == b"BUGGY"
        assert listing(crashes(tree, "toy")) == {}
    else:
        assert r.returncode == 1
        assert f"fuzz_toy: still crashes on {crashes(tree, 'toy') / 'crash-0123'}; not fuzzed" in r.stdout
        assert listing(crashes(tree, "toy")) == {"crash-0123": b"BUGGY"}
        assert listing(corpus(tree, "toy")) == {}


def test_an_unknown_target_is_refused(tree):
    r = fuzz(tree, "budget", "nosuch")
    assert r.returncode != 0
    assert "no such target: nosuch (have: calm, toy)" in r.stderr


@pytest.fixture
def script_tree(tmp_path):
    """A copy of scripts/nidoracore whose build and ctest steps are fakes, and a fake tools/fuzz.py that
    records how it was called."""
    (tmp_path / "scripts").mkdir()
    shutil.copy2(os.path.join(SOURCE, "scripts/nidoracore"), tmp_path / "scripts/nidoracore")
    (tmp_path / "scripts/packages.txt").write_text("")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for tool in ("cmake", "ctest"):
        (bin_dir / tool).write_text("#!/bin/sh\nexit 0\n")
        (bin_dir / tool).chmod(0o755)
    for build in ("ci", "plain", "fuzz"):
        (tmp_path / "build" / build).mkdir(parents=True)
    (tmp_path / "tools").mkdir()
    (tmp_path / "tools/fuzz.py").write_text(
        "import os, sys\n"
        "open(os.environ['FAKE_FUZZ_ARGS'], 'w').write('\\n'.join(sys.argv[1:]))\n"
        "sys.exit(int(os.environ.get('FAKE_FUZZ_EXIT', '0')))\n")
    return tmp_path


@pytest.mark.parametrize("env, code, args", [
    ({}, 0, ["budget", "--seconds", "20", "--jobs", "3"]),
    ({"NC_FUZZ_SECONDS": "5", "NC_FUZZ_SEED": "77"}, 0, ["budget", "--seconds", "5", "--jobs", "3", "--seed", "77"]),
    ({"FAKE_FUZZ_EXIT": "1"}, 1, ["budget", "--seconds", "20", "--jobs", "3"]),
    ({"NC_FUZZ_SECONDS": "0"}, 0, None),
])
def test_the_test_command_fuzzes_for_its_budget_and_fails_on_a_finding(script_tree, env, code, args):
    recorded = script_tree / "fuzz-args"
    run_env = dict(os.environ, PATH=f"{script_tree / 'bin'}:{os.environ['PATH']}", NC_JOBS="3",
                   FAKE_FUZZ_ARGS=str(recorded), **env)
    for name in ("NC_FUZZ_SEED", "NC_FUZZ_SECONDS"):
        if name not in env:
            run_env.pop(name, None)
    r = subprocess.run([str(script_tree / "scripts/nidoracore"), "test"], env=run_env, capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == code, r.stdout + r.stderr
    if args is None:
        assert not recorded.exists()
    else:
        assert recorded.read_text().split("\n") == args
