"""-install's judge of what root runs (no account but root may change it, now or later), checked against
the kernel itself over many generated program folders: processes of other accounts (op, guest and
stray), with the groups the case's group file grants them, try to change what root would run, and the
judge must refuse exactly when one of them manages to, or a link leads nowhere, or a link leads where
what it names depends on the process that follows it (/proc, /dev/fd, /dev/stdin…), or a rule of the
judge's own that is stricter than the kernel says so (RULES).

The cases come from a seeded generator (roots_alone_corpus.json keeps the seeds each run takes and the
cases that once showed a disagreement, as trees); a failing case prints its seed and its tree."""
import ctypes
import json
import os
import random
import re
import shutil
import stat
import subprocess
import traceback
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from ncsystem import place_program

HERE = Path(__file__).resolve().parent
CORPUS = json.loads((HERE / "roots_alone_corpus.json").read_text())

OP, GUEST, STRAY, MATE = 60000, 60001, 60009, 60010
# Every group has op or guest in it, so that what a group may do, one of them tries; stray is in none
# but its own, so that what every account may do, it tries where op and guest are both in the group;
# mate is in every group, as the account that holds root's group is (SHADOWED_MEMBERS), and owns and
# is named in nothing.
ACCOUNTS = {"op": OP, "guest": GUEST, "stray": STRAY, "mate": MATE}
GIDS = {"op": 60000, "guest": 60001, "crew": 60002, "team": 60003}

FOLDER_MODES = [0o755, 0o775, 0o777, 0o770, 0o750, 0o700, 0o711, 0o1777, 0o1775, 0o2775, 0o2755, 0o3777, 0o757,
                0o730, 0o703, 0o766]
FILE_MODES = [0o644, 0o664, 0o666, 0o755, 0o775, 0o600, 0o640, 0o444, 0o4755, 0o2775, 0o646, 0o662]
ACCESS_ENTRIES = ["u:op:rwx", "u:guest:rw-", "u:op:r-x", "u:guest:-w-", "g:crew:rwx", "g:team:rw-", "g:guest:r-x",
                  "g:op:-wx", "g:0:rwx", "g::rwx", "o::rwx", "m::r-x", "m::rwx"]
DEFAULT_ENTRIES = ["u:op:rwx", "u:guest:rw-", "u:op:r-x", "g:crew:rwx", "g:team:-w-", "g:0:rwx", "g::rwx", "o::rw-",
                   "m::r-x", "m::rw-"]


# Where a link leads when what it names depends on the process that follows it: each of these the
# judge's own process resolves to something root's (its working folder is the program folder).
PROCESS_TARGETS = ["/proc/self/cwd/NCDBServer", "/proc/self/exe", "/proc/self/root{C}/vault/f",
                   "/proc/self/root{C}/vault/sub", "/dev/fd/0", "/dev/stdin", "../" * 40 + "proc/self/root{C}/vault/f",
                   "{C}/vault/self/f"]


# The generator. A case is a tree below its folder C: a way (0-2 folders) to the program folder P, what
# P holds, a folder elsewhere, root's sticky folder every account may write (shared, 1777) and root's
# own (vault); links of root's lead between them, absolute or relative, to names that exist and names
# that do not. The tree starts root's alone, and one or two changes (rarely none) make it otherwise or
# not, so that each kind of change often decides a case by itself.

