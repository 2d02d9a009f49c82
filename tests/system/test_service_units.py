"""The units that -install writes for the four services, read by systemd's own tools in a root of the
test's own: sandboxed, run as their own user, and the polkit rules that are their only road to root."""
import os
import re
import shutil
import stat
import subprocess
from pathlib import Path

import pytest

from ncsystem import give_to, program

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


def test_the_four_units_run_sandboxed_as_their_own_user(tmp_path):
    root, runs = install(tmp_path)
    for name, service in SERVICES.items():
        assert runs[name].returncode == 0, runs[name].stderr
        assert f"{service}: wrote {unit_path(root, service)} (runs as nidoracore" in runs[name].stdout
    units = [str(unit_path(root, s)) for s in SERVICES.values()]
    verify = subprocess.run(["systemd-analyze", "verify", *units], capture_output=True, text=True, timeout=60)
    assert verify.returncode == 0, verify.stderr
    for unit in units:
        r = subprocess.run(["systemd-analyze", "security", "--offline=true", unit], capture_output=True, text=True,
                           timeout=60)
        score = float(re.search(r"Overall exposure level for \S+: (\d+\.\d)", r.stdout).group(1))
        assert score <= 2.0, f"{unit}: {score}\n{r.stdout}"

    for name, service in SERVICES.items():
        s = settings(unit_path(root, service).read_text())
        assert s["User"] == ["nidoracore"] and s["Group"] == ["nidoracore"]
        assert s["Restart"] == ["on-failure"]
        assert s["CapabilityBoundingSet"] == [""] and s["ProtectSystem"] == ["strict"]
        assert s["RemoveIPC"] == ["no"]  # the change serials outlive a restart of any one service
        assert s["ReadWritePaths"] == [str(tmp_path / "Data"), str(tmp_path / "Images"), str(tmp_path / "Scripts")]
        if name == "NCServer":
            assert s["SupplementaryGroups"] == ["dialout"]
            assert "char-ttyUSB rw" in s["DeviceAllow"] and "PrivateDevices" not in s
        else:
            assert s["PrivateDevices"] == ["yes"] and "DeviceAllow" not in s and "SupplementaryGroups" not in s
        assert s.get("Nice") == (["-5"] if name == "NCVideoServer" else None)
    # The user is made in the root, not on this machine.
    assert re.search(r"^nidoracore:x:\d+:\d+:NidoraCore services:", (root / "etc/passwd").read_text(), re.M)


