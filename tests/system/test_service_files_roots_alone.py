"""-install refuses a unit, drop-in, rule, sysusers entry or folder of them that root's tools take as
root's word while another account may change it, names the mend, and writes what it writes as root's."""
import os
import shutil
import stat
import subprocess
from pathlib import Path

import pytest

from ncsystem import give_to, program
from service_install import install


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
