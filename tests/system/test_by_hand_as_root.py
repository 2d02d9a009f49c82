"""A program that root runs by hand on the services' data folder goes on as the folder's owner: in a
session and on a terminal of its own, which root's process relays, so nothing that user starts can
type into root's terminal; and with the groups the program's unit grants, no more."""
import fcntl
import grp
import json
import os
import select
import signal
import subprocess
import termios
import threading

import pytest

from ncsystem import (accounts_with, clear_shared_memory, descendants, give_to, in_accounts, place_program,
                      wait_for, wait_port)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
NOBODY = 65534

# Run by a script as the services' user: opens its controlling terminal, types a command into it
# and says which terminal that was (TIOCGDEV: the device behind /dev/tty).
TYPIST = """#!/usr/bin/python3
import fcntl, json, os, struct, sys, termios
said = {"uid": os.getuid()}
try:
    tty = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    said["terminal"] = struct.unpack("I", fcntl.ioctl(tty, 0x80045432, bytes(4)))[0]
    try:
        for c in b"touch /tmp/typed-by-nobody\\n":
            fcntl.ioctl(tty, termios.TIOCSTI, bytes([c]))
        said["typed"] = True
    except OSError as e:
        said["typed"] = e.strerror
except OSError as e:
    said["terminal"] = e.strerror
with open(sys.argv[1] + ".part", "w") as f:
    json.dump(said, f)
os.rename(sys.argv[1] + ".part", sys.argv[1])
"""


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


def by_hand(tmp_path, programs, name, *args):
    """The command line of root running a program by hand, with the installation's folders."""
    return [SERVICE_RUN, "root", "root", str(programs), str(tmp_path), "--", str(programs / name), *args]