def test_another_user_from_the_command_line_kept_on_upgrade_and_names_refused(tmp_path):
    root, runs = install(tmp_path, args=["-user", "hausdienst"])
    assert all(r.returncode == 0 for r in runs.values())
    for name, service in SERVICES.items():
        assert f"{service}: runs as hausdienst (named by -user)" in runs[name].stdout
        assert settings(unit_path(root, service).read_text())["User"] == ["hausdienst"]
    assert re.search(r"^hausdienst:", (root / "etc/passwd").read_text(), re.M)
    # The upgrade's -install, without -user, keeps the account of the installed unit.
    root, runs = install(tmp_path)
    for name, service in SERVICES.items():
        assert runs[name].returncode == 0, runs[name].stderr
        assert f"{service}: runs as hausdienst (User= of the installed unit {unit_path(root, service)})" \
            in runs[name].stdout
        assert settings(unit_path(root, service).read_text())["User"] == ["hausdienst"]

    # Root by any name or group, groups that reach root's files, names systemd would misread, and folders
    # the services must not own, write no unit; an account refused is never said to be the one it runs as.
    programs = os.path.dirname(os.path.realpath(program("NCDBServer")))
    reaching = "The services never run in a group that reaches root's files, devices or powers"
    for case, args, env, reason in [
        ("root", ["-user", "root"], {}, 'The services never run as root ("root" has uid 0 or root\'s group)'),
        ("uid 0", ["-user", "toor"], {}, 'The services never run as root ("toor" has uid 0 or root\'s group)'),
        ("group 0", ["-user", "wheelie"], {}, '("wheelie" has uid 0 or root\'s group)'),
        ("group 0 besides", ["-user", "grp0"], {}, '("grp0" has uid 0 or root\'s group)'),
        ("disk", ["-user", "diskuser"], {}, f'{reaching} ("diskuser" is in disk)'),
        ("shadow", ["-user", "shadowed"], {}, f'{reaching} ("shadowed" is in shadow)'),
        ("sudo", ["-user", "sudoer"], {}, f'{reaching} ("sudoer" is in sudo)'),
        ("name", ["-user", "root\nExecStartPre=/bin/sh"], {}, "is no valid user or group name"),
        ("upper case", ["-user", "ROOT"], {}, '"ROOT" is no valid user or group name'),
        ("uid", ["-user", "0"], {}, '"0" is no valid user or group name'),
        ("number", ["-user", "995"], {}, '"995" is no valid user or group name'),
        ("assignment", ["-user", "a=b"], {}, '"a=b" is no valid user or group name'),
        ("empty", ["-user", ""], {}, '"" is no valid user or group name'),
        ("programs", [], {"NC_SERVER_DIR": programs}, f'"{programs}" holds the programs'),
        ("top", [], {"NC_SERVER_DIR": "/usr"}, '"/usr" is a top folder of the system'),
    ]:
        other = tmp_path / case
        (other / "root/etc").mkdir(parents=True)
        (other / "root/etc/passwd").write_text("toor:x:0:0:root by another name:/root:/bin/sh\n"
                                               "wheelie:x:4242:0:in root's group:/:/bin/sh\n"
                                               "grp0:x:4243:4243:in root's group besides its own:/:/bin/sh\n"
                                               "diskuser:x:4244:4244::/:/bin/sh\nshadowed:x:4245:4245::/:/bin/sh\n"
                                               "sudoer:x:4246:4246::/:/bin/sh\n")
        (other / "root/etc/group").write_text("root:x:0:grp0\ndisk:x:6:diskuser\nsudo:x:27:sudoer\n"
                                              "shadow:x:42:someone,shadowed\n")
        root, runs = install(other, args=args, env=env)
        for name, r in runs.items():
            assert r.returncode != 0 and reason in r.stderr, (case, name, r.stderr)
            assert case in ("programs", "top") or "runs as" not in r.stdout, (case, name, r.stdout)
        assert not (root / "etc/systemd/system").exists() or not os.listdir(root / "etc/systemd/system")


def test_the_services_user_names_neither_the_account_nor_a_folder_to_give(tmp_path):
    """What the services' user writes (Setup.ini in the data folder) decides nothing of -install, which
    root runs."""
    root, runs = install(tmp_path)
    assert all(r.returncode == 0 for r in runs.values())
    # A script run as the services' user writes its wishes into Setup.ini; the upgrade installs again.
    root, runs = install(tmp_path, "[Services]\nUser=root\n[Control Server]\nFirmwareFolder=/etc/sudoers.d\n")
    for name, service in SERVICES.items():
        r = runs[name]
        assert r.returncode == 0, r.stderr
        assert f"{service}: runs as nidoracore (User= of the installed unit {unit_path(root, service)})" in r.stdout
        assert f"{service}: [Services] User in {tmp_path / 'Data'}/Setup.ini is ignored: the services' user may " \
               "write that file" in r.stdout, r.stdout
        assert f"{service}: left the firmware folder /etc/sudoers.d as it is" in r.stdout, r.stdout
        s = settings(unit_path(root, service).read_text())
        assert s["User"] == ["nidoracore"] and s["Group"] == ["nidoracore"]
        assert s["ReadWritePaths"] == [str(tmp_path / "Data"), str(tmp_path / "Images"), str(tmp_path / "Scripts")]

    # Root may not be named on the command line either, nor by a unit that says so.
    units = {service: unit_path(root, service).read_text() for service in SERVICES.values()}
    root, runs = install(tmp_path, args=["-user", "root"])
    assert all(r.returncode == 1 and "The services never run as root" in r.stderr for r in runs.values())
    assert {service: unit_path(root, service).read_text() for service in SERVICES.values()} == units
    for service in SERVICES.values():
        unit_path(root, service).write_text(units[service].replace("User=nidoracore", "User=root"))
    root, runs = install(tmp_path)
    assert all(r.returncode == 1 and "The services never run as root" in r.stderr for r in runs.values())

    # A unit file that another account may write, by its mode or its access control list, names no account.
    for how in (0o666, "u:nobody:rw"):
        for service in SERVICES.values():
            unit_path(root, service).unlink()
            unit_path(root, service).write_text(units[service])
            set_access(unit_path(root, service), how)
        root, runs = install(tmp_path)
        for name, service in SERVICES.items():
            assert runs[name].returncode == 1, (how, runs[name].stdout)
            assert f'"{unit_path(root, service)}" is not root\'s alone' in runs[name].stderr, runs[name].stderr
            assert unit_path(root, service).read_text() == units[service]


