"""The units that -install writes for the four services, read by systemd's own tools in a root of the
test's own: sandboxed, run as their own user, and the polkit rules that are their only road to root."""
import os
import re
import subprocess

from ncsystem import program

SERVICES = {"NCDBServer": "NidoraCoreDBServer", "NCServer": "NidoraCoreControlServer",
            "NCVideoServer": "NidoraCoreVideoServer", "NCPublisher": "NidoraCorePublisherServer"}


def install(tmp_path, setup=None, switch="-install", args=(), env=None):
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
            for name in SERVICES}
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

    # Root by any name, a name systemd would misread, and folders the services must not own, write no unit.
    programs = os.path.dirname(os.path.realpath(program("NCDBServer")))
    for case, args, env, reason in [
        ("root", ["-user", "root"], {}, 'The services never run as root ("root" has uid 0 or root\'s group)'),
        ("uid 0", ["-user", "toor"], {}, 'The services never run as root ("toor" has uid 0 or root\'s group)'),
        ("group 0", ["-user", "wheelie"], {}, '("wheelie" has uid 0 or root\'s group)'),
        ("name", ["-user", "root\nExecStartPre=/bin/sh"], {}, "is no valid user or group name"),
        ("programs", [], {"NC_SERVER_DIR": programs}, f'"{programs}" holds the programs'),
        ("top", [], {"NC_SERVER_DIR": "/usr"}, '"/usr" is a top folder of the system'),
    ]:
        other = tmp_path / case
        (other / "root/etc").mkdir(parents=True)
        (other / "root/etc/passwd").write_text("toor:x:0:0:root by another name:/root:/bin/sh\n"
                                               "wheelie:x:4242:0:in root's group:/:/bin/sh\n")
        root, runs = install(other, args=args, env=env)
        for name, r in runs.items():
            assert r.returncode != 0 and reason in r.stderr, (case, name, r.stderr)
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

    # A unit file that another account may write names no account.
    for service in SERVICES.values():
        unit_path(root, service).write_text(units[service])
        os.chmod(unit_path(root, service), 0o666)
    root, runs = install(tmp_path)
    for name, service in SERVICES.items():
        assert runs[name].returncode == 1
        assert f'"{unit_path(root, service)}" is not root\'s alone' in runs[name].stderr, runs[name].stderr
        assert unit_path(root, service).read_text() == units[service]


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
