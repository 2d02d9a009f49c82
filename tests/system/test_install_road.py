"""The road from a first run by hand to installed services: what a run as another user leaves in
/dev/shm is named with its owner and cleared by -install, programs that lie where the units
cannot see them (a home folder) are refused at -install instead of failing at every start, and a run
by hand as root on the service's folders leaves them the service's."""
import datetime
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest
import requests

from ncsystem import (SOURCE_DIR, accounts_with, clear_shared_memory, give_to, place_program, program, read_logs,
                      wait_for, wait_port)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
NOBODY = 65534
TABLE = "/dev/shm/NC.UpdateSerials"


def test_a_table_left_by_root_is_named_with_its_owner_and_cleared_by_install(start, tmp_path):
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    data = tmp_path / "Data"
    data.mkdir()

    # The set-up's run command as root: the change serials and their wake word are root's.
    by_hand = start(str(programs / "NCDBServer"))
    wait_port(8001)
    assert by_hand.stop()[0] == 0
    assert os.stat(TABLE).st_uid == 0 and os.stat(TABLE + ".Wake").st_uid == 0

    def as_nobody():
        # The services' folders are theirs; the folder that holds them and the programs stays root's.
        os.chmod(tmp_path, 0o755)
        for folder in (data, tmp_path / "Images", tmp_path / "Scripts"):
            folder.mkdir(exist_ok=True)
            give_to(folder, NOBODY)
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
    r = subprocess.run([str(programs / "NCDBServer"), "-install", "-user", "nobody"], env=env, capture_output=True,
                       text=True, timeout=60)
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


def test_install_without_proc_says_it_needs_it(tmp_path):
    """Without /proc a program cannot find its own path, which the unit names and the check walks."""
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(tmp_path / "Data"),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"),
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")  # its leak check reads /proc
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                        f'mount -t tmpfs none /proc && exec "{program("NCDBServer")}" -install'],
                       env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 1, r.stdout
    assert ("-install needs /proc, where a program finds its own path (/proc/self/exe): mount it with  mount -t proc "
            "proc /proc  and run -install again") in r.stderr, r.stderr
    assert not (tmp_path / "root" / "etc/systemd/system").exists()


SERVICE = 4263  # the service's user: one this machine does not know


def owned_by_others(folder, uid):
    """The paths below folder that do not belong to uid."""
    found = []
    for parent, dirs, files in os.walk(folder):
        for name in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            if os.lstat(name).st_uid != uid:
                found.append(name)
    return found


def call(operation, **body):
    r = requests.post("http://127.0.0.1:8001/json/DBService/" + operation, json=body, timeout=60)
    return r.status_code, r.headers.get("Content-Type", ""), r.json() if r.headers.get(
        "Content-Type", "").startswith("application/json") else r.text


def test_a_run_by_hand_as_root_leaves_the_services_folders_the_services(start, tmp_path):
    programs = tmp_path / "Programs"
    programs.mkdir()
    for name in ("NCDBServer", "NCDataUpload"):
        place_program(name, programs)
    data = tmp_path / "Data"
    for folder in (data, tmp_path / "Images", tmp_path / "Scripts"):
        folder.mkdir()
    give_to(tmp_path, SERVICE, but=[programs])
    clear_shared_memory()  # what the tests before left

    def run(user, name, *args):
        """A program as the service runs it (its user), or by hand as root, with the same folders."""
        return start(str(programs / name), *args, wrapper=(SERVICE_RUN, user, user, str(programs), str(tmp_path), "--"))

    service = run(str(SERVICE), "NCDBServer")
    wait_port(8001, timeout=60)
    assert call("VariableSetAsString", VariableName="Mode", Value="away")[0] == 200

    # What the README shows for a run by hand, as root: the upload beside the service (it fails
    # without a cloud, after writing the installation's identity into Setup.ini), then the server in
    # the foreground while the service is stopped.
    upload = run("root", "NCDataUpload")
    upload.proc.wait(120)
    _, _, upload_said = upload.stop()
    assert "LicenseKey=" in (data / "Setup.ini").read_text()
    assert service.stop()[0] == 0
    by_hand = run("root", "NCDBServer")
    wait_port(8001, timeout=60)
    assert call("VariableSetAsString", VariableName="Mode", Value="home")[0] == 200
    assert call("VariableSetAsString", VariableName="Light", Value="on")[0] == 200
    code, _, said = by_hand.stop()
    assert code == 0, said
    assert [p for folder in (data, tmp_path / "Images", tmp_path / "Scripts")
            for p in owned_by_others(folder, SERVICE)] == []
    for name, text in (("NCDataUpload", upload_said), ("NCDBServer", said)):
        assert f"{name} runs as uid {SERVICE}, the owner of the data folder {data}, not as root" in text, text

    # The service starts again and reads all of it; its lines reach the day's log.
    service = run(str(SERVICE), "NCDBServer")
    wait_port(8001, timeout=60)
    assert call("GetDevices") == (200, "application/json; charset=utf-8", {"Result": []})
    assert call("VariableGetAsString", VariableName="Mode")[2] == {"Result": "home"}
    assert call("VariableGetAsString", VariableName="Light")[2] == {"Result": "on"}
    log = data / "Logs" / (datetime.date.today().strftime("%Y%m%d") + ".log")
    before = log.stat().st_size
    assert call("VariableDelete", VariableName="Light")[0] == 200
    assert call("WriteLogEntry", EntryText="the service writes here")[0] == 200
    assert "the service writes here" in read_logs(str(data)) and log.stat().st_size > before

    # Files the service cannot read (left by an earlier version's run as root) are said to be
    # unreadable, with the reason, never missing; every call answers its error as JSON.
    os.chown(data / "Variables" / "Mode.txt", 0, 0)
    os.chmod(data / "Variables" / "Mode.txt", 0o600)
    assert call("VariableGetAsString", VariableName="Mode")[1:] == (
        "application/json; charset=utf-8",
        {"Exception": {"ClassName": "EOSError", "Message": 'Cannot read variable "Mode": Permission denied'}})
    replaced = data / "Setup.ini.root"
    replaced.write_bytes((data / "Setup.ini").read_bytes())
    os.chmod(replaced, 0o600)
    os.replace(replaced, data / "Setup.ini")  # as root's run replaced it: a new file, root's
    # The login settings are read again within a second.
    status, kind, answer = wait_for(lambda: (lambda r: r if r[0] != 200 else None)(call("GetDevices")), 30,
                                    what="the settings read again")
    assert (status, kind) == (500, "application/json; charset=utf-8"), answer
    assert answer == {"Exception": {"ClassName": "EOSError",
                                    "Message": f'Cannot read "{data}/Setup.ini": Permission denied'}}
    service.stop()