# (a drop-in of root's for the database server's unit, its mode or access control list entry, -install's
# exit code and what it says)
DROP_INS = [
    ("[Service]\nUser=hausdienst\n", 0o644, 0, "runs as hausdienst (User= of the drop-in {drop_in}, which systemd "
                                                "takes over nidoracore, User= of the installed unit {unit})"),
    ("[Service]\nUser=root\n", 0o644, 1, 'The services never run as root ("root" has uid 0'),
    ("[Service]\nUser=\n", 0o644, 1, 'The services never run as root ("root" has uid 0'),  # systemd's default
    ("[Unit]\nUser=root\n", 0o644, 0, "runs as nidoracore (User= of the installed unit {unit})"),  # not the service's
    ("[Service]\nUser=hausdienst\n", 0o666, 1, '"{drop_in}" is not root\'s alone'),
    ("[Service]\nUser=hausdienst\n", "u:nobody:rw", 1,
     '"{drop_in}" is not root\'s alone (an access control list entry lets nobody write it)'),
]


def set_access(path, how):
    """A mode, or an access control list entry beside mode 0644."""
    if isinstance(how, int):
        os.chmod(path, how)
    else:
        os.chmod(path, 0o644)
        subprocess.run(["setfacl", "-m", how, str(path)], check=True)


def test_install_says_what_systemd_runs_a_drop_in_and_a_mask_included(tmp_path):
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    unit = unit_path(root, "NidoraCoreDBServer")
    written = unit.read_text()
    folder = root / "etc/systemd/system"
    # One for every service, sorted before the unit's own: what the unit's names counts.
    (folder / "service.d").mkdir()
    (folder / "service.d" / "10-all.conf").write_text("[Service]\nUser=nidoracore\n")
    (folder / "NidoraCoreDBServer.service.d").mkdir()
    drop_in = folder / "NidoraCoreDBServer.service.d" / "50-account.conf"
    for text, how, code, said in DROP_INS:
        drop_in.unlink(missing_ok=True)
        drop_in.write_text(text)
        set_access(drop_in, how)
        _, runs = install(tmp_path, programs=["NCDBServer"])
        r = runs["NCDBServer"]
        said = said.format(drop_in=drop_in, unit=unit)
        assert r.returncode == code and said in (r.stdout if code == 0 else r.stderr), (text, how, r.stdout, r.stderr)
        if code == 0:
            assert settings(unit.read_text())["User"] == [said.split()[2]]
        else:
            assert unit.read_text() == written
        unit.write_text(written)

    # A drop-in of root's linked to /dev/null masks one of its name further on, as systemd lets root.
    drop_in.unlink()
    drop_in.symlink_to("/dev/null")
    _, runs = install(tmp_path, programs=["NCDBServer"])
    # (systemctl --root then finds no unit to enable in the stand-in root: its own limit, not the check's)
    assert "NidoraCoreDBServer: runs as nidoracore" in runs["NCDBServer"].stdout, runs["NCDBServer"].stderr

    # A masked unit stays masked, and -install says how to unmask it.
    drop_in.unlink()
    unit.unlink()
    unit.symlink_to("/dev/null")
    _, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 1
    assert (f'The service NidoraCoreDBServer is masked ("{unit}" links to /dev/null): unmask it with  systemctl unmask '
            "NidoraCoreDBServer.service  and run -install again") in runs["NCDBServer"].stderr
    assert os.readlink(unit) == "/dev/null"


