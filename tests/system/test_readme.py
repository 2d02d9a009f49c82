"""The README's "First steps", read out of the README and run as written on a fresh install: each
command must succeed and answer what the README shows under it (a "# " line)."""
import os
import re
import subprocess
import time

import pytest

from ncsystem import SOURCE_DIR, as_account, clear_shared_memory, give_to, place_program, wait_port

README = os.path.join(SOURCE_DIR, "README.md")
RUN_SCRIPT = os.path.join(SOURCE_DIR, "scripts", "nidoracore")
SERVICE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "servicerun")


def first_steps():
    """The indented blocks of the section, each a list of (command, expected answer or None)."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## First steps\n(.*?)(?=^## )", text, re.M | re.S).group(1)
    blocks, current = [], []
    for line in section.split("\n"):
        if line.startswith("    "):
            current.append(line[4:])
        elif current and line.strip() == "":
            blocks.append(current)
            current = []
    if current:
        blocks.append(current)
    steps = []
    for block in blocks:
        commands = []
        for line in block:
            if line.startswith("# "):
                assert commands and commands[-1][1] is None, f"an answer without its command: {line}"
                commands[-1] = (commands[-1][0], line[2:])
            else:
                commands.append((line, None))
        steps.append(commands)
    return steps


def run(command, root, cwd, uid):
    """Runs one command of the README as uid against the install under root, from cwd: its exit code
    and output. The install is named from cwd, which another account may not reach from "/"."""
    command = command.replace("build/release/", os.path.relpath(root, cwd) + "/")
    r = subprocess.run(as_account(uid, ["bash", "-c", command]), cwd=cwd, capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.strip(), r.stderr


# The first steps go from a second terminal of the account that started the server: root's, or
# that of a person who builds and runs it in an account of their own (one this machine does not know).
@pytest.mark.parametrize("uid", [0, 4281], ids=["as root", "as op"])
def test_the_first_steps_work_on_a_fresh_install(start, tmp_path, uid):
    steps = first_steps()
    # The first step starts the suite the way the run command does: the database server of
    # build/release in the foreground, its data in build/release/Data.
    assert steps[0] == [("scripts/nidoracore run", None)]
    with open(RUN_SCRIPT, encoding="utf-8") as f:
        script = f.read()
    assert "mkdir -p build/release/Data" in script and "exec build/release/Server/NCDBServer" in script
    root = tmp_path / "release"
    (root / "Server").mkdir(parents=True)
    (root / "Data").mkdir()
    for name in ("NCDBServer", "NCMacroHost", "NCScriptHost", "NCDataUpload"):
        place_program(name, str(root / "Server"))
    who = "root" if uid == 0 else str(uid)
    clear_shared_memory()  # an earlier server's table is root's: another account's server would not use it
    if uid != 0:
        give_to(tmp_path, uid, but=[root / "Server"])
    # Seen as the account's own processes see their folders, whatever lies above the test's.
    start(str(root / "Server" / "NCDBServer"), data_dir=root / "Data", cwd=str(tmp_path),
          wrapper=(SERVICE_RUN, who, who, str(root / "Server"), str(tmp_path), "--"))
    wait_port(8001)

    ran = 0
    for block in steps[1:]:
        for command, answer in block:
            code, out, err = run(command, root, tmp_path, uid)
            # A run that has not ended answers false: asked again, as the README says.
            deadline = time.monotonic() + 30
            while answer is not None and out != answer and out.startswith('{"Result":false,') and \
                    time.monotonic() < deadline:
                time.sleep(0.1)
                code, out, err = run(command, root, tmp_path, uid)
            assert code == 0, (command, err)
            if answer is not None:
                assert out == answer, command
            ran += 1
    assert ran >= 10
    # Among them: admin gets a password and logs in with it, a user who is no administrator is
    # refused what only administrators may, and a wrong password is refused the way it truly is.
    answers = {command: answer for block in steps for command, answer in block}
    assert any("StoreUser" in c and '\\"UserID\\":\\"Admin\\"' in c for c in answers)
    assert any("username=admin&password=Garden-Gate-42" in c for c in answers)
    assert "EAccessDenied" in next(a for c, a in answers.items() if "GetUsers?username=anna" in c)
    assert "403 text/html" in answers.values()