def changed(rng, node):
    """Node with one change: another owner, a mode, root's group writing, an access or default list."""
    kind = node["kind"]
    if kind == "link":
        node["owner"] = rng.choice([OP, GUEST])
        return
    how = rng.choice(["owner", "mode", "mode", "roots group", "roots group", "acl", "acl", "default"])
    if how == "default" and kind != "dir":
        how = "acl"
    if how == "owner":
        node["owner"] = rng.choice([OP, GUEST])
        if rng.random() < 0.5:
            node["mode"] = rng.choice(FOLDER_MODES if kind == "dir" else FILE_MODES)
    elif how == "mode":
        node["group"] = rng.choice([0] + list(GIDS.values()))
        node["mode"] = rng.choice(FOLDER_MODES if kind == "dir" else FILE_MODES)
    elif how == "roots group":
        # Root's group counts as another's only while another account holds it.
        node["group"] = 0
        if rng.random() < 0.5:
            node["mode"] = rng.choice([0o775, 0o2775, 0o1775] if kind == "dir" else [0o664, 0o775])
        else:
            node["acl" if kind != "dir" or rng.random() < 0.5 else "default"] = rng.choice(["g:0:rwx", "g::rwx"])
    elif how == "acl":
        node["acl"] = ",".join(rng.sample(ACCESS_ENTRIES, rng.randint(1, 2)))
    else:
        node["default"] = ",".join(rng.sample(DEFAULT_ENTRIES, rng.randint(1, 2)))


def generate(seed):
    rng = random.Random(seed)
    members = {"op": ["op"], "guest": ["guest"],
               "crew": rng.choice([["op"], ["guest"], ["op", "guest"]]),
               "team": rng.choice([["op"], ["guest"], ["op", "guest"]])}
    # Root's group (gid 0) with another account in it: under a second name, as a member of root's
    # entry, or as an account's own group.
    roots_group = rng.choice([None] * 3 + [("wheel0", "op"), ("wheel0", "guest"), ("root", "op"), ("own", "guest")])
    folder = lambda path, mode=0o755: {"path": path, "kind": "dir", "owner": 0, "group": 0, "mode": mode}
    file = lambda path, mode=0o644, owner=0: {"path": path, "kind": "file", "owner": owner, "group": 0, "mode": mode}
    nodes = [folder("shared", 0o1777), folder("vault", 0o700), file("vault/f", 0o755), folder("vault/sub", 0o700),
             file("vault/sub/g")]
    for name, owner, kind in [("mine", 0, "file"), ("theirs", OP, "file"), ("kept", 0, "dir"),
                              ("guests", GUEST, "dir")]:
        if rng.random() < 0.5:
            nodes.append(file("shared/" + name, owner=owner) if kind == "file" else
                         {**folder("shared/" + name), "owner": owner})
            if kind == "dir":
                nodes.append(file(f"shared/{name}/f", owner=owner))
    way = ["w1", "w1/w2"][:rng.choice([0, 1, 1, 2])]
    programs = (way[-1] + "/" if way else "") + "Server"
    nodes += [folder(w) for w in way] + [folder(programs), {"path": programs + "/NCDBServer", "kind": "program"},
                                          folder("else")]
    links = []

    def fill(at, depth, count):
        for i in range(count):
            kind = rng.choice(["file", "file", "dir", "link", "link"] if depth < 2 else ["file", "link"])
            path = f"{at}/{kind[0]}{i}"
            if kind == "link":
                links.append(path)
            elif kind == "dir":
                nodes.append(folder(path))
                fill(path, depth + 1, rng.randint(0, 2))
            else:
                nodes.append(file(path, rng.choice([0o644, 0o755])))

    fill(programs, 0, rng.randint(1, 4))
    fill("else", 1, rng.randint(1, 3))
    if rng.random() < 0.3:
        links.append("shared/kept/l" if any(n["path"] == "shared/kept" for n in nodes) else "vault/l")
    folders = [n["path"] for n in nodes if n["kind"] == "dir"]
    existing = [n["path"] for n in nodes] + links
    for path in links:
        here = os.path.dirname(path)
        pick = rng.random()
        if pick < 0.88:
            target = rng.choice(existing + ["", "vault/f", "vault/sub"])
        elif pick < 0.94:
            target = rng.choice(folders) + "/" + rng.choice(["gone", "gone/x"])
        else:
            target = rng.choice(["shared/gone", "shared/theirs", "shared/mine", "shared/kept/f", "else/gone/f"])
        if target == path:
            target = "vault/f"
        if rng.random() < 0.5:
            written = "{C}/" + target if target else "{C}"
        else:
            written = os.path.relpath(target or ".", here)
            siblings = [n for n in existing if os.path.dirname(n) == here and n != path]
            if siblings and rng.random() < 0.2:
                # "sibling/..": where the sibling is a link, ".." climbs from what it leads to.
                written = os.path.basename(rng.choice(siblings)) + "/../" + written
        nodes.append({"path": path, "kind": "link", "owner": 0, "target": written})
    # A few links into /proc and the like, drawn from a stream of their own: the rest of each seed's
    # case stays as it was before they came.
    bound = random.Random(f"process {seed}")
    for node in [n for n in nodes if n["kind"] == "link"]:
        if bound.random() < 0.05:
            node["target"] = bound.choice(PROCESS_TARGETS)
            if node["target"].startswith("{C}/vault/self") and not any(n["path"] == "vault/self" for n in nodes):
                # A link to root's link that leads through /proc/self.
                nodes.append({"path": "vault/self", "kind": "link", "owner": 0, "target": "/proc/self/root{C}/vault"})
    if rng.random() < 0.1:
        nodes[0]["default"] = rng.choice(DEFAULT_ENTRIES)
    # The program folder and the way to it thrice as often as the others: every case has them.
    changeable = [n for n in nodes if n["kind"] != "program" and n["path"] != "shared"]
    changeable += [n for n in changeable if n["path"] in way + [programs]] * 2
    for node in {id(n): n for n in rng.sample(changeable, rng.choice([0, 1, 1, 1, 2]))}.values():
        changed(rng, node)
    return {"seed": seed, "members": members, "roots_group": roots_group, "program": programs, "nodes": nodes}


