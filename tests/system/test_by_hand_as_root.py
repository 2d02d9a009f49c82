"""A program that root runs by hand on the services' data folder goes on as the folder's owner, with
the groups the program's unit grants, no more."""
import grp
import os

import pytest

from ncsystem import descendants, place_program, wait_for, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
NOBODY = 65534


def give_to(folder, uid):
    for parent, dirs, files in os.walk(folder):
        for name in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            os.lchown(name, uid, uid)


@pytest.fixture
def install(tmp_path):
    """Programs, and data, scripts and pictures folders that belong to the services' user."""
    programs = tmp_path / "Programs"
    programs.mkdir()
    for name in ("NCScriptHost", "NCServer", "NCDBServer"):
        place_program(name, programs)
    for folder in ("Data", "Scripts", "Images"):
        (tmp_path / folder).mkdir()
    return programs


def groups_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Groups:"):
                return {int(g) for g in line.split()[1:]}
    return set()


def switched_process(proc, name):
    """The process of the program that runs as the services' user."""
    for pid in [proc.pid] + descendants(proc.pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if status["Name"].strip() == name and int(status["Uid"].split()[0]) == NOBODY:
            return pid
    return None


@pytest.mark.parametrize("name, port, serial_ports", [("NCServer", 9000, True), ("NCDBServer", 8001, False)])
def test_a_run_by_hand_has_the_groups_of_the_programs_unit(start, tmp_path, install, name, port, serial_ports):
    give_to(tmp_path, NOBODY)
    dialout = grp.getgrnam("dialout").gr_gid
    server = start(str(install / name), env={"NC_CONTROL_LOOPBACK": "1"},
                   wrapper=(SERVICE_RUN, "root", "root", str(install), str(tmp_path), "--"))
    wait_port(port, timeout=60)
    pid = wait_for(lambda: switched_process(server.proc, name), 30, what=f"{name} as nobody")
    assert groups_of(pid) == ({NOBODY, dialout} if serial_ports else {NOBODY})

    code, _, err = server.stop()
    assert code == 0, err