OP = 60000  # another account


def service_file(root, what):
    """Where root's unit, a drop-in of root's, or root's polkit rule of the database server lies."""
    folder = root / "etc/systemd/system"
    return {"unit": folder / "NidoraCoreDBServer.service",
            "drop-in": folder / "NidoraCoreDBServer.service.d" / "50-nice.conf",
            "rule": root / "etc/polkit-1/rules.d/50-NidoraCoreDBServer.rules"}[what]


def run_mend(said):
    """Runs the command a refusal names as its mend."""
    mend = said.split("with  ")[1].split("  and run")[0]
    subprocess.run(["sh", "-c", mend], check=True)


# What another account may change, and how -install names that.
TAKEN = [("op's", lambda p: os.chown(p, OP, OP), "it belongs to uid 60000"),
         ("0666", lambda p: os.chmod(p, 0o666), "every account may write it"),
         ("a list entry", lambda p: subprocess.run(["setfacl", "-m", f"u:{OP}:rw", str(p)], check=True),
          "an access control list entry lets uid 60000 write it")]


@pytest.mark.parametrize("user", [[], ["-user", "hausdienst"]], ids=["the unit's account", "-user"])
@pytest.mark.parametrize("what", ["unit", "drop-in", "rule"])
@pytest.mark.parametrize("taken, take, how", TAKEN, ids=[t[0] for t in TAKEN])
def test_a_file_systemd_or_polkit_takes_as_roots_is_refused_when_another_account_may_change_it(
        tmp_path, user, what, taken, take, how):
    root, runs = install(tmp_path, args=user, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    path = service_file(root, what)
    if what == "drop-in":
        path.parent.mkdir()
        path.write_text("[Service]\nNice=1\n")
    before = path.read_text()
    take(path)
    root, runs = install(tmp_path, args=user, programs=["NCDBServer"])
    r = runs["NCDBServer"]
    said = f'"{path}" is not root\'s alone ({how}): remove it with  rm {path}  and run -install again'
    assert r.returncode == 1 and said in r.stderr, r.stdout + r.stderr
    assert path.read_text() == before
    run_mend(said)
    root, runs = install(tmp_path, args=user, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    # What root writes is root's 0644, whatever stood there and whatever root's umask.
    for written in ("unit", "rule"):
        st = service_file(root, written).stat()
        assert (st.st_uid, st.st_gid, st.st_mode & 0o7777) == (0, 0, 0o644), written


def test_what_root_writes_is_roots_0644_whatever_stood_there(tmp_path):
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0
    for what in ("unit", "rule"):
        os.chmod(service_file(root, what), 0o600)
    folder = root / "etc/systemd/system"
    os.chown(folder, 0, OP)
    os.chmod(folder, 0o2755)  # what is made in it would take the folder's group
    r = subprocess.run(["sh", "-c", 'umask 077 && exec "$@"', "sh", program("NCDBServer"), "-install"],
                       env=dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(tmp_path / "Data"),
                                NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts")),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    for what in ("unit", "rule"):
        st = service_file(root, what).stat()
        assert (st.st_uid, st.st_gid, st.st_mode & 0o7777) == (0, 0, 0o644), what


# The folders root's tools read root's word from: where each lies in the root, and who reads what.
SYSTEM_FOLDERS = {"units": ("etc/systemd/system", "systemd reads units"),
                  "drop-ins": ("etc/systemd/system/NidoraCoreDBServer.service.d", "systemd reads drop-ins"),
                  "drop-ins of every service": ("etc/systemd/system/service.d", "systemd reads drop-ins"),
                  "sysusers entries": ("etc/sysusers.d", "systemd-sysusers reads accounts")}


@pytest.mark.parametrize("folder", SYSTEM_FOLDERS)
@pytest.mark.parametrize("taken, take, how", TAKEN, ids=[t[0] for t in TAKEN])
def test_a_folder_systemd_reads_is_refused_when_another_account_may_change_it(tmp_path, folder, taken, take, how):
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0
    where, reads = SYSTEM_FOLDERS[folder]
    path = root / where
    path.mkdir(exist_ok=True)
    take(path)
    for args in ([], ["-user", "nidoracore"]):
        root, runs = install(tmp_path, args=args, programs=["NCDBServer"])
        r = runs["NCDBServer"]
        acl = f"setfacl -b {path} && " if taken == "a list entry" else ""
        said = (f'"{path}" is not root\'s alone ({how}), and {reads} from it: make it root\'s alone with  {acl}chown '
                f'root:root {path} && chmod go-w {path}  and run -install again')
        assert r.returncode == 1 and said in r.stderr, r.stdout + r.stderr
    run_mend(said)
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr


# Where a link replacing a folder of root's tools leads: through /proc to that folder, moved aside.
PROCESS_LINKS = {"absolute": lambda real, link: f"/proc/self/root{real}",
                 "relative": lambda real, link: os.path.relpath(f"/proc/self/root{real}", link.parent)}


@pytest.mark.parametrize("folder, written", [("units", "absolute"), ("drop-ins", "relative"), ("rules", "absolute"),
                                             ("sysusers entries", "relative")])
def test_a_folder_systemd_reads_through_proc_is_refused(tmp_path, folder, written):
    """A link to the folder through /proc/self: -install's own process would find the folder there, while
    systemd, polkit and systemd-sysusers find what their own processes' /proc/self holds."""
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0
    path = root / (SYSTEM_FOLDERS[folder][0] if folder in SYSTEM_FOLDERS else "etc/polkit-1/rules.d")
    real = path.with_name(path.name + ".real")
    path.mkdir(exist_ok=True)
    path.rename(real)
    text = PROCESS_LINKS[written](real, path)
    path.symlink_to(text)
    before = {p.name: p.lstat().st_ino for p in real.iterdir()}  # a file replaced is another
    root, runs = install(tmp_path, programs=["NCDBServer"])
    r = runs["NCDBServer"]
    said = (f'"{path}" leads through the link "{path}" to "{text}", into "/proc", whose meaning depends on the process '
            f'that follows it: remove the link with  rm {path}  and run -install again')
    assert r.returncode == 1 and said in r.stderr, r.stdout + r.stderr
    assert {p.name: p.lstat().st_ino for p in real.iterdir()} == before and os.readlink(path) == text
    run_mend(said)
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr


def tree_state(folder):
    """Each name below folder, folder too, with its owner, group, mode and what a file holds."""
    state = {}
    for parent, dirs, files in os.walk(folder):
        for path in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            st = os.lstat(path)
            held = Path(path).read_text() if stat.S_ISREG(st.st_mode) else None
            state[path] = (st.st_uid, st.st_gid, st.st_mode, held)
    return state


# A link of root's in the place of a folder root's tools read: to a folder of op's in op's home (the way
# there is op's), or to one op was given in a folder of root's. The rules folder is polkit's own, of
# whichever account: only the way to it is judged.
LINKED_FOLDERS = [(f, w) for f in SYSTEM_FOLDERS for w in ("in op's home", "in a folder of root's")] + [
    ("rules", "in op's home")]


@pytest.mark.parametrize("folder, where", LINKED_FOLDERS)
def test_a_folder_systemd_reads_through_a_link_to_another_accounts_folder_is_mended_in_the_links_place(
        tmp_path, folder, where):
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    path = root / (SYSTEM_FOLDERS[folder][0] if folder in SYSTEM_FOLDERS else "etc/polkit-1/rules.d")
    theirs = tmp_path / ("home/op" if where == "in op's home" else "srv") / "folder"
    theirs.mkdir(parents=True)
    (theirs / "note").write_text("op's\n")
    give_to(theirs.parent if where == "in op's home" else theirs, OP)
    if path.exists():
        shutil.rmtree(path)
    path.symlink_to(theirs)
    before = tree_state(theirs.parent)
    root, runs = install(tmp_path, programs=["NCDBServer"])
    r = runs["NCDBServer"]
    mend = f"replace the link with a folder of root's with  rm {path} && mkdir -m 755 {path}  and run -install again"
    if where == "in op's home":
        said = (f'"{path}" lies in "{theirs.parent}", which another account than root may change (it belongs to uid '
                f'60000), on the way the link "{path}" leads: {mend}')
    else:
        said = (f'The link "{path}" leads to "{theirs}", which is not root\'s alone (it belongs to uid 60000), and '
                f'{SYSTEM_FOLDERS[folder][1]} from it: {mend}')
    assert r.returncode == 1 and said in r.stderr, r.stdout + r.stderr
    assert tree_state(theirs.parent) == before
    run_mend(said)
    root, runs = install(tmp_path, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    st = path.lstat()
    assert (st.st_uid, st.st_gid, stat.S_ISDIR(st.st_mode), st.st_mode & 0o7777) == (0, 0, True, 0o755)
    assert tree_state(theirs.parent) == before


def sysusers_entry(root, user):
    return root / "etc/sysusers.d" / f"{user}.conf"


def link_elsewhere(path):
    """The entry a link to a file of another account's elsewhere."""
    elsewhere = path.parent.parent.parent / "elsewhere.conf"
    elsewhere.write_text(path.read_text())
    os.chown(elsewhere, OP, OP)
    path.unlink()
    path.symlink_to(elsewhere)


@pytest.mark.parametrize("taken, take, how", TAKEN + [("a link", link_elsewhere, None)],
                         ids=[t[0] for t in TAKEN] + ["a link"])
def test_the_sysusers_entry_is_refused_when_another_account_may_change_it(tmp_path, taken, take, how):
    """systemd-sysusers takes the entry as root's word at every boot: another account that may change it
    may add itself to any group (m op sudo)."""
    user = "hausdienst"
    args = ["-user", user]
    root, runs = install(tmp_path, args=args, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    entry = sysusers_entry(root, user)
    written = entry.read_text()
    assert written == f'u {user} - "NidoraCore services" - -\n'
    take(entry)
    target = os.readlink(entry) if entry.is_symlink() else None
    root, runs = install(tmp_path, args=args, programs=["NCDBServer"])
    r = runs["NCDBServer"]
    said = (f'"{entry}" is a link, not a file of root\'s alone' if how is None else
            f'"{entry}" is not root\'s alone ({how})') + f": remove it with  rm {entry}  and run -install again"
    assert r.returncode == 1 and said in r.stderr, r.stdout + r.stderr
    assert entry.read_text() == written and (os.readlink(entry) if entry.is_symlink() else None) == target
    run_mend(said)
    root, runs = install(tmp_path, args=args, programs=["NCDBServer"])
    assert runs["NCDBServer"].returncode == 0, runs["NCDBServer"].stderr
    st = entry.lstat()
    assert (st.st_uid, st.st_gid, st.st_mode & 0o7777, stat.S_ISREG(st.st_mode)) == (0, 0, 0o644, True)
    assert entry.read_text() == written
    if target:
        assert os.stat(target).st_uid == OP and Path(target).read_text() == written


def install_measured(tmp_path, setup_size):
    """-install of the database server with a Setup.ini of setup_size bytes, sparse (nothing on disk), that
    names root at its end: its exit code, what it says and its peak memory (KiB)."""
    data = tmp_path / "Data"
    data.mkdir(exist_ok=True)
    tail = b"\r\n[Services]\r\nUser=root\r\n"
    with open(data / "Setup.ini", "wb") as f:
        f.truncate(setup_size - len(tail))
        f.seek(setup_size - len(tail))
        f.write(tail)
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(tmp_path / "root"), NC_DATA_DIR=str(data),
               NC_IMAGES_DIR=str(tmp_path / "Images"), NC_SCRIPTS_DIR=str(tmp_path / "Scripts"))
    proc = subprocess.Popen([program("NCDBServer"), "-install"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    said = proc.stdout.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, said, usage.ru_maxrss


def test_install_reads_a_bounded_part_of_the_setup_the_services_user_writes(tmp_path):
    code, said, small = install_measured(tmp_path, 4096)
    assert code == 0 and "[Services] User in" in said, said
    code, said, large = install_measured(tmp_path, 32 << 20)
    assert code == 0, said
    assert (f"NidoraCoreDBServer: -install reads nothing of {tmp_path / 'Data'}/Setup.ini, which the services' user "
            f'may write: Cannot read "{tmp_path / "Data"}/Setup.ini": it holds more than 1 MiB') in said, said
    assert "[Services] User in" not in said
    assert large - small < 8192, (small, large)  # KiB: the file is not read


POLKIT_HARNESS = """
var rules = [];
var polkit = {Result: {YES: "yes", NO: "no", NOT_HANDLED: null}, addRule: function (f) { rules.push(f); }};
function decide(id, user, details) {
    var action = {id: id, lookup: function (k) { return details[k]; }};
    for (var i = 0; i < rules.length; i++) {
        var r = rules[i](action, {user: user});
        if (r !== null && r !== undefined) return r;
    }
    return "none";
}
"""

# (action, user, details, what the rules of both services together answer)
POLKIT_CASES = [
    ("org.freedesktop.systemd1.manage-units", "nidoracore", {"unit": "NidoraCoreControlServer.service", "verb": "restart"},
     "yes"),
    ("org.freedesktop.login1.reboot", "nidoracore", {}, "yes"),
    ("org.freedesktop.login1.reboot-multiple-sessions", "nidoracore", {}, "yes"),
    ("org.freedesktop.systemd1.manage-units", "nidoracore", {"unit": "NidoraCoreControlServer.service", "verb": "stop"},
     "none"),
    ("org.freedesktop.systemd1.manage-units", "nidoracore", {"unit": "NidoraCoreDBServer.service", "verb": "restart"},
     "none"),
    ("org.freedesktop.systemd1.manage-units", "nidoracore", {"unit": "ssh.service", "verb": "restart"}, "none"),
    ("org.freedesktop.systemd1.manage-unit-files", "nidoracore", {}, "none"),
    ("org.freedesktop.login1.power-off", "nidoracore", {}, "none"),
    ("org.freedesktop.login1.reboot-ignore-inhibit", "nidoracore", {}, "none"),
    ("org.freedesktop.systemd1.manage-units", "someone", {"unit": "NidoraCoreControlServer.service", "verb": "restart"},
     "none"),
    ("org.freedesktop.login1.reboot", "someone", {}, "none"),
]


def test_the_polkit_rules_allow_the_restart_and_the_reboot_alone(tmp_path):
    """The rules as polkit's own JavaScript engine (Duktape, Debian's duk) runs them."""
    import json
    root, runs = install(tmp_path)
    rules = sorted((root / "etc/polkit-1/rules.d").iterdir())
    assert [r.name for r in rules] == ["50-NidoraCoreControlServer.rules", "50-NidoraCoreDBServer.rules"]
    script = POLKIT_HARNESS + "".join(r.read_text() for r in rules)
    for action, user, details, _ in POLKIT_CASES:
        script += f"print(decide({json.dumps(action)}, {json.dumps(user)}, {json.dumps(details)}));\n"
    (tmp_path / "rules.js").write_text(script)
    r = subprocess.run(["duk", str(tmp_path / "rules.js")], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == [case[3] for case in POLKIT_CASES]

    # The control server's rule alone grants no restart.
    alone = POLKIT_HARNESS + (root / "etc/polkit-1/rules.d/50-NidoraCoreControlServer.rules").read_text()
    alone += 'print(decide("org.freedesktop.systemd1.manage-units", "nidoracore", ' \
             '{unit: "NidoraCoreControlServer.service", verb: "restart"}));\n'
    (tmp_path / "alone.js").write_text(alone)
    assert subprocess.run(["duk", str(tmp_path / "alone.js")], capture_output=True, text=True,
                          timeout=60).stdout.split() == ["none"]

    # Uninstall takes the rules away with the units.
    _, runs = install(tmp_path, switch="-uninstall")
    assert all(r.returncode == 0 for r in runs.values())
    assert list((root / "etc/polkit-1/rules.d").iterdir()) == []