# Building a case, and the accounts the machine knows in it.

def account_files(case):
    passwd = Path("/etc/passwd").read_text()
    group = Path("/etc/group").read_text()
    roots_group = case["roots_group"]
    primary = dict(ACCOUNTS)
    if roots_group and roots_group[0] == "own":
        primary[roots_group[1]] = primary["mate"] = 0
    passwd += "".join(f"{name}:x:{uid}:{primary[name]}::/:/bin/sh\n" for name, uid in ACCOUNTS.items())
    if roots_group and roots_group[0] == "root":
        group = re.sub(r"^root:x:0:$", f"root:x:0:{roots_group[1]},mate", group, flags=re.M)
    group += "".join(f"{name}:x:{gid}:{','.join(case['members'][name] + ['mate'])}\n" for name, gid in GIDS.items())
    group += f"stray:x:{STRAY}:stray\nmate:x:{MATE}:mate\n"
    if roots_group and roots_group[0] == "wheel0":
        group += f"wheel0:x:0:{roots_group[1]},mate\n"
    return passwd, group


def granted(case, account):
    """The gid and groups the kernel grants account at a login, from the case's files (as initgroups)."""
    passwd, group = account_files(case)
    gid = next(int(line.split(":")[3]) for line in passwd.splitlines() if line.split(":")[0] == account)
    groups = {gid} | {int(line.split(":")[2]) for line in group.splitlines()
                      if line.count(":") >= 3 and account in line.split(":")[3].split(",")}
    return gid, sorted(groups)


def build(case, top, programs):
    for node in case["nodes"]:
        path = top / node["path"]
        if node["kind"] == "dir":
            path.mkdir()
        elif node["kind"] == "file":
            path.write_text("#!/bin/sh\n")
        elif node["kind"] == "program":
            os.link(programs / "NCDBServer", path)
        else:
            os.symlink(node["target"].replace("{C}", str(top)), path)
            os.lchown(path, node["owner"], node["owner"])
    for node in case["nodes"]:
        path = top / node["path"]
        if node["kind"] in ("dir", "file"):
            os.chown(path, node["owner"], node["group"])
            os.chmod(path, int(node["mode"], 8) if isinstance(node["mode"], str) else node["mode"])
            for option, entries in (("-m", node.get("acl")), ("-dm", node.get("default"))):
                if entries:
                    subprocess.run(["setfacl", option, entries.replace("op", str(OP)).replace("guest", str(GUEST))
                                    .replace("crew", str(GIDS["crew"])).replace("team", str(GIDS["team"])), path],
                                   check=True)


