"""Every program's command line: help answers with the usage and starts nothing, a switch it does not
take is refused with the usage on standard error; and programs run from a terminal say there what
they log, the video server and its worker too, and the publisher why the tunnel is out of reach."""
import os
import pty
import select
import subprocess

import pytest
import requests

from ncsystem import helper_program, program, wait_for, wait_port

SERVICES = ["NCDBServer", "NCServer", "NCVideoServer", "NCPublisher"]
PROGRAMS = SERVICES + ["NCScriptHost", "NCMacroHost", "NCDataUpload", "NCVideoThreadMJ"]
SHARED_MEMORY = "/dev/shm/NC.UpdateSerials"


def run(name, *args, data_dir):
    env = dict(os.environ, NC_DATA_DIR=str(data_dir))
    env.pop("NOTIFY_SOCKET", None)
    return subprocess.run([program(name), *args], env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=30, text=True)


def untouched(data_dir):
    return not os.path.exists(data_dir) and not os.path.exists(SHARED_MEMORY)


@pytest.mark.parametrize("name", PROGRAMS)
def test_help_shows_the_usage_and_starts_nothing(name, tmp_path):
    data_dir = tmp_path / "Data"
    assert not os.path.exists(SHARED_MEMORY)
    usages = set()
    for switch in ("--help", "-h", "/?", "-H"):
        r = run(name, switch, data_dir=data_dir)
        assert (r.returncode, r.stderr) == (0, ""), (switch, r.stderr)
        assert f"Use: {name}" in r.stdout or f"Usage: {name}" in r.stdout, (switch, r.stdout)
        usages.add(r.stdout)
        assert untouched(data_dir), switch
    assert len(usages) == 1


# The tools built with the suite, for the tests and by hand, and a command line each would act on.
TOOLS = {"nc_videoframe": ["5"], "nc_videocanvas": ["canvas.jpg"], "nc_webtestserver": ["--port", "0"],
         "nc_typelib": ["--dump"]}


def tool(name):
    return os.path.join(os.path.dirname(helper_program(name)), "..", "tools", name) \
        if name == "nc_videocanvas" else helper_program(name)


@pytest.mark.parametrize("name", TOOLS)
def test_the_tools_answer_help_as_the_programs_do_and_do_nothing_else(name, tmp_path):
    for switch in ("--help", "-h", "/?"):
        # Help before or after what the tool would act on; nothing is made, served or written.
        for args in ([switch], TOOLS[name] + [switch]):
            r = subprocess.run([tool(name), *args], capture_output=True, stdin=subprocess.DEVNULL, cwd=tmp_path,
                               timeout=30, text=True)
            assert (r.returncode, r.stderr) == (0, ""), (args, r.stderr)
            assert r.stdout.startswith(f"Usage: {name}"), (args, r.stdout)
            assert os.listdir(tmp_path) == [] and not os.listdir("/dev/shm"), args


@pytest.mark.parametrize("name,args", [("nc_videoframe", ["five"]), ("nc_videoframe", []),
                                       ("nc_videocanvas", []), ("nc_videocanvas", ["--bogus-switch"]),
                                       ("nc_videocanvas", ["-x"]), ("nc_webtestserver", ["--port"]),
                                       ("nc_typelib", ["--bogus"])])
def test_the_tools_refuse_a_wrong_command_line_with_the_usage(name, args, tmp_path):
    r = subprocess.run([tool(name), *args], capture_output=True, stdin=subprocess.DEVNULL, cwd=tmp_path, timeout=30,
                       text=True)
    assert 0 < r.returncode < 128 and r.stderr.startswith(f"Usage: {name}"), (r.returncode, r.stderr)
    assert os.listdir(tmp_path) == []


BAD = [(name, args) for name in PROGRAMS for args in (["--bogus"], ["-x"])] + \
      [(name, ["/bogus"]) for name in SERVICES] + \
      [(name, args) for name in SERVICES for args in (["-install", "extra"], ["-user", "nobody"],
                                                      ["-install", "-user"], ["-install", "-user", "a", "b"])] + \
      [("NCMacroHost", ["1", "out.txt", "third"]), ("NCVideoThreadMJ", ["1", "2"]), ("NCVideoThreadMJ", []),
       ("NCDataUpload", ["-tokenstdin", "-silent"])]


