"""The units that -install writes for the four services, read by systemd's own tools in a root of the
test's own: sandboxed, run as their own user, and the polkit rules that are their only road to root."""
import os
import re
import subprocess

from ncsystem import program
from service_install import SERVICES, install, settings, unit_path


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