def judge(case, top, aux):
    """-install's verdict: "refused", "taken", or what else it said."""
    passwd, group = account_files(case)
    (aux / "passwd").write_text(passwd)
    (aux / "group").write_text(group)
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(aux / "root"), NC_DATA_DIR=str(aux / "Data"),
               NC_IMAGES_DIR=str(aux / "Images"), NC_SCRIPTS_DIR=str(aux / "Scripts"))
    script = (f'mount --bind "{aux}/passwd" /etc/passwd && mount --bind "{aux}/group" /etc/group && '
              'exec "$@" -install')
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                        str(top / case["program"] / "NCDBServer")], env=env, capture_output=True, text=True,
                       timeout=120)
    refusal = re.search(r"(Another account than root may change|another account than root may change|which does "
                        r"not exist|which is not root's|too many links|whose meaning depends on the process)", r.stderr)
    if r.returncode == 1 and refusal:
        return "refused", r.stderr.strip().splitlines()[-1]
    if r.returncode == 0:
        return "taken", ""
    return f"failed ({r.returncode})", r.stdout + r.stderr


# The reference. What root runs is found as the kernel resolves paths (a link's ".." climbs from
# where the link leads); what another account may change is what its processes manage to change.

class Leaves(Exception):
    pass


# What the process that follows a link decides: its own view of the system, descriptors and streams.
PROCESS_BOUND = {"/proc", "/dev/fd", "/dev/stdin", "/dev/stdout", "/dev/stderr"}


def resolve(path, bound):
    """The (folder, name) steps from "/" to what path names, and how it ends: ("found", path), ("missing",
    folder, name), ("nowhere", why) or ("process", place) where the process that follows the path decides
    what it names. Raises Leaves for an end outside bound, the test's own folder."""
    parts = deque(path.split("/"))
    at, steps, links = "/", [], 0
    while parts:
        name = parts.popleft()
        if name in ("", "."):
            continue
        if name == "..":
            at = os.path.dirname(at)
            continue
        here = os.path.join(at, name)
        if here in PROCESS_BOUND:
            return steps, ("process", here)
        try:
            st = os.lstat(here)
        except FileNotFoundError:
            if not at.startswith(str(bound) + "/"):
                raise Leaves(here)
            return steps, ("missing", at, name)
        steps.append((at, name))
        if stat.S_ISLNK(st.st_mode):
            links += 1
            if links > 40:
                return steps, ("nowhere", "a loop of links")
            target = os.readlink(here)
            if target.startswith("/"):
                at = "/"
            parts.extendleft(reversed(target.split("/")))
            continue
        if parts and not stat.S_ISDIR(st.st_mode):
            return steps, ("nowhere", f"{here} is no folder")
        at = here
    if not at.startswith(str(bound) + "/"):
        raise Leaves(at)
    return steps, ("found", at)


def resolved(path, bound):
    """resolve(), with the kernel's own lookup of path as a check of where it ends."""
    steps, end = resolve(path, bound)
    if end[0] == "process":
        return steps, end  # the kernel would resolve it for this process alone
    try:
        fd = os.open(path, os.O_PATH)
    except (FileNotFoundError, NotADirectoryError, OSError) as e:
        assert end[0] != "found", (path, end, e)
    else:
        try:
            assert end == ("found", os.readlink(f"/proc/self/fd/{fd}")), (path, end)
        finally:
            os.close(fd)
    return steps, end


