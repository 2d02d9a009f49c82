"""The database server's start: a fresh data folder, and damaged databases that the start repairs,
goes on with or restores through the outside backup program (a fake that records its calls)."""
import contextlib
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import threading

import pytest
import requests

from ncsystem import AccountListener, Program, children, place_program, read_logs, wait_for, wait_port

BASE = "http://127.0.0.1:8001"
SERVICE = BASE + "/json/DBService/"
DATABASES = ("NidoraCore.sqlite", "NCMetering.sqlite")


class Installation:
    """A program folder of its own (Server/ with a copy of NCDBServer and fake outside programs) and its
    data folder beside it (Data/); Backup/ holds what the fake backup program restores."""

    def __init__(self, root):
        self.root = root
        self.server_dir = root / "Server"
        self.data_dir = root / "Data"
        self.backup_dir = root / "Backup"
        self.calls = root / "backup-calls"
        self.upload_args = root / "upload-args"
        self.server_dir.mkdir()
        self.data_dir.mkdir()
        place_program("NCDBServer", self.server_dir)
        self.started = []
        # The switch and whether the metering database is there when the program runs.
        self.write_program("NCCloudBackup", f"""
echo "$1 $(test -e {self.data_dir}/NCMetering.sqlite && echo metering || echo no-metering)" >> {self.calls}
if [ "$1" = -restore ] && [ -d {self.backup_dir} ]; then cp {self.backup_dir}/* {self.data_dir}/; fi
""")
        self.write_program("NCDataUpload", f'cat > {root}/upload-stdin.part; mv {root}/upload-stdin.part {root}/upload-stdin\n'
                                           f'printf "%s\\n" "$#" "$@" > {self.upload_args}\n')

    def write_program(self, name, body):
        path = self.server_dir / name
        path.write_text("#!/bin/sh\n" + body)
        path.chmod(0o755)

    def setup_ini(self, text):
        (self.data_dir / "Setup.ini").write_text(text.replace("\n", "\r\n"))

    def start(self, env=None):
        p = Program(str(self.server_dir / "NCDBServer"), self.data_dir, env=env)
        self.started.append(p)
        return p

    def backup_calls(self):
        return self.calls.read_text().splitlines() if self.calls.exists() else []

    def setting(self, key):
        m = re.search(r"^%s=(.*?)\r?$" % key, (self.data_dir / "Setup.ini").read_text(), re.M | re.I)
        return m.group(1) if m else None

    def logs(self):
        return read_logs(str(self.data_dir))


@pytest.fixture
def installation(tmp_path):
    inst = Installation(tmp_path)
    yield inst
    for p in inst.started:
        p.kill()


def stored_device():
    return {"DeviceID": 0, "Comments": "", "ScriptObjectID": "d", "DeviceModel": "NCX-2000",
            "Description": "Kept", "Technology": 7, "Managed": False, "Address": "0A1B2C3D4E5F", "IsOnline": False,
            "Parameters": []}


@pytest.fixture(scope="module")
def good_databases(tmp_path_factory):
    """Databases that a first start made, with one device and one endpoint stored."""
    inst = Installation(tmp_path_factory.mktemp("good"))
    server = inst.start()
    wait_port(8001)
    device_id = requests.post(SERVICE + "StoreDevice", json={"Device": stored_device()}, timeout=30).json()["Result"]
    endpoint = {"EndpointID": 0, "ScriptObjectID": "e", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
                "Description": "Lamp", "Address": "1", "EndpointType": 2, "Functional": True, "Capabilities": 0,
                "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
    assert requests.post(SERVICE + "StoreEndpoint", json={"Endpoint": endpoint}, timeout=30).status_code == 200
    code, _, err = server.stop()
    assert code == 0, err
    return inst.data_dir


def overwrite_root_page(database, table):
    """Overwrites the first page of the table's b-tree with bytes that are no page."""
    with sqlite3.connect(database) as db:
        page = db.execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (table,)).fetchone()[0]
        size = db.execute("PRAGMA page_size").fetchone()[0]
    db.close()
    with open(database, "r+b") as f:
        f.seek((page - 1) * size)
        f.write(b"\x5a" * size)


def break_index(database):
    """Declares an index over other columns than its entries hold; REINDEX builds it anew."""
    db = sqlite3.connect(database)
    db.execute("PRAGMA writable_schema = ON")
    db.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX IX_Endpoints_Device ON Endpoints (Address, DeviceID)' "
               "WHERE name = 'IX_Endpoints_Device'")
    db.commit()
    db.close()