def install_for_real(tmp_path, programs, data, times=1, before=""):
    """-install as the README runs it (no stand-in root: the walk that gives the folders runs), `times`
    over, its units written to a private /etc/systemd/system (tmp_path/units), in a mount namespace of its
    own where the shell commands `before` run first."""
    env = dict(os.environ, NC_DATA_DIR=str(data), NC_IMAGES_DIR=str(tmp_path / "Images"),
               NC_SCRIPTS_DIR=str(tmp_path / "Scripts"), NC_SYSTEMCTL="/bin/true")
    env.pop("NC_SYSTEMD_ROOT", None)
    units = tmp_path / "units"
    units.mkdir(exist_ok=True)
    script = (f'mount --bind "{units}" /etc/systemd/system && mount --bind "{units}" /etc/polkit-1/rules.d && '
              f'{before} failed=0; for i in $(seq "$1"); do "{programs}/NCDBServer" -install -user nobody || failed=1; '
              'done; exit $failed')
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(times)],
                          env=env, capture_output=True, text=True, timeout=600)


# The folder's owner, swapping a subfolder of the data folder with a link to a folder of root's, as
# fast as it can, until its standard input closes.
SWAPPER = r"""
import ctypes, os, sys, threading
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
data = int(sys.argv[1])  # the data folder, open: the way to it is root's
done = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
swaps = 0
print("swapping", flush=True)
while not done.is_set():
    if libc.renameat2(data, b"sub", data, b"link", RENAME_EXCHANGE) == 0:
        swaps += 1
print(swaps, flush=True)
"""