def what_root_runs(programs, bound):
    """What root would run or read of the program folder, and the places that lead there."""
    folders, files, way, creatable, nowhere, seen = [], set(), set(), set(), [], set()
    steps, end = resolved(str(programs), bound)
    way.update(steps)
    todo = [end[1]]
    while todo:
        folder = todo.pop(0)
        st = os.stat(folder)
        if (st.st_dev, st.st_ino) in seen:
            continue
        seen.add((st.st_dev, st.st_ino))
        folders.append(folder)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            way.add((folder, name))
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                steps, end = resolved(path, bound)
                way.update(steps)
                if end[0] == "missing":
                    creatable.add(end[1:])
                    nowhere.append(f"{path} leads to {end[2]!r} in {end[1]}, which does not exist")
                elif end[0] == "nowhere":
                    nowhere.append(f"{path} leads nowhere: {end[1]}")
                elif end[0] == "process":
                    nowhere.append(f"{path} leads into {end[1]}, whose meaning depends on the process that follows it")
                elif os.path.isdir(end[1]):
                    todo.append(end[1])
                else:
                    files.add(end[1])
            elif stat.S_ISDIR(st.st_mode):
                todo.append(path)
            else:
                files.add(path)
    return folders, files, way, creatable, nowhere


libc = ctypes.CDLL(None, use_errno=True)
PR_SET_DUMPABLE = 4


def try_as(account, gid, groups, plan):
    """The entries of plan that a process of account (uid, gid, groups as the kernel grants them)
    manages, each undone at once: (what, descriptor, name) on descriptors root opened, as a process
    that kept them from before would have them."""
    readable, writable = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(readable)
            os.setgroups(groups)
            os.setresgid(gid, gid, gid)
            os.setresuid(ACCOUNTS[account], ACCOUNTS[account], ACCOUNTS[account])
            libc.prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)  # its /proc/self, the way back to what root opened
            done = []
            for i, (what, fd, name) in enumerate(plan):
                itself = f"/proc/self/fd/{fd}"
                try:
                    if what == "rename":
                        os.rename(name, name + ".moved", src_dir_fd=fd, dst_dir_fd=fd)
                    elif what == "create":
                        os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd))
                    elif what == "write":
                        os.close(os.open(itself, os.O_WRONLY))
                    elif what == "chmod":
                        os.chmod(itself, name)
                    elif what == "may write" and not os.access(itself, os.W_OK):
                        continue
                except OSError:
                    continue
                done.append(i)
                if what == "rename":
                    os.rename(name + ".moved", name, src_dir_fd=fd, dst_dir_fd=fd)
                elif what == "create":
                    os.unlink(name, dir_fd=fd)
            os.write(writable, json.dumps(done).encode())
        except BaseException:
            os.write(writable, json.dumps(traceback.format_exc()).encode())
        finally:
            os._exit(0)
    os.close(writable)
    said = b""
    while chunk := os.read(readable, 65536):
        said += chunk
    os.close(readable)
    os.waitpid(pid, 0)
    done = json.loads(said)
    assert isinstance(done, list), done
    return done


LATER = "nc-made-later"

# Where the judge is stricter than what the kernel lets the accounts do, it refuses by a rule of its
# own; the reference takes these rules as they stand (a kept case shows each against the kernel alone).
# A link that another account owns counts as that account's, though in a folder of root's it can
# change neither the link nor where it leads.
FOREIGN_LINKS = "a link another account owns"
# A folder another account may write counts as changeable by it, though without search (x) the kernel
# lets it neither make, move nor remove a name there.
WRITE_WITHOUT_SEARCH = "a folder another account may write but not search"
# What root makes later in a folder takes the folder's group, as a copy that keeps its group may,
# though the kernel gives root's new file root's group where the folder does not hand its own down.
FOLDERS_GROUP = "what root makes later takes the folder's group"
# A group's list entry counts for the group, though each of its members may be matched first by a
# named entry of its own that does not let it write (the kernel then takes that entry alone): mate,
# in every group and named nowhere, tries it.
SHADOWED_MEMBERS = "a group entry whose every member a named entry matches first"
RULES = (FOREIGN_LINKS, WRITE_WITHOUT_SEARCH, FOLDERS_GROUP, SHADOWED_MEMBERS)


def snapshot(bound):
    """What the accounts' tries must leave as they found it: each name's mode, owner and lists."""
    state = {}
    for parent, dirs, files in os.walk(bound):
        for name in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            st = os.lstat(name)
            state[name] = (st.st_mode, st.st_uid, st.st_gid, os.listxattr(name, follow_symlinks=False)
                           if not stat.S_ISLNK(st.st_mode) else [])
    return state