def damage(kind, data_dir):
    main = str(data_dir / "NidoraCore.sqlite")
    if kind == "index":
        break_index(main)
    elif kind == "alarms page":
        overwrite_root_page(main, "Alarms")
    elif kind == "devices page":
        overwrite_root_page(main, "Devices")
    elif kind == "lost metering":
        os.unlink(data_dir / "NCMetering.sqlite")
    if kind != "lost metering":
        db = sqlite3.connect(main)
        try:
            assert db.execute("PRAGMA integrity_check").fetchall() != [("ok",)]
        except sqlite3.DatabaseError:
            pass  # the check itself gives up on the page
        db.close()


def test_a_fresh_data_folder_starts_with_new_databases(installation):
    shutil.rmtree(installation.data_dir)
    server = installation.start()
    wait_port(8001)
    assert requests.post(SERVICE + "GetDevices", json={}, timeout=30).json() == {"Result": []}
    code, _, err = server.stop()
    assert code == 0, err
    logs = installation.logs()
    assert "DBServer: Database integrity check Ok." in logs
    for name in DATABASES:
        assert os.stat(installation.data_dir / name).st_mode & 0o777 == 0o600
    assert installation.backup_calls() == ["-startok metering", "-noupload metering"]
    assert installation.setting("BackupIntegrity") == "1"
    assert installation.setting("DatabaseIntegrity") == "1"


# kind of damage, [DB Server] BackupIntegrity, whether Backup/ holds the good databases,
# the log lines, the backup program's calls (with whether NCMetering.sqlite existed), DatabaseIntegrity.
RECOVERIES = [
    ("index", 0, True,
     ["Main database data corruption: ", "Database recovered by reindexing."],
     [], "1"),
    ("alarms page", 0, True,
     ["Main database data corruption: ", "Continuing: backups are not integral. Restore is not possible.",
      "Error compacting database: "],
     [], "0"),
    ("alarms page", 1, True,
     ["Main database data corruption: ",
      "Restore operation was successful. The system will now continue using the restored data."],
     ["-prerestore metering", "-restore metering"], "0"),
    ("devices page", 0, True,
     ["Main database data corruption: ",
      "Restore operation was successful. The system will now continue using the restored data."],
     ["-prerestore metering", "-restore metering"], "0"),
    ("lost metering", 0, True,
     ["Metering database data corruption: The file ",
      "Restore operation was successful. The system will now continue using the restored data."],
     ["-prerestore no-metering", "-restore no-metering"], "0"),
]


@pytest.mark.parametrize("kind, backup_integrity, backup, lines, restore_calls, integrity", RECOVERIES)
def test_damaged_databases_are_repaired_kept_or_restored(installation, good_databases, kind, backup_integrity, backup,
                                                          lines, restore_calls, integrity):
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
        if backup:
            installation.backup_dir.mkdir(exist_ok=True)
            shutil.copy2(good_databases / name, installation.backup_dir / name)
    damage(kind, installation.data_dir)
    installation.setup_ini(f"[DB Server]\nBackupIntegrity={backup_integrity}\n")

    server = installation.start()
    wait_port(8001)
    r = requests.post(SERVICE + "GetDevice", json={"DeviceID": 1}, timeout=30)
    assert r.status_code == 200 and r.json()["Result"]["Description"] == "Kept"
    code, _, err = server.stop()
    assert code == 0, err

    logs = installation.logs()
    at = 0
    for line in lines:
        at = logs.find("DBServer: " + line, at)
        assert at >= 0, f"{line!r} missing or out of order in:\n{logs}"
    assert "Restore operation failed" not in logs
    assert installation.backup_calls() == restore_calls + ["-startok metering", "-noupload metering"]
    assert installation.setting("DatabaseIntegrity") == integrity