def test_install_racing_a_swapper_gives_the_service_nothing_outside_its_folders(tmp_path):
    """-install as the README runs it while the service's user swaps what it owns."""
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    secret = tmp_path / "secret"
    secret.mkdir(mode=0o700)
    data = tmp_path / "Data"
    (data / "sub").mkdir(parents=True)
    names = ["shadow"] + [f"f{i}" for i in range(100)]
    for name in names:
        (secret / name).write_text("root's\n")
        os.chmod(secret / name, 0o600)
        (data / "sub" / name).write_text("the service's\n")
    os.symlink(secret, data / "link")
    # Another file system mounted in the data folder (this test's own mount namespace) is not entered.
    (data / "mounted").mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", str(data / "mounted")], check=True)
    (data / "mounted" / "shadow").write_text("root's\n")
    try:
        said = install_for_real(tmp_path, programs, data).stdout
        # Everything is the service's but what the other file system holds.
        assert set(owned_by_others(data, NOBODY)) == {str(data / "mounted"), str(data / "mounted" / "shadow")}
    finally:
        subprocess.run(["umount", str(data / "mounted")], check=True)
    assert f"NidoraCoreDBServer: runs as nobody (named by -user)" in said, said
    folder = os.open(data, os.O_RDONLY | os.O_DIRECTORY)
    swapper = subprocess.Popen(["/usr/bin/python3", "-c", SWAPPER, str(folder)], user=NOBODY, group=NOBODY,
                               pass_fds=[folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    os.close(folder)
    assert swapper.stdout.readline() == "swapping\n"
    try:
        racing = install_for_real(tmp_path, programs, data, times=10)
    finally:
        swapper.stdin.close()
        swaps = int(swapper.stdout.read())
        swapper.wait(30)
    assert swaps > 1000
    assert [str(p) for p in owned_by_others(secret, 0)] == []
    assert racing.returncode == 0, racing.stdout + racing.stderr
    assert "User=nobody" in (tmp_path / "units" / "NidoraCoreDBServer.service").read_text()


def root_only_folder(folder):
    """A folder of root's alone, holding files of root's alone."""
    folder.mkdir(mode=0o700)
    for name in ("shadow", "f1", "f2"):
        (folder / name).write_text("root's\n")
        os.chmod(folder / name, 0o600)
    return folder


@pytest.mark.parametrize("kind", ["folder", "file"])
def test_install_enters_no_bind_mount_in_the_data_folder(tmp_path, kind):
    """A bind mount (only root makes one) shares its file system with the data folder; its mount is
    another."""
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    secret = root_only_folder(tmp_path / "secret")
    data = tmp_path / "Data"
    data.mkdir()
    (data / "mine").write_text("the service's\n")
    if kind == "folder":
        (data / "bind").mkdir()
        before = f'mount --bind "{secret}" "{data}/bind" &&'
    else:
        (data / "bind").write_text("")
        before = f'mount --bind "{secret}/shadow" "{data}/bind" &&'
    r = install_for_real(tmp_path, programs, data, before=before)
    assert r.returncode == 0, r.stdout + r.stderr
    assert owned_by_others(secret, 0) == []
    assert set(owned_by_others(data, NOBODY)) == {str(data / "bind")}  # the mount point beneath, root's


def make_chain(folder, depth):
    """A chain of `depth` folders named "d" below folder, made from descriptors: no path reaches that deep."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def chain_owners(folder):
    """The owner of each folder of the chain, from the top down."""
    owners = []
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        while True:
            try:
                below = os.open("d", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            except FileNotFoundError:
                return owners
            os.close(fd)
            fd = below
            owners.append(os.fstat(fd).st_uid)
    finally:
        os.close(fd)


def remove_chain(folder):
    """Removes the chain without recursion (too deep for shutil.rmtree): the second folder takes the
    first's place, level by level."""
    top = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        while True:
            try:
                os.rename("d/d", "next", src_dir_fd=top, dst_dir_fd=top)
            except FileNotFoundError:
                os.rmdir("d", dir_fd=top)
                return
            os.rmdir("d", dir_fd=top)
            os.rename("next", "d", src_dir_fd=top, dst_dir_fd=top)
    finally:
        os.close(top)


GIVEN_DEPTH = 2048  # deeper, no path of the system reaches


@pytest.mark.parametrize("depth, limit", [(600, "ulimit -n 1024"), (30000, "ulimit -s 1024")],
                         ids=["600 levels, 1,024 files", "30,000 levels, 1 MiB of stack"])
def test_a_deep_chain_of_folders_neither_stops_nor_crashes_install(tmp_path, depth, limit):
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    data = tmp_path / "Data"
    data.mkdir()
    make_chain(data, depth)
    try:
        r = install_for_real(tmp_path, programs, data, before=f"{limit} &&")
        owners = chain_owners(data)
    finally:
        remove_chain(data)
    said = r.stdout + r.stderr
    assert r.returncode == 0, said[-3000:]
    given = min(depth, GIVEN_DEPTH)
    assert owners == [NOBODY] * given + [0] * (depth - given)
    if depth > GIVEN_DEPTH:
        assert (f"NidoraCoreDBServer: left {data}/…" + "/d" * 80 + f" ({GIVEN_DEPTH} folders down) as it is: what it "
                f"holds lies more than {GIVEN_DEPTH} folders deep, where no path reaches\n") in r.stdout, r.stdout
    assert len(said) < 2000, said


BUILDER = 60000  # the account that built the programs


def layout(folder):
    """/opt/nidoracore/Server as an install has it, below folder: the program and what lies beside it."""
    programs = folder / "opt" / "nidoracore" / "Server"
    programs.mkdir(parents=True)
    place_program("NCDBServer", programs)
    (programs / "www").mkdir()
    (programs / "www" / "index.html").write_text("<p>\n")
    return programs


def install_offline(tmp_path, program, before=None):
    """-install into a stand-in root; after the shell command `before`, in a mount namespace of its own."""
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(tmp_path / "Data"),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"))
    argv = [str(program), "-install"]
    if before:
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", f'{before} && exec "$0" "$1"', *argv]
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60)


def setfacl(*args):
    subprocess.run(["setfacl", *map(str, args)], check=True)


def script_of(path, owner=0):
    """A file that root would run, of owner's."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n")
    os.chmod(path, 0o755)
    os.chown(path, owner, owner)
    return path


def home_of_another(t):
    """T/home/op, the home of the account that built the programs, with a program in it."""
    home = t / "home" / "op"
    script_of(home / "nc" / "NCScriptHost", BUILDER)
    os.chown(home / "nc", BUILDER, BUILDER)
    os.chown(home, BUILDER, BUILDER)
    return home


def root_group_holds(t, passwd="", group="root:x:0:op\n"):
    """Root's group with another account in it, in the stand-in root's accounts (NC_SYSTEMD_ROOT)."""
    (t / "root" / "etc").mkdir(parents=True, exist_ok=True)
    (t / "root" / "etc" / "passwd").write_text("root:x:0:0::/root:/bin/sh\n" + passwd)
    (t / "root" / "etc" / "group").write_text(group)


def program_a_link_into_a_home(p, t):
    place_program("NCDBServer", home_of_another(t) / "nc")
    os.unlink(p / "NCDBServer")
    os.symlink(t / "home" / "op" / "nc" / "NCDBServer", p / "NCDBServer")


# What the mends say: make the program folder root's (an access control list removed first), make a
# folder on the way root's, copy the programs elsewhere, or remove a link.
WALK = ("Another account than root may change \"{E}\" ({how}), and root runs the programs in \"{P}\": make them "
        "root's alone with  {acl}chown -R root:root {P} && chmod -R go-w {P}  and run -install again")
WAY = ("The programs \"{P}\" lie in \"{X}\", which another account than root may change ({how}): make it root's "
       "alone with  {acl}chown root:root {X} && chmod go-w {X}  and run -install again")
MOVE = ("The programs \"{P}\" lie in \"{X}\", which another account than root may change ({how}): put root's own "
        "copy of the program folder in a folder of root's alone, such as /opt/nidoracore/Server (a copy, not a "
        "link), and run -install from there")
LINKED = ("Another account than root may change \"{E}\" ({how}), and the link \"{L}\" leads there: remove the link "
          "with  rm {L}  and run -install again")
LINK_WAY = ("Another account than root may change \"{X}\" ({how}), on the way the link \"{L}\" leads: remove the "
            "link with  rm {L}  and run -install again")
NOWHERE = ("The link \"{L}\" leads to \"{W}\", which does not exist{made}: remove the link with  rm {L}  and run "
           "-install again")
SHARED = ", and another account than root may make it (\"{D}\": every account may write it)"
PROCESS = ("The link \"{L}\" leads to \"{W}\", into \"{at}\"{via}, whose meaning depends on the process that follows "
           "it: remove the link with  rm {L}  and run -install again")
OWNED = "it belongs to uid 60000"
CWD_BIN = "/proc/self/cwd/NCScriptHost.bin"
LISTED = "an access control list entry lets uid 60000 write it"

# (what another account may change, made below the program folder P, in the test's folder T; what
# -install says of it, with the what, how and where filled in; whether the mend it names can be run
# here: a copy elsewhere is left to root)
PROGRAM_CASES = [
    ("the folder", lambda p, t: os.chown(p, BUILDER, BUILDER), WALK, dict(E="{P}", how=OWNED)),
    ("a program beside", lambda p, t: script_of(p / "NCScriptHost", BUILDER), WALK,
     dict(E="{P}/NCScriptHost", how=OWNED)),
    ("a folder its group writes", lambda p, t: [os.chown(p / "www", 0, BUILDER), os.chmod(p / "www", 0o775)], WALK,
     dict(E="{P}/www", how="its group gid 60000 may write it")),
    ("a file anyone writes", lambda p, t: os.chmod(p / "www" / "index.html", 0o666), WALK,
     dict(E="{P}/www/index.html", how="every account may write it")),
    # A folder on the way that is not on the way to root's own copy stays as its owner shared it.
    ("the folder above", lambda p, t: os.chmod(p.parent, 0o777), MOVE,
     dict(X="{T}/opt/nidoracore", how="every account may write it")),
    # Access control lists: entries count as the mode bits do.
    ("a list on a program beside", lambda p, t: setfacl("-m", f"u:{BUILDER}:rwx", script_of(p / "NCScriptHost")),
     WALK, dict(E="{P}/NCScriptHost", how=LISTED, acl="setfacl -R -b {P} && ")),
    ("a list on the folder", lambda p, t: setfacl("-m", f"u:{BUILDER}:rwx", p), WALK,
     dict(E="{P}", how=LISTED, acl="setfacl -R -b {P} && ")),
    ("a group's entry", lambda p, t: setfacl("-m", "g:users:rwx", p / "www"), WALK,
     dict(E="{P}/www", how="an access control list entry lets the group users write it", acl="setfacl -R -b {P} && ")),
    ("a default list", lambda p, t: setfacl("-d", "-m", f"u:{BUILDER}:rwx", p / "www"), WALK,
     dict(E="{P}/www", how="its default access control list lets uid 60000 write what is made in it",
          acl="setfacl -R -b {P} && ")),
    ("a list on the folder above", lambda p, t: setfacl("-m", f"u:{BUILDER}:rwx", p.parent), MOVE,
     dict(X="{T}/opt/nidoracore", how=LISTED)),
    ("a shared build folder above", lambda p, t: [os.chown(p.parent.parent, 0, BUILDER),
                                                  os.chmod(p.parent.parent, 0o2775)], MOVE,
     dict(X="{T}/opt", how="its group gid 60000 may write it")),
    ("the folder above another's", lambda p, t: os.chown(p.parent, BUILDER, BUILDER), MOVE,
     dict(X="{T}/opt/nidoracore", how=OWNED)),
    # Root's group is root's alone only while no other account is in it.
    ("root's group with a member", lambda p, t: [root_group_holds(t), os.chmod(p / "www", 0o775)], WALK,
     dict(E="{P}/www", how="its group root, which holds op, may write it")),
    ("root's group as another's own", lambda p, t: [root_group_holds(t, "op:x:4270:0::/:/bin/sh\n", "root:x:0:\n"),
                                                    os.chmod(p, 0o775)], WALK,
     dict(E="{P}", how="its group root, which holds op, may write it")),
    ("root's group under a second name", lambda p, t: [root_group_holds(t, group="root:x:0:\nwheel0:x:0:op\n"),
                                                       os.chmod(script_of(p / "NCScriptHost"), 0o775)], WALK,
     dict(E="{P}/NCScriptHost", how="its group root, which holds op through wheel0, may write it")),
    # A link of root's is checked where it leads; the mend removes it.
    ("a link into another's home", lambda p, t: [home_of_another(t),
                                                 os.symlink(t / "home/op/nc/NCScriptHost", p / "NCScriptHost")],
     LINK_WAY, dict(X="{T}/home/op", how=OWNED, L="{P}/NCScriptHost")),
    ("a link to another's file", lambda p, t: os.symlink(script_of(t / "other" / "NCScriptHost", BUILDER),
                                                         p / "NCScriptHost"),
     LINKED, dict(E="{T}/other/NCScriptHost", how=OWNED, L="{P}/NCScriptHost")),
    ("a link to a file a list lets another write",
     lambda p, t: [os.symlink(script_of(t / "other" / "NCScriptHost"), p / "NCScriptHost"),
                   setfacl("-m", f"u:{BUILDER}:rwx", t / "other" / "NCScriptHost")],
     LINKED, dict(E="{T}/other/NCScriptHost", how=LISTED, L="{P}/NCScriptHost")),
    ("a link to a folder that holds another's file",
     lambda p, t: [script_of(t / "shared" / "lib" / "plugin.so", BUILDER), os.symlink(t / "shared", p / "lib")],
     LINKED, dict(E="{T}/shared/lib/plugin.so", how=OWNED, L="{P}/lib")),
    ("a link through another's link",
     lambda p, t: [(t / "links").mkdir(), os.symlink(script_of(t / "other" / "NCScriptHost"), t / "links" / "host"),
                   os.lchown(t / "links" / "host", BUILDER, BUILDER),
                   os.symlink(t / "links" / "host", p / "www" / "NCScriptHost")],
     "The link \"{L}\" leads through the link \"{T}/links/host\", which is not root's: remove the link with  rm {L}  "
     "and run -install again", dict(L="{P}/www/NCScriptHost")),
    ("the program a link into another's home", lambda p, t: program_a_link_into_a_home(p, t), MOVE,
     dict(P="{T}/home/op/nc", X="{T}/home/op", how=OWNED)),
    # A link that leads nowhere leads to a name someone may make later: in a sticky folder, anyone.
    ("a link to a name missing in /tmp", lambda p, t: os.symlink(f"/tmp/{t.name}-x", p / "NCScriptHost"), NOWHERE,
     dict(L="{P}/NCScriptHost", W="/tmp/{N}-x", made=SHARED.format(D="/tmp"))),
    ("a link to a name missing in /dev/shm", lambda p, t: os.symlink(f"/dev/shm/{t.name}-x", p / "NCScriptHost"),
     NOWHERE, dict(L="{P}/NCScriptHost", W="/dev/shm/{N}-x", made=SHARED.format(D="/dev/shm"))),
    ("a link to a name missing in /var/tmp", lambda p, t: os.symlink(f"/var/tmp/{t.name}-x", p / "NCScriptHost"),
     NOWHERE, dict(L="{P}/NCScriptHost", W="/var/tmp/{N}-x", made=SHARED.format(D="/var/tmp"))),
    ("a link through a folder missing in /tmp", lambda p, t: os.symlink(f"/tmp/{t.name}-d/x", p / "NCScriptHost"),
     NOWHERE, dict(L="{P}/NCScriptHost", W="/tmp/{N}-d/x", made=SHARED.format(D="/tmp"))),
    ("a relative link to a name missing in /tmp",
     lambda p, t: os.symlink(os.path.relpath(f"/tmp/{t.name}-x", p), p / "NCScriptHost"), NOWHERE,
     dict(L="{P}/NCScriptHost", W="{R}", made=SHARED.format(D="/tmp"))),
    ("a link to a name missing in root's folder", lambda p, t: os.symlink(t / "gone", p / "NCScriptHost"), NOWHERE,
     dict(L="{P}/NCScriptHost", W="{T}/gone")),
    # A link whose meaning depends on the process that follows it: -install would judge what its own
    # process finds there, a later run as root takes what its caller's finds.
    ("a link to the caller's working folder",
     lambda p, t: [script_of(p / "NCScriptHost.bin"), os.symlink(CWD_BIN, p / "NCScriptHost")],
     PROCESS, dict(L="{P}/NCScriptHost", W=CWD_BIN, at="/proc")),
    ("a link to a folder through a process's root",
     lambda p, t: [script_of(t / "shared" / "plugin.so"), os.symlink(f"/proc/self/root{t}/shared", p / "lib")],
     PROCESS, dict(L="{P}/lib", W="/proc/self/root{T}/shared", at="/proc")),
    ("a relative link that climbs to /proc",
     lambda p, t: [script_of(p / "NCScriptHost.bin"), os.symlink(os.path.relpath(CWD_BIN, p), p / "NCScriptHost")],
     PROCESS, dict(L="{P}/NCScriptHost", W="{U}", at="/proc")),
    ("a link to a link into /proc",
     lambda p, t: [(t / "links").mkdir(), os.symlink("/proc/self/exe", t / "links" / "self"),
                   os.symlink(t / "links" / "self", p / "NCScriptHost")],
     PROCESS, dict(L="{P}/NCScriptHost", W="{T}/links/self", at="/proc", via=' through the link "{T}/links/self"')),
    ("a link into a folder that holds a link into /proc",
     lambda p, t: [(t / "shared").mkdir(), os.symlink("/dev/stdout", t / "shared" / "plugin.so"),
                   os.symlink(t / "shared", p / "lib")],
     "The link \"{T}/shared/plugin.so\" leads to \"/dev/stdout\", into \"/dev/stdout\", whose meaning depends on "
     "the process that follows it; the link \"{L}\" leads there: remove the link with  rm {L}  and run -install "
     "again", dict(L="{P}/lib")),
    *[(f"a link to {what}", lambda p, t, text=text: os.symlink(text, p / "NCScriptHost"), PROCESS,
       dict(L="{P}/NCScriptHost", W=text, at=at))
      for what, text, at in [("the program that follows it", "/proc/self/exe", "/proc"),
                             ("a process's root", "/proc/1/root/bin/true", "/proc"),
                             ("a descriptor", "/dev/fd/3", "/dev/fd"),
                             ("the standard input", "/dev/stdin", "/dev/stdin")]],
    ("a link to a folder of root's that holds a link to nothing",
     lambda p, t: [(t / "shared").mkdir(), os.symlink("/tmp/" + t.name + "-x", t / "shared" / "plugin.so"),
                   os.symlink(t / "shared", p / "lib")],
     "The link \"{T}/shared/plugin.so\" leads to \"/tmp/{N}-x\", which does not exist, and another account than root "
     "may make it (\"/tmp\": every account may write it); the link \"{L}\" leads there: remove the link with  rm {L}  "
     "and run -install again", dict(L="{P}/lib")),
]


@pytest.mark.parametrize("case, change, said, parts", PROGRAM_CASES, ids=[c[0] for c in PROGRAM_CASES])
def test_install_refuses_programs_another_account_may_change_and_names_the_mend(tmp_path, case, change, said, parts,
                                                                                  missing_names):
    programs = layout(tmp_path)
    change(programs, tmp_path)
    r = install_offline(tmp_path, programs / "NCDBServer")
    assert r.returncode == 1, r.stdout
    names = dict(P=programs, T=tmp_path, N=tmp_path.name, R=os.path.relpath(f"/tmp/{tmp_path.name}-x", programs),
                 U=os.path.relpath(CWD_BIN, programs))
    values = {k: v.format(**names) for k, v in {"acl": "", "made": "", "via": "", **parts}.items()}
    expected = said.format(**{**names, **values})
    assert expected in r.stderr, r.stderr
    assert not (tmp_path / "root" / "etc/systemd/system").exists()
    if said == MOVE:
        return  # the copy is root's to make
    # What it names mends it, and names nothing of another account's but the install's own folder.
    mend = expected.split("with  ")[1].split("  and run")[0]
    named = [w for w in mend.split() if w.startswith("/")]
    assert named and all(w.startswith(str(programs)) or os.lstat(w).st_uid == 0 for w in named), mend
    subprocess.run(["sh", "-c", mend], check=True)
    r = install_offline(tmp_path, programs / "NCDBServer")
    assert r.returncode == 0, r.stderr


def test_install_refuses_a_link_into_proc_under_another_name(tmp_path):
    """What decides is the file system a link leads into, not how its name is spelled."""
    programs = layout(tmp_path)
    (tmp_path / "p").mkdir()
    os.symlink(tmp_path / "p" / "self" / "exe", programs / "NCScriptHost")
    r = install_offline(tmp_path, programs / "NCDBServer", before=f'mount -t proc proc "{tmp_path}/p"')
    assert r.returncode == 1, r.stdout
    assert PROCESS.format(L=f"{programs}/NCScriptHost", W=f"{tmp_path}/p/self/exe", at=f"{tmp_path}/p",
                          via="") in r.stderr, r.stderr


# What root's own install may hold: links of root's to root's files and folders (also through /bin,
# a link of root's to usr/bin), and list entries that let root alone write.
ACCEPTED_CASES = [
    ("a link to root's program", lambda p, t: os.symlink("/bin/true", p / "NCScriptHost")),
    ("a link within", lambda p, t: os.symlink("www", p / "pages")),
    ("a link to a folder of root's", lambda p, t: [script_of(t / "shared" / "plugin.so"),
                                                   os.symlink("../../../shared", p / "lib")]),
    ("a link to root's file in a sticky folder", lambda p, t: os.symlink(script_of(Path(f"/tmp/{t.name}-x")),
                                                                         p / "NCScriptHost")),
    ("a link to root's folder in a sticky folder",
     lambda p, t: [script_of(Path(f"/tmp/{t.name}-d") / "plugin.so"), os.symlink(f"/tmp/{t.name}-d", p / "lib")]),
    ("root's entries", lambda p, t: [setfacl("-m", "u:0:rwx,g:0:rwx", script_of(p / "NCScriptHost")),
                                     setfacl("-d", "-m", "u:0:rwx", p / "www")]),
]


@pytest.mark.parametrize("case, change", ACCEPTED_CASES, ids=[c[0] for c in ACCEPTED_CASES])
def test_install_takes_programs_only_root_may_change(tmp_path, case, change, missing_names):
    programs = layout(tmp_path)
    change(programs, tmp_path)
    r = install_offline(tmp_path, programs / "NCDBServer")
    assert r.returncode == 0, r.stderr
    assert "Another account" not in r.stderr + r.stdout


def install_as_the_machine_knows(tmp_path, accounts, *args):
    """-install of root's copy in /opt/nidoracore/Server (tmp_path/opt mounted on /opt), with the accounts
    of tmp_path/accounts mounted over the machine's, and its units in a stand-in root."""
    script = (f'mount --bind "{accounts}/passwd" /etc/passwd && mount --bind "{accounts}/group" /etc/group && '
              f'mount --bind "{tmp_path}/opt" /opt && exec /opt/nidoracore/Server/NCDBServer -install "$@"')
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(tmp_path / "Data"),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"))
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", *args],
                          env=env, capture_output=True, text=True, timeout=60)


