"""The database server's program entry: desktop mode, service mode and its command-line switches."""
import os
import re
import signal
import socket
import subprocess
import time

import pytest

from ncsystem import program, read_logs, wait_for

LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (.*)\r$")


def test_desktop_mode_logs_its_start_and_stops_on_ctrl_c(start, tmp_path):
    server = start("NCDBServer")
    server.wait_log("DBServer: starting, version 1.4.1 (software)")
    code, out, _ = server.stop(signal.SIGINT)
    assert code == 0
    assert "DBServer: starting, version 1.4.1 (software)" in out  # desktop mode also shows the lines
    logs = os.listdir(tmp_path / "Data" / "Logs")
    assert logs == [time.strftime("%Y%m%d") + ".log"]
    lines = read_logs(str(tmp_path / "Data")).split("\n")
    assert lines[-1] == ""
    assert all(LINE.match(line) for line in lines[:-1]), lines


def test_service_mode_reports_ready_and_stopping(start, tmp_path):
    path = str(tmp_path / "notify")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(20)
    server = start("NCDBServer", env={"NOTIFY_SOCKET": path})
    messages = []
    while not any("READY=1" in m for m in messages):
        messages.append(sock.recv(4096).decode())
    server.proc.send_signal(signal.SIGTERM)
    while not any("STOPPING=1" in m for m in messages):
        messages.append(sock.recv(4096).decode())
    code, out, _ = server.stop()
    assert code == 0
    assert out == ""  # a service writes its lines to the log only
    assert "DBServer: starting" in read_logs(str(tmp_path / "Data"))


@pytest.mark.parametrize("switch", ["-install", "/INSTALL", "/Install", "-install -silent"])
def test_install_writes_a_unit_systemd_accepts(tmp_path, switch):
    root = tmp_path / "root"
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(tmp_path / "Data"))
    r = subprocess.run([program("NCDBServer"), *switch.split()], env=env, capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    unit = root / "etc/systemd/system/NidoraCoreDBServer.service"
    text = unit.read_text()
    assert "Type=notify" in text
    assert f"ExecStart={os.path.realpath(program('NCDBServer'))}\n" in text
    assert "Description=Pin Wheel Database Server" in text
    assert (root / "etc/systemd/system/multi-user.target.wants/NidoraCoreDBServer.service").is_symlink()
    verify = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True, text=True, timeout=60)
    assert verify.returncode == 0, verify.stderr
    assert not (tmp_path / "Data" / "Logs").exists()  # a one-shot command starts nothing


def test_uninstall_removes_the_unit(tmp_path):
    root = tmp_path / "root"
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root))
    assert subprocess.run([program("NCDBServer"), "-install"], env=env, timeout=60).returncode == 0
    assert subprocess.run([program("NCDBServer"), "/uninstall"], env=env, timeout=60).returncode == 0
    assert not (root / "etc/systemd/system/NidoraCoreDBServer.service").exists()
    assert not (root / "etc/systemd/system/multi-user.target.wants/NidoraCoreDBServer.service").exists()
    # Uninstalling what is not installed fails; silent keeps it off the terminal.
    r = subprocess.run([program("NCDBServer"), "-uninstall"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0
    assert b"Error uninstalling Pin Wheel database server service:\r\n" in r.stderr
    r = subprocess.run([program("NCDBServer"), "-uninstall", "-silent"], env=env, capture_output=True, text=True,
                       timeout=60)
    assert r.returncode != 0 and r.stderr == ""


def test_start_asks_systemctl_without_a_shell(tmp_path):
    record = tmp_path / "calls"
    fake = tmp_path / "systemctl"
    fake.write_text(f'#!/bin/sh\nprintf "%s|" "$@" >> {record}\n')
    fake.chmod(0o755)
    env = dict(os.environ, NC_SYSTEMCTL=str(fake), NC_DATA_DIR=str(tmp_path / "Data"))
    r = subprocess.run([program("NCDBServer"), "-start"], env=env, timeout=60)
    assert r.returncode == 0
    assert record.read_text() == "start|--no-block|NidoraCoreDBServer.service|"
    # systemctl's refusal reaches the terminal and the exit code.
    fake.write_text("#!/bin/sh\necho 'Failed to start NidoraCoreDBServer.service: Access denied' >&2\nexit 4\n")
    for name in ("NCDBServer", "NCServer"):
        r = subprocess.run([program(name), "-start"], env=env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 1
        assert "could not be started:\nFailed to start NidoraCoreDBServer.service: Access denied" in r.stderr
        r = subprocess.run([program(name), "-start", "-silent"], env=env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 1 and r.stderr == ""