def test_the_firmware_bookkeeping_left_beside_the_program_is_taken_into_the_data_folder(installation):
    """An earlier version kept AppMgr.ini beside the programs; the program folder is read-only to the
    services now, so the file is copied into the data folder once and read from there."""
    old = "[Machine.0A1B2C3D4E5F]\r\nAppVersion=NCX,1.2\r\n"
    (installation.server_dir / "AppMgr.ini").write_text(old)
    (installation.data_dir / "Firmware").mkdir()
    (installation.data_dir / "Firmware" / "NCX-2000.bin").write_bytes(b"\x00$CV_APPVERSION=NCX,1.3\x00")
    server = installation.start()
    wait_port(8001)
    device_id = requests.post(SERVICE + "StoreDevice", json={"Device": stored_device()}, timeout=30).json()["Result"]
    versions = requests.post(SERVICE + "GetDeviceFirmwareVersions", json={}, timeout=30).json()["Result"]
    assert versions == [{"DeviceID": device_id, "CurrentVersion": "1.2", "LatestVersion": "1.3", "UpgradeProgress": 0}]
    assert requests.post(SERVICE + "ScheduleFirmwareUpdate", json={"Address": "0A1B2C3D4E5F"},
                         timeout=30).status_code == 200
    assert "Force=1" in (installation.data_dir / "AppMgr.ini").read_text()
    assert (installation.server_dir / "AppMgr.ini").read_bytes() == old.encode()
    code, _, err = server.stop()
    assert code == 0, err


def test_a_restore_tells_the_service_manager_it_takes_longer(installation, good_databases, tmp_path):
    """Under the service manager, a start that runs the backup program first asks for the time a
    restore may take, before each run; the fake program says on the same socket when it runs."""
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
        installation.backup_dir.mkdir(exist_ok=True)
        shutil.copy2(good_databases / name, installation.backup_dir / name)
    damage("devices page", installation.data_dir)
    installation.setup_ini("[DB Server]\nBackupIntegrity=1\n")
    path = str(tmp_path / "notify.sock")
    installation.write_program("NCCloudBackup", f"""
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(("RAN=" + sys.argv[1]).encode(), "{path}")' "$1"
if [ "$1" = -restore ]; then cp {installation.backup_dir}/* {installation.data_dir}/; fi
""")
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sock:
        sock.bind(path)
        sock.settimeout(60)
        server = installation.start(env={"NOTIFY_SOCKET": path})
        messages = []
        while not any("READY=1" in m for m in messages):
            messages += sock.recv(4096).decode().split("\n")
    code, _, err = server.stop()
    assert code == 0, err
    order = [m for m in messages if m.startswith(("EXTEND_TIMEOUT_USEC=", "RAN=-prerestore", "RAN=-restore"))]
    assert [m.split("=")[0] + ("" if m.startswith("EXTEND") else m.split("=")[1]) for m in order] == \
        ["EXTEND_TIMEOUT_USEC", "RAN-prerestore", "EXTEND_TIMEOUT_USEC", "RAN-restore"]
    # Each run may take 30 minutes.
    assert all(int(m.split("=")[1]) >= 30 * 60 * 1000000 for m in order if m.startswith("EXTEND"))


GUEST = 4272


@contextlib.contextmanager
def own_listener(host, port):
    with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
        s.bind((host, port))
        s.listen()
        yield


@pytest.mark.parametrize("holder", ["own", "guest"])
def test_a_port_another_program_holds_stops_the_start_before_anything_is_made(installation, holder):
    """Whoever holds port 8001 is named: a program of this account on 0.0.0.0, or another account's
    listener on [::] that takes IPv4 too, beside this machine's IPv4 listeners."""
    shutil.rmtree(installation.data_dir)
    with contextlib.ExitStack() as held:
        if holder == "own":
            held.enter_context(own_listener("0.0.0.0", 8001))
            named = f"{pwd.getpwuid(os.getuid()).pw_name} (uid {os.getuid()})"
        else:
            held.enter_context(own_listener("127.0.0.1", 0))
            held.enter_context(AccountListener(GUEST, 8001, "::"))
            named = f"uid {GUEST}"
        server = installation.start()
        assert server.proc.wait(timeout=60) == 1
    _, out, _ = server.stop()
    assert ("The Pin Wheel database server cannot be started because of the following error: Cannot bind to TCP port "
            f"8001 on IP Address 0.0.0.0: Address already in use ({named} listens on it): is a database server "
            "of another data folder running?") in out, out
    assert not any((installation.data_dir / name).exists() for name in DATABASES)
    assert installation.backup_calls() == []