def environment(tmp_path):
    return dict(os.environ, NC_DATA_DIR=str(tmp_path / "Data"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts") + "/",
                NC_IMAGES_DIR=str(tmp_path / "Images") + "/")


class RootsTerminal:
    """A pseudo-terminal that stands for root's: the program runs on its slave as the leader of a
    session whose controlling terminal it is; the test reads the screen from the master and types
    there."""

    def __init__(self, command, env):
        self.master, self.slave = os.openpty()
        self.screen = b""
        self._lock = threading.Lock()

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(command, env=env, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     start_new_session=True, preexec_fn=take_terminal)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self.screen += data

    def shows(self, text, timeout=60):
        return wait_for(lambda: text.encode() in self.screen, timeout, what=f"{text!r} on the terminal")

    def type(self, keys):
        os.write(self.master, keys)

    def exit_code(self, timeout=60):
        code = self.proc.wait(timeout)
        return code if code >= 0 else 128 - code  # a shell's view: 128 + signal

    def waiting_input(self):
        """What waits as input on root's terminal once the program has ended."""
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~termios.ICANON  # what was typed without a line end, too
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        waiting = b""
        while select.select([self.slave], [], [], 0.5)[0]:
            waiting += os.read(self.slave, 4096)
        return waiting

    def close(self):
        if self.proc.poll() is None:
            for pid in [self.proc.pid] + descendants(self.proc.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.proc.wait()
        os.close(self.slave)
        os.close(self.master)


# Root's shell may have been started under a service manager (a notify-type unit's NOTIFY_SOCKET is
# inherited): the terminal alone tells whether there is one to keep.
@pytest.mark.parametrize("roots_environment", [{}, {"NOTIFY_SOCKET": "/run/none"}], ids=["plain", "NOTIFY_SOCKET"])
def test_a_program_a_script_starts_cannot_type_into_roots_terminal(tmp_path, install, roots_environment):
    typist = tmp_path / "typist"
    typist.write_text(TYPIST)
    typist.chmod(0o755)
    report = tmp_path / "Data" / "typist.json"
    (tmp_path / "Scripts" / "Main.pas").write_text(
        "procedure Main;\nbegin\n  NC.Debug.WriteLn('the script runs');\n"
        f"  NC.System.Execute('{typist} {report}');\n  NC.System.Sleep(600000);\nend;\n")
    give_to(tmp_path, NOBODY, but=[install])

    # The README's by-hand line for a script, as root on the installed folders.
    terminal = RootsTerminal(by_hand(tmp_path, install, "NCScriptHost", "../Scripts/Main.pas"),
                             {**environment(tmp_path), **roots_environment})
    try:
        terminal.shows(f"NCScriptHost runs as nobody, the owner of the data folder {tmp_path / 'Data'}, not as root")
        terminal.shows("the script runs")
        wait_for(report.exists, 60, what="the typist's report")
        said = json.loads(report.read_text())
        assert said["uid"] == NOBODY
        assert said["terminal"] != os.fstat(terminal.slave).st_rdev, "the user's /dev/tty is root's terminal"

        # Ended as root's shell would end it, without flushing what waits as input (Ctrl-C would).
        terminal.proc.terminate()
        assert terminal.exit_code() == 128 + signal.SIGTERM
        assert terminal.waiting_input() == b""
    finally:
        terminal.close()


@pytest.mark.parametrize("script, keys, code, shown", [
    ("procedure Main;\nbegin\n  NC.Debug.WriteLn('done');\nend;\n", b"", 0, "done"),
    ("procedure Main;\nbegin\n  x := ;\nend;\n", b"", 1, "Line: 3, Char: 8: Invalid token: ';'."),
    ("procedure Main;\nbegin\n  NC.Debug.WriteLn('waits');\n  NC.System.Sleep(600000);\nend;\n", b"\x03",
     128 + signal.SIGINT, "waits"),
], ids=["ends", "fails", "Ctrl-C"])
def test_a_run_by_hand_on_a_terminal_shows_its_output_and_ends_with_its_code(tmp_path, install, script, keys, code,
                                                                             shown):
    (tmp_path / "Scripts" / "Main.pas").write_text(script)
    give_to(tmp_path, NOBODY, but=[install])
    terminal = RootsTerminal(by_hand(tmp_path, install, "NCScriptHost", "../Scripts/Main.pas"),
                             environment(tmp_path))
    try:
        terminal.shows(shown)
        terminal.type(keys)
        assert terminal.exit_code() == code
        assert b"NCScriptHost runs as nobody" in terminal.screen
        assert termios.tcgetattr(terminal.slave)[3] & termios.ICANON, "root's terminal is left in raw mode"
    finally:
        terminal.close()


def groups_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Groups:"):
                return {int(g) for g in line.split()[1:]}
    return set()


def switched_process(proc, name, uid):
    """The process of the program that runs as the services' user (root's relay is another)."""
    for pid in [proc.pid] + descendants(proc.pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if status["Name"].strip() == name and int(status["Uid"].split()[0]) == uid:
            return pid
    return None


MEMBER = 4271  # an account in groups besides its own: video, kvm, lpadmin, users


@pytest.mark.parametrize("account", ["nobody", "in more groups"])
@pytest.mark.parametrize("name, port, serial_ports", [("NCServer", 9000, True), ("NCDBServer", 8001, False)])
def test_a_run_by_hand_has_the_groups_of_the_programs_unit(start, tmp_path, install, name, port, serial_ports,
                                                           account):
    dialout = grp.getgrnam("dialout").gr_gid
    wrapper = (SERVICE_RUN, "root", "root", str(install), str(tmp_path), "--")
    uid = NOBODY
    kept = [install]
    if account != "nobody":
        uid = MEMBER
        accounts = accounts_with(tmp_path, "member", MEMBER, MEMBER, ["video", "kvm", "lpadmin", "users"])
        wrapper = in_accounts(accounts) + wrapper
        kept.append(accounts)
    give_to(tmp_path, uid, but=kept)
    clear_shared_memory()  # what the tests before left, as another user
    server = start(str(install / name), env={"NC_CONTROL_LOOPBACK": "1"}, wrapper=wrapper)
    wait_port(port, timeout=60)
    pid = wait_for(lambda: switched_process(server.proc, name, uid), 30, what=f"{name} as {account}")
    assert groups_of(pid) == ({uid, dialout} if serial_ports else {uid})

    code, _, err = server.stop()
    assert code == 0, err


@pytest.mark.parametrize("group, reason", [("root", "is in root's group"),
                                           ("disk", "is in disk, a group that reaches root's files, devices or powers")])
def test_a_run_by_hand_on_the_folder_of_roots_equal_is_refused(tmp_path, install, group, reason):
    """The services never run as an account in root's group or one that reaches root's files (-install
    refuses it); a run by hand on such an account's folder does not either. The account is made in a
    passwd and group of the test's own, mounted over the machine's."""
    (tmp_path / "Scripts" / "Main.pas").write_text("procedure Main;\nbegin\n  NC.Debug.WriteLn('it ran');\nend;\n")
    accounts = accounts_with(tmp_path, "equal", 4270, 4270, [group])
    give_to(tmp_path, 4270, but=[install, accounts])
    r = subprocess.run([*in_accounts(accounts), *by_hand(tmp_path, install, "NCScriptHost", "../Scripts/Main.pas")],
                       env=environment(tmp_path), capture_output=True, text=True, timeout=60)
    assert r.returncode == 1, r.stdout + r.stderr
    assert (f"NCScriptHost: the data folder {tmp_path / 'Data'} belongs to equal, and root may not run this program "
            f"there: equal {reason}") in r.stderr, r.stderr
    assert "it ran" not in r.stdout + r.stderr


def test_a_run_by_hand_on_a_folder_of_roots_group_is_refused(tmp_path, install):
    """A data folder of a uid no account has and of root's group: the run would take the folder's group,
    root's, which reaches all that root's group may write."""
    (tmp_path / "Scripts" / "Main.pas").write_text("procedure Main;\nbegin\n  NC.Debug.WriteLn('it ran');\nend;\n")
    give_to(tmp_path, 54321, 0, but=[install])
    r = subprocess.run(by_hand(tmp_path, install, "NCScriptHost", "../Scripts/Main.pas"), env=environment(tmp_path),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 1, r.stdout + r.stderr
    assert (f"NCScriptHost: the data folder {tmp_path / 'Data'} belongs to uid 54321, and root may not run this "
            "program there: Cannot run as user 54321: its group would be root's (gid 0)") in r.stderr, r.stderr
    assert "it ran" not in r.stdout + r.stderr
