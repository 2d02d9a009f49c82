"""-install of the services into a root of a test's own, and what a unit file says."""
import os
import subprocess

from ncsystem import program

SERVICES = {"NCDBServer": "NidoraCoreDBServer", "NCServer": "NidoraCoreControlServer",
            "NCVideoServer": "NidoraCoreVideoServer", "NCPublisher": "NidoraCorePublisherServer"}


def install(tmp_path, setup=None, switch="-install", args=(), env=None, programs=SERVICES):
    """Runs each program's install into tmp_path/root; the data folder is tmp_path/Data. Returns the
    root and each program's run."""
    root = tmp_path / "root"
    data = tmp_path / "Data"
    data.mkdir(exist_ok=True)
    if setup is not None:
        (data / "Setup.ini").write_text(setup.replace("\n", "\r\n"))
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(data), NC_IMAGES_DIR=str(tmp_path / "Images"),
               NC_SCRIPTS_DIR=str(tmp_path / "Scripts"), **(env or {}))
    runs = {name: subprocess.run([program(name), switch, *args], env=env, capture_output=True, text=True, timeout=60)
            for name in programs}
    return root, runs


def unit_path(root, service):
    return root / "etc/systemd/system" / f"{service}.service"


def settings(text):
    found = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            found.setdefault(key, []).append(value)
    return found