def test_a_client_that_comes_while_the_start_looks_at_its_port_is_refused_or_served_never_reset(installation):
    """The start looks whether port 8001 is free without listening there: a client that comes
    meanwhile is refused (and tries again) or, once the server listens, served; never taken and then
    reset; and by then the server's sockets listen too. strace holds every listen of the server up for
    1.5 s here, as a busy machine might."""
    listens = installation.root / "listens"
    server = Program(str(installation.server_dir / "NCDBServer"), installation.data_dir,
                     env={"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"},
                     wrapper=["strace", "-f", "-qq", "--seccomp-bpf", "-o", str(listens), "-e", "trace=listen",
                              "-e", "signal=none", "-e", "inject=listen:delay_exit=1500000"])
    installation.started.append(server)

    def connected():
        assert server.proc.poll() is None, "the server ended"
        try:
            return socket.create_connection(("127.0.0.1", 8001), timeout=60)
        except ConnectionRefusedError:
            return None

    with wait_for(connected, 120, 0.01, "a connection to port 8001") as s:
        # The suite's programs go to the server's sockets once the port answers: they listen already.
        for name in ("NCDBServer.sock", "NCDBServer.relay.sock"):
            with socket.socket(socket.AF_UNIX) as program:
                program.connect(str(installation.data_dir / name))
        s.sendall(b"POST /json/DBService/GetDevices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}")
        answer = s.recv(100)
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer
    # strace holds back the signals it is sent: the server, its only child, hears it itself. (The
    # server's own children, briefly copies of it before they run their programs, are not strace's.)
    [traced] = children(server.proc.pid)
    os.kill(traced, signal.SIGINT)
    assert server.proc.wait(timeout=60) == 0
    # Every listen was the server's, and held up: the client came while the port was still free.
    calls = [line.split(None, 1) for line in listens.read_text().splitlines()]
    assert calls and all(pid == str(traced) and call.endswith("= 0 (DELAYED)") for pid, call in calls), calls


def test_without_the_optional_backup_program_the_log_says_so_once_by_name(installation):
    os.unlink(installation.server_dir / "NCCloudBackup")
    server = installation.start()
    wait_port(8001)
    missing = (f"DBServer: Cloud backup: the backup program {installation.server_dir}/NCCloudBackup is not installed "
               "(it is optional): the databases are neither backed up nor restored")
    server.wait_log(missing)
    code, _, err = server.stop()
    assert code == 0, err
    logs = installation.logs()
    assert logs.count(missing) == 1 and "Cloud backup -" not in logs, logs


@pytest.mark.parametrize("backup_program", ["restores nothing", "missing"])
def test_a_failed_restore_stops_the_start(installation, good_databases, backup_program):
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
    damage("devices page", installation.data_dir)
    installation.setup_ini("[DB Server]\nBackupIntegrity=1\n")
    if backup_program == "missing":
        os.unlink(installation.server_dir / "NCCloudBackup")

    server = installation.start()
    assert server.proc.wait(timeout=120) == 1
    logs = installation.logs()
    assert ("DBServer: Restore operation failed. The database and associated data could not be recovered. "
            "Pin Wheel will now stop.") in logs
    expected = [] if backup_program == "missing" else ["-prerestore metering", "-restore metering"]
    assert installation.backup_calls() == expected
    assert ("Cloud backup: the backup program" in logs) == (backup_program == "missing")
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", 8001), timeout=1).close()


@pytest.mark.parametrize("token, arguments, given", [
    ("a b;$(touch pwned)'\"*", ["1", "-tokenstdin"], "a b;$(touch pwned)'\"*"),
    ("", ["0"], ""),
])
def test_the_cloud_token_reaches_the_upload_program_on_its_standard_input(installation, token, arguments, given):
    server = installation.start()
    wait_port(8001)
    r = requests.post(SERVICE + "UpdateCloudCredentials", json={"AccessToken": token}, timeout=30)
    assert (r.status_code, r.json()) == (200, {})
    expected = "".join(a + "\n" for a in arguments)
    wait_for(lambda: installation.upload_args.exists() and installation.upload_args.read_text() == expected,
             what="the upload program's arguments")
    stdin = installation.root / "upload-stdin"
    wait_for(lambda: stdin.exists() and stdin.read_text() == given, what="the token on standard input")
    assert not list(installation.root.rglob("pwned"))
    code, _, err = server.stop()
    assert code == 0, err


@pytest.mark.parametrize("enabled, status", [("-1", 403), ("yes", 403), ("2", 403), ("0", 200)])
def test_a_login_setting_that_is_no_boolean_keeps_logins_on(installation, enabled, status):
    installation.setup_ini(f"[Authentication]\nEnabled={enabled}\nSkipLAN=0\n")
    server = installation.start()
    wait_port(8001)
    assert requests.post(SERVICE + "GetDevices", json={}, timeout=30).status_code == status
    code, _, err = server.stop()
    assert code == 0, err