HOLDS_OP = "its group root, which holds op through wheel0, may write it"


@pytest.mark.parametrize("user", [[], ["-user", "hausdienst"]], ids=["the unit's account", "-user"])
def test_roots_group_under_a_second_name_is_another_accounts(tmp_path, user):
    """gid 0 under a second name with op in it (groupadd -o -g 0 wheel0): the kernel grants op gid 0, so
    whatever root's group may write, op may write."""
    programs = layout(tmp_path)
    accounts = accounts_with(tmp_path, "op", BUILDER, BUILDER, [], more="wheel0:x:0:op\n")
    assert install_as_the_machine_knows(tmp_path, accounts, *user).returncode == 0
    unit = tmp_path / "root/etc/systemd/system/NidoraCoreDBServer.service"
    copy = "/opt/nidoracore"
    for change, said, mend in [
        (lambda: os.chmod(script_of(programs / "NCScriptHost"), 0o775),
         f'Another account than root may change "{copy}/Server/NCScriptHost" ({HOLDS_OP}), and root runs the '
         f'programs in "{copy}/Server": make them root\'s alone with  chown -R root:root {copy}/Server && chmod -R go-w '
         f'{copy}/Server  and run -install again', lambda: os.chmod(programs / "NCScriptHost", 0o755)),
        (lambda: os.chmod(programs.parent, 0o775),
         f'The programs "{copy}/Server" lie in "{copy}", which another account than root may change ({HOLDS_OP}): make '
         f'it root\'s alone with  chown root:root {copy} && chmod go-w {copy}  and run -install again',
         lambda: os.chmod(programs.parent, 0o755)),
        (lambda: os.chmod(unit, 0o664),
         f'"{unit}" is not root\'s alone ({HOLDS_OP}): remove it with  rm {unit}  and run -install again',
         lambda: unit.unlink()),
    ]:
        change()
        r = install_as_the_machine_knows(tmp_path, accounts, *user)
        assert r.returncode == 1 and said in r.stderr, r.stderr
        mend()
        r = install_as_the_machine_knows(tmp_path, accounts, *user)
        assert r.returncode == 0, r.stderr
    assert unit.stat().st_mode & 0o777 == 0o644