def reference(case, top, bound, rules=RULES):
    """ "refused" or "taken", and why, and which kinds of change succeeded: refused when a process of
    another account manages to change what root runs, when a link leads nowhere, or by the rules."""
    folders, files, way, creatable, nowhere = what_root_runs(top / case["program"], bound)
    inside = lambda p: p == str(bound) or p.startswith(str(bound) + "/")
    plan, fds, made = [], [], []

    def opened(path):
        fd = os.open(path, os.O_PATH | os.O_NOFOLLOW)
        fds.append(fd)
        return fd

    before = snapshot(bound)
    try:
        changeable, foreign, passed = set(), [], set()
        for folder, name in sorted(way):
            if not inside(folder):
                continue  # the test's own way, root's
            plan.append(("rename", opened(folder), name))
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if not stat.S_ISLNK(st.st_mode):
                changeable.add(path)
            elif st.st_uid != 0:
                foreign.append(f"{path} is a link of uid {st.st_uid}")
            passed.add(folder)
        for folder in folders:
            plan.append(("create", opened(folder), "nc-new"))
        for folder, name in sorted(creatable):
            plan.append(("create", opened(folder), name))
        for path in sorted(files):
            plan.append(("write", opened(path), None))
        # Root's sticky folder keeps root's entries as they are (what is made anew there, anyone may
        # make first): on the way, only the entry counts.
        kept = lambda f: os.lstat(f).st_mode & stat.S_ISVTX and os.lstat(f).st_uid == 0
        if WRITE_WITHOUT_SEARCH in rules:
            for folder in sorted({f for f in passed if not kept(f)} | set(folders)):
                plan.append(("may write", opened(folder), None))
        # What root makes later in a folder it runs from, or on the way to one (the programs copied
        # anew), as a program asks by default (0666, under root's umask 022): the folder's default
        # list decides who may write it.
        old = os.umask(0o022)
        try:
            for folder in sorted({f for f in passed if not kept(f)} | set(folders)):
                later = os.path.join(folder, LATER)
                os.close(os.open(later, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
                made.append(later)
                if FOLDERS_GROUP in rules:
                    os.chown(later, -1, os.stat(folder).st_gid)
                plan.append(("write", opened(later), None))
        finally:
            os.umask(old)
        # Last, as it may take the set-group-ID bit away (an owner outside the group): root puts it back.
        for path in sorted(changeable | passed | set(folders) | files):
            plan.append(("chmod", opened(path), stat.S_IMODE(os.lstat(path).st_mode)))
        why, kinds = [], set()
        for account in [a for a in ACCOUNTS if a != "mate" or SHADOWED_MEMBERS in rules]:
            gid, groups = granted(case, account)
            managed = try_as(account, gid, groups, plan)
            for what, fd, mode in plan:
                if what == "chmod":
                    os.chmod(f"/proc/self/fd/{fd}", mode)
            for i in managed:
                what, fd, name = plan[i]
                shown = os.readlink(f"/proc/self/fd/{fd}")
                kinds.add((account, "later" if shown.endswith(LATER) else what))
                why.append(f"{account} could {what} {shown}" + (f" {name!r}" if what in ("rename", "create") else ""))
    finally:
        for fd in fds:
            os.close(fd)
        for path in made:
            os.unlink(path)
    assert snapshot(bound) == before, "the accounts' changes were not all undone"
    why += nowhere + (foreign if FOREIGN_LINKS in rules else [])
    return ("refused" if why else "taken"), why, kinds


def shown_case(case, top):
    listing = subprocess.run(["sh", "-c", f'cd "{top}" && ls -lanR . && getfacl -R -n -p -s . 2>/dev/null'],
                             capture_output=True, text=True).stdout
    return json.dumps(case, indent=None) + "\n" + listing


def compare(cases, tmp_path, rules=RULES):
    """The disagreements over cases, each shown with its seed and tree; the verdicts; the kinds of
    change the accounts managed."""
    # One copy of the program, where the build's cannot be linked, for every case to link.
    programs = tmp_path / "programs"
    programs.mkdir(mode=0o700)
    place_program("NCDBServer", programs)
    tops = []
    for i, case in enumerate(cases):
        # Deep below a folder of its own, so that what a link's ".." climbs to stays the case's.
        top, aux = tmp_path / f"c{i}" / ("d/" * 12) / "top", tmp_path / f"a{i}"
        top.mkdir(parents=True)
        aux.mkdir()
        build(case, top, programs)
        tops.append((top, aux))
    with ThreadPoolExecutor(max_workers=min(8, len(os.sched_getaffinity(0)))) as pool:
        verdicts = list(pool.map(lambda c: judge(c[0], *c[1]), zip(cases, tops)))
    found, kinds = [], set()
    for i, (case, (top, aux), (verdict, said)) in enumerate(zip(cases, tops, verdicts)):
        try:
            expected, why, managed = reference(case, top, tmp_path / f"c{i}", rules)
        except Exception as e:
            raise AssertionError(f"seed {case['seed']}: the reference failed: {e!r}\n" + shown_case(case, top)) from e
        kinds |= managed
        if verdict != expected:
            found.append(f"seed {case['seed']}: -install {verdict}: {said}\nthe kernel: {expected}: {why}\n"
                         + shown_case(case, top))
        shutil.rmtree(tmp_path / f"c{i}")
        shutil.rmtree(aux)
    return found, [v for v, _ in verdicts], kinds


def seeds():
    """The corpus's seeds, or NC_ROOTS_ALONE_SEEDS=FIRST:COUNT to look further."""
    if "NC_ROOTS_ALONE_SEEDS" in os.environ:
        first, count = map(int, os.environ["NC_ROOTS_ALONE_SEEDS"].split(":"))
        return list(range(first, first + count))
    return CORPUS["seeds"]


def test_the_judge_agrees_with_the_kernel_over_generated_program_folders(tmp_path):
    for folder in [tmp_path, *tmp_path.parents]:
        st = folder.stat()  # the way to the cases is root's alone: the cases' ways start below it
        assert st.st_uid == 0 and (not st.st_mode & 0o022 or st.st_mode & stat.S_ISVTX), folder
    taken = seeds()
    found, verdicts, kinds = compare([generate(seed) for seed in taken], tmp_path)
    assert not found, f"{len(found)} of {len(taken)} disagree:\n" + "\n".join(found)
    # The cases reach both verdicts, and every account manages every kind of change somewhere.
    if len(taken) >= 100:
        assert min(verdicts.count("refused"), verdicts.count("taken")) > len(taken) // 4, verdicts
        wanted = {(a, k) for a in ACCOUNTS for k in ("rename", "create", "write", "later")} | {
            (a, "chmod") for a in ("op", "guest")}  # stray and mate own nothing
        assert not wanted - kinds, sorted(wanted - kinds)


def kept_cases(against_the_kernel):
    for kept in CORPUS["cases"]:
        if not against_the_kernel:
            yield pytest.param(kept, id=kept["why"])
        elif "without" in kept:
            yield pytest.param(kept, id=kept["why"])


@pytest.mark.parametrize("kept", kept_cases(False))
def test_cases_that_once_disagreed(tmp_path, kept):
    found, _, _ = compare([kept["case"]], tmp_path)
    assert not found, "\n".join(found)


@pytest.mark.parametrize("kept", kept_cases(True))
def test_the_judges_own_rules_against_the_kernel_alone(tmp_path, kept):
    """The judge refuses more than the kernel alone asks by these rules, on purpose (each mend is root's
    own and simple): without the case's rule, the kernel lets no other account change what -install
    refuses."""
    found, _, _ = compare([kept["case"]], tmp_path, [r for r in RULES if r not in kept["without"]])
    assert found, "the kernel alone now agrees with the judge: is the rule still needed?"