def no_groups_of_either_form(data_dir):
    """Neither the numbered groups nor the named ones: the upgrade finds nothing to convert from."""
    db = sqlite3.connect(data_dir / "NidoraCore.sqlite")
    db.executescript("DROP TABLE GroupItems; DROP TABLE Groups;")
    db.commit()
    db.close()


@pytest.mark.parametrize("case, reason", [
    ("Setup.ini is a FIFO", "Setup.ini\": it is not a regular file"),
    ("Setup.ini is a folder", "Setup.ini\": it is a folder"),
    ("an old database the upgrade cannot convert", "is not in a form this server knows: table Groups is missing"),
])
def test_a_start_that_fails_says_why_on_the_terminal_and_in_the_daily_log(installation, good_databases, case,
                                                                           reason):
    setup = installation.data_dir / "Setup.ini"
    if case == "Setup.ini is a FIFO":
        os.mkfifo(setup)
    elif case == "Setup.ini is a folder":
        setup.mkdir()
    else:
        for name in DATABASES:
            shutil.copy2(good_databases / name, installation.data_dir / name)
        no_groups_of_either_form(installation.data_dir)
    server = installation.start()
    assert server.proc.wait(timeout=60) == 1
    _, out, err = server.stop()
    terminal = out + err
    message = "The Pin Wheel database server cannot be started because of the following error: "
    assert message in terminal and reason in terminal.split(message, 1)[1], terminal
    logs = installation.logs()
    assert message in logs and reason in logs.split(message, 1)[1], logs


class ExclusiveHold:
    """Holds a database against every other connection, readers included, as a program that copies
    or repairs the file might; release() lets it go."""

    def __init__(self, database):
        self.db = sqlite3.connect(database, isolation_level=None, timeout=0, check_same_thread=False)
        self.db.execute("PRAGMA locking_mode = EXCLUSIVE")
        self.db.execute("BEGIN EXCLUSIVE")
        self.db.execute("SELECT count(*) FROM sqlite_master").fetchall()

    def release(self):
        if self.db:
            self.db.execute("ROLLBACK")
            self.db.close()
            self.db = None


def file_contents(data_dir, names=DATABASES):
    return {name: (data_dir / name).read_bytes() for name in names}


def test_a_database_locked_for_a_moment_is_waited_for_not_restored(installation, good_databases):
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
    installation.backup_dir.mkdir()
    installation.setup_ini("[DB Server]\nBackupIntegrity=1\n")
    # What the backup holds lacks the device stored since: a restore would lose it.
    hold = ExclusiveHold(str(installation.data_dir / "NidoraCore.sqlite"))
    timer = threading.Timer(3, hold.release)
    timer.start()
    try:
        server = installation.start()
        wait_port(8001, timeout=60)
    finally:
        timer.join()
        hold.release()
    r = requests.post(SERVICE + "GetDevice", json={"DeviceID": 1}, timeout=30)
    assert r.status_code == 200 and r.json()["Result"]["Description"] == "Kept"
    code, _, err = server.stop()
    assert code == 0, err
    logs = installation.logs()
    assert "data corruption" not in logs and "DBServer: Database integrity check Ok." in logs, logs
    assert installation.backup_calls() == ["-startok metering", "-noupload metering"]
    assert installation.setting("DatabaseIntegrity") == "1"


def test_a_wait_for_a_locked_database_tells_the_service_manager_how_long_the_start_may_take(
        installation, good_databases, tmp_path):
    """[DB Server] LockWaitSeconds may be longer than the unit's start time-out: while the start waits
    for another program's lock it asks the service manager for the time the wait may take."""
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
    installation.setup_ini("[DB Server]\nBackupIntegrity=1\nLockWaitSeconds=3600\n")
    path = str(tmp_path / "notify.sock")
    hold = ExclusiveHold(str(installation.data_dir / "NidoraCore.sqlite"))
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sock:
            sock.bind(path)
            sock.settimeout(60)
            server = installation.start(env={"NOTIFY_SOCKET": path})
            messages = []
            while not any(m.startswith("EXTEND_TIMEOUT_USEC=") for m in messages):
                messages += sock.recv(4096).decode().split("\n")
            hold.release()
            while not any("READY=1" in m for m in messages):
                messages += sock.recv(4096).decode().split("\n")
    finally:
        hold.release()
    code, _, err = server.stop()
    assert code == 0, err
    extended = [int(m.split("=")[1]) for m in messages if m.startswith("EXTEND_TIMEOUT_USEC=")]
    assert extended[0] >= 3600 * 1000000, messages


