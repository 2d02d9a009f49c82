"""The road from a first run by hand to installed services: what a run as another user leaves in
/dev/shm is named with its owner and cleared by -install, and programs that lie where the units
cannot see them (a home folder) are refused at -install instead of failing at every start."""
import os
import subprocess

import pytest

from ncsystem import place_program, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
NOBODY = 65534
TABLE = "/dev/shm/NC.UpdateSerials"


def give_to(folder, uid):
    for parent, dirs, files in os.walk(folder):
        for name in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            os.lchown(name, uid, uid)


def test_a_table_left_by_root_is_named_with_its_owner_and_cleared_by_install(start, tmp_path):
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Services]\r\nUser=nobody\r\n")

    # The set-up's run command as root: the change serials and their wake word are root's.
    by_hand = start(str(programs / "NCDBServer"))
    wait_port(8001)
    assert by_hand.stop()[0] == 0
    assert os.stat(TABLE).st_uid == 0 and os.stat(TABLE + ".Wake").st_uid == 0

    def as_nobody():
        give_to(tmp_path, NOBODY)
        return start(str(programs / "NCDBServer"), wrapper=(SERVICE_RUN, str(NOBODY), str(NOBODY), str(programs),
                                                             str(tmp_path), "--"))

    # The service's user can neither open nor replace them: the start fails and says whose file it is.
    refused = as_nobody()
    assert refused.proc.wait(60) != 0
    _, out, _ = refused.stop()
    assert ("Could not create shared memory file: Permission denied (/dev/shm/NC.UpdateSerials belongs to root, "
            "this program runs as nobody: remove the file as root)") in out, out

    # -install (as root) clears what another user left, and says so.
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(data),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"))
    r = subprocess.run([str(programs / "NCDBServer"), "-install"], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    for name in (TABLE, TABLE + ".Wake"):
        assert f"NidoraCoreDBServer: removed {name}, left by root, which nobody could not use" in r.stdout, r.stdout
        assert not os.path.exists(name)

    # Now the service's user starts, and the names are its own.
    server = as_nobody()
    wait_port(8001, timeout=60)
    assert os.stat(TABLE).st_uid == NOBODY
    assert server.stop()[0] == 0


@pytest.mark.parametrize("home", ["/home", "/root"])
def test_install_refuses_programs_in_a_home_folder(tmp_path, home):
    # tmp_path seen as the home folder, in a mount namespace of the install's own.
    (tmp_path / "nidoracore" / "Server").mkdir(parents=True)
    place_program("NCDBServer", tmp_path / "nidoracore" / "Server")
    systemd_root = tmp_path / "root"
    script = f'mount --bind "{tmp_path}" {home} && exec {home}/nidoracore/Server/NCDBServer -install'
    env = {k: v for k, v in os.environ.items() if not k.startswith("NC_") or k == "NC_IN_NAMESPACE"}
    env["NC_SYSTEMD_ROOT"] = str(systemd_root)
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script], env=env,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 1, r.stdout + r.stderr
    assert (f'The programs lie in "{home}/nidoracore/Server", under {home}, which the services\' units hide from them '
            "(ProtectHome=yes): copy the program folder to a system place, such as /opt/nidoracore/Server, and run "
            "-install from there") in r.stderr, r.stderr
    assert not (systemd_root / "etc/systemd/system").exists()