@pytest.fixture
def missing_names(tmp_path):
    """What a case made in the folders every account shares, under names of the test's own, goes with it."""
    yield
    for shared in ("/tmp", "/dev/shm", "/var/tmp"):
        for name in os.listdir(shared):
            if name.startswith(tmp_path.name + "-"):
                path = os.path.join(shared, name)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)


def readme_blocks(section):
    """The blocks of command lines of a README section."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        text = f.read()
    body = re.search(rf"^## {re.escape(section)}\n(.*?)(?=^## )", text, re.M | re.S).group(1)
    blocks = re.findall(r"^(?: {4}.*\n)+", body, re.M)
    return [[line[4:] for line in block.rstrip("\n").split("\n")] for block in blocks]


def readme_commands(section):
    """The command lines of a README section."""
    return [line for block in readme_blocks(section) for line in block]


@pytest.mark.parametrize("section", ["Running as services", "Upgrading an installed system"])
def test_the_readmes_copy_of_another_accounts_build_leaves_root_the_programs(tmp_path, section, missing_names):
    # The build of another account, as the build command leaves it in a home whose access control
    # lists give the builder every file (the folders' default lists hand the entry down).
    checkout = tmp_path / "checkout"
    build = checkout / "build" / "release" / "Server"
    (build / "www").mkdir(parents=True)
    shutil.copy(program("NCPublisher"), build)
    (build / "www" / "index.html").write_text("<p>\n")
    give_to(checkout, BUILDER)
    setfacl("-R", "-m", f"u:{BUILDER}:rwx", checkout)
    setfacl("-R", "-d", "-m", f"u:{BUILDER}:rwx", checkout)
    opt = tmp_path / "opt"
    opt.mkdir()
    copies = [c for c in readme_commands(section)
              if re.match(r"sudo (mkdir|cp|chmod) .*(/opt/nidoracore/?$|Server)", c)]
    assert any("build/release/Server" in c for c in copies), copies
    def copy():
        for command in copies:
            command = command.replace("sudo ", "").replace("/opt/nidoracore", str(opt / "nidoracore"))
            # As a root whose files are made for root alone (umask 077): the services must still read them.
            subprocess.run(["bash", "-c", f"umask 077 && mkdir -p {opt}/nidoracore && {command}"], cwd=checkout,
                           check=True)
    copy()
    server = opt / "nidoracore" / "Server"
    copied = owned_by_others(server, -1)  # all of it
    assert len(copied) > 3 and [p for p in copied if os.lstat(p).st_uid != 0 or os.lstat(p).st_mode & 0o022] == []
    assert [p for p in copied if any(a.startswith("system.posix_acl_") for a in os.listxattr(p))] == []
    assert os.stat(server / "NCPublisher").st_mode & 0o777 == 0o755
    assert os.stat(server / "www" / "index.html").st_mode & 0o777 == 0o644
    r = install_offline(tmp_path, server / "NCPublisher")
    assert r.returncode == 0, r.stderr

    # A link in the build to a name another account may make later comes along with the copy.
    os.symlink(f"/tmp/{tmp_path.name}-x", build / "NCScriptHost")
    copy()
    r = install_offline(tmp_path, server / "NCPublisher")
    assert r.returncode == 1, r.stdout
    assert (f'The link "{server}/NCScriptHost" leads to "/tmp/{tmp_path.name}-x", which does not exist, and another '
            f'account than root may make it ("/tmp": every account may write it): remove the link with  rm '
            f'{server}/NCScriptHost  and run -install again') in r.stderr, r.stderr


def stand_in(path, body):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


# What each block runs before the programs' -install, as the stand-ins note it.
BEFORE_INSTALL = {
    "Running as services": [],
    "Upgrading an installed system": ["systemctl stop NidoraCorePublisherServer NidoraCoreVideoServer "
                                      "NidoraCoreControlServer NidoraCoreDBServer", "git pull", "nidoracore build"],
}


@pytest.mark.parametrize("section", BEFORE_INSTALL)
@pytest.mark.parametrize("shell", ["bash", "sh"])
@pytest.mark.parametrize("refused", [False, True], ids=["installed", "refused"])
def test_the_readmes_install_blocks_start_nothing_after_a_refusal(tmp_path, section, shell, refused):
    """The block as written, pasted into a shell: systemctl, git, the build and sudo are stand-ins that
    note what they were asked; the database server's -install is the program's own, the other
    programs' stand-ins."""
    said = tmp_path / "said"
    said.touch()
    note = f'echo "$(basename "$0") $*" >> {said}\n'
    bin_dir = tmp_path / "bin"
    for name in ("systemctl", "git"):
        stand_in(bin_dir / name, note)
    stand_in(bin_dir / "sudo", 'exec "$@"\n')
    checkout = tmp_path / "checkout"
    stand_in(checkout / "scripts" / "nidoracore", note)
    build = checkout / "build" / "release" / "Server"
    (build / "www").mkdir(parents=True)
    (build / "www" / "index.html").write_text("<p>\n")
    for folder in ("Data", "Images", "Scripts"):
        (build.parent / folder).mkdir()
    script_of(build / "NCScriptHost")
    # The installed copy, whose NCScriptHost an earlier cp -a left the builder's when refused: the copy
    # over it keeps its owner.
    server = layout(tmp_path)
    for name in ("NCServer", "NCVideoServer", "NCPublisher"):
        stand_in(server / name, note)
    script_of(server / "NCScriptHost", BUILDER if refused else 0)
    block = "\n".join(next(b for b in readme_blocks(section) if any("-install" in line for line in b))) + "\n"
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", NC_SYSTEMCTL=str(bin_dir / "systemctl"),
               NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(tmp_path / "Data"),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"))
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                        f'mount --bind "{tmp_path}/opt" /opt && exec {shell} -c "$1"', "sh", block],
                       cwd=checkout, env=env, capture_output=True, text=True, timeout=120)
    lines = said.read_text().splitlines()
    before = BEFORE_INSTALL[section]
    assert lines[:len(before)] == before, lines
    started = ("systemctl start NidoraCoreDBServer NidoraCoreControlServer NidoraCoreVideoServer "
               "NidoraCorePublisherServer")
    if not refused:
        assert r.returncode == 0, r.stderr
        assert lines[-4:] == ["NCServer -install", "NCVideoServer -install", "NCPublisher -install", started], lines
        return
    assert ('Another account than root may change "/opt/nidoracore/Server/NCScriptHost" (it belongs to uid 60000), '
            'and root runs the programs in "/opt/nidoracore/Server"') in r.stderr, r.stderr
    # Neither the other programs' -install nor the start ran: the old units stay stopped.
    assert lines[len(before):] == [], lines
    assert r.returncode != 0