def devices_with_other_columns(main):
    db = sqlite3.connect(main)
    db.execute("ALTER TABLE Devices RENAME COLUMN DeviceID TO Ident")
    db.commit()
    db.close()


def devices_as_a_view(main):
    db = sqlite3.connect(main)
    db.executescript("ALTER TABLE Devices RENAME TO DevicesKept; CREATE VIEW Devices AS SELECT Description FROM DevicesKept;")
    db.close()


# What is wrong, what the start says about it. None of them is damage that a backup should replace.
REFUSED = [
    ("locked for longer than the wait", 'NidoraCore.sqlite" is locked by another program; the start waited 2 s for it. '
                                        "It was left unchanged."),
    ("a log that cannot be opened", 'NidoraCore.sqlite" cannot be read: '),
    ("Devices with other columns", "is not in a form this server knows: table Devices has no column DeviceID"),
    ("Devices as a view", "is not in a form this server knows: Devices is a view, not a table"),
]


@pytest.mark.parametrize("case, reason", REFUSED)
def test_a_database_the_start_cannot_use_stops_it_and_is_never_restored_over(installation, good_databases, case,
                                                                              reason):
    main = installation.data_dir / "NidoraCore.sqlite"
    for name in DATABASES:
        shutil.copy2(good_databases / name, installation.data_dir / name)
        installation.backup_dir.mkdir(exist_ok=True)
        shutil.copy2(good_databases / name, installation.backup_dir / name)
    installation.setup_ini("[DB Server]\nBackupIntegrity=1\nLockWaitSeconds=2\n")
    if case == "a log that cannot be opened":
        (installation.data_dir / "NidoraCore.sqlite-wal").mkdir()
    elif case == "Devices with other columns":
        devices_with_other_columns(main)
    elif case == "Devices as a view":
        devices_as_a_view(main)
    before = file_contents(installation.data_dir)
    # Taken after the files were read: closing any descriptor of the file drops this process's locks.
    hold = ExclusiveHold(str(main)) if case == "locked for longer than the wait" else None
    try:
        server = installation.start()
        assert server.proc.wait(timeout=60) == 1
    finally:
        if hold:
            hold.release()
    _, out, err = server.stop()
    message = "The Pin Wheel database server cannot be started because of the following error: "
    logs = installation.logs()
    assert message in logs and reason in logs.split(message, 1)[1], logs
    assert installation.backup_calls() == []
    assert file_contents(installation.data_dir) == before
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", 8001), timeout=1).close()


def test_a_second_server_on_the_same_data_folder_ends_at_once_and_changes_nothing(installation):
    first = installation.start()
    wait_port(8001)
    serials = "/dev/shm/NC.UpdateSerials"
    with open(serials, "rb") as f:
        before = f.read()

    second = installation.start()
    assert second.proc.wait(timeout=30) == 1
    _, out, err = second.stop()
    assert 'Data" is in use by another database server (process %d).' % first.proc.pid in out + err, out + err
    # The running server's caches keep their serials; the databases were not compacted again.
    with open(serials, "rb") as f:
        assert f.read() == before
    assert installation.logs().count("DBServer: Compacting database...") == 1

    assert requests.post(SERVICE + "GetDevices", json={}, timeout=30).json() == {"Result": []}
    code, _, err = first.stop()
    assert code == 0, err


def test_static_files_come_from_the_www_folder_only(installation):
    (installation.server_dir / "install.ini").write_text("[Install]\r\nSecret=1\r\n")
    (installation.server_dir / "www").mkdir()
    (installation.server_dir / "www" / "hello.txt").write_text("hello")
    server = installation.start()
    wait_port(8001)
    for path in ("/NCDBServer", "/install.ini", "/../Server/install.ini", "/www/hello.txt", "/../Data/Setup.ini"):
        r = subprocess.run(["curl", "-s", "--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", BASE + path],
                           capture_output=True, text=True, timeout=30)
        assert r.stdout == "404", path
    r = requests.get(BASE + "/hello.txt", timeout=30)
    assert (r.status_code, r.text) == (200, "hello")
    code, _, err = server.stop()
    assert code == 0, err