@pytest.mark.parametrize("name,args", BAD)
def test_a_wrong_argument_is_refused_with_the_usage(name, args, tmp_path):
    data_dir = tmp_path / "Data"
    r = run(name, *args, data_dir=data_dir)
    assert r.returncode != 0 and r.stdout == ""
    assert f"Use: {name}" in r.stderr or f"Usage: {name}" in r.stderr, r.stderr
    assert untouched(data_dir)


# Settings no program can read, root included, and what the system says of each.
UNREADABLE_SETUP = {
    "a folder": (lambda path: path.mkdir(), "it is a folder"),
    "a link to itself": (lambda path: os.symlink(path.name, path), "Too many levels of symbolic links"),
}


@pytest.mark.parametrize("how", UNREADABLE_SETUP)
@pytest.mark.parametrize("name", PROGRAMS)
def test_settings_that_cannot_be_read_end_every_program_with_what_and_why(name, how, tmp_path):
    data_dir = tmp_path / "Data"
    data_dir.mkdir()
    setup = data_dir / "Setup.ini"
    make, reason = UNREADABLE_SETUP[how]
    make(setup)
    script, output = tmp_path / "Main.pas", tmp_path / "output.txt"
    script.write_text("procedure Main;\nbegin\nend;\n")
    # The hosts as the database server starts them, with the output file it keeps.
    args = {"NCScriptHost": [str(script), str(output)], "NCMacroHost": ["1", str(output)],
            "NCVideoThreadMJ": ["5"]}.get(name, [])
    r = run(name, *args, data_dir=data_dir)
    said = r.stdout + r.stderr + (output.read_text() if output.exists() else "")
    assert 0 < r.returncode < 128, (r.returncode, said)  # an exit code, not a signal
    assert f'Cannot read "{setup}": {reason}' in said, said
    assert "successfully started" not in said and "terminate called" not in said, said


class Terminal:
    """A program whose standard output and error are a pseudo-terminal."""

    def __init__(self, start, name, *args):
        self.main, sub = pty.openpty()
        self.program = start(name, *args, output=sub)
        os.close(sub)
        self.text = b""

    def read(self):
        while select.select([self.main], [], [], 0)[0]:
            try:
                self.text += os.read(self.main, 65536)
            except OSError:
                break
        return self.text.decode(errors="replace")

    def wait(self, text, timeout=30.0):
        return wait_for(lambda: text in self.read(), timeout, what=f"{text!r} on the terminal")

    def close(self):
        self.program.kill()
        os.close(self.main)


@pytest.fixture
def dbserver(start, tmp_path):
    data_dir = tmp_path / "Data"
    data_dir.mkdir()
    (data_dir / "Setup.ini").write_text("[Publisher]\r\nDirectoryHost=127.0.0.10\r\n")
    server = start("NCDBServer")
    wait_port(8001)
    return server


def test_the_video_server_and_its_worker_show_what_they_log_on_a_terminal(start, dbserver):
    terminal = Terminal(start, "NCVideoServer")
    try:
        terminal.wait("The Pin Wheel video server was started successfully")
    finally:
        terminal.close()
    # A worker for an endpoint that is no camera says why it cannot start, and ends.
    terminal = Terminal(start, "NCVideoThreadMJ", "4242")
    try:
        assert terminal.program.proc.wait(30) == 1
        terminal.wait("Feed cannot start: ")
    finally:
        terminal.close()


def test_the_publisher_says_once_why_the_tunnel_is_out_of_reach(start, dbserver):
    terminal = Terminal(start, "NCPublisher")
    try:
        reason = "Cannot reach the tunnel directory 127.0.0.10:32860: Connection refused"
        terminal.wait(reason)
        # It tries again 5 s later, and then after 10 s: the reason stays said once.
        wait_for(lambda: terminal.read().count("Starting...") >= 2, 30, what="the second try")
        assert terminal.read().count(reason) == 1
    finally:
        terminal.close()
    assert requests.post("http://127.0.0.1:8001/json/DBService/GetDBSchemaVersion", json={}, timeout=10).ok
