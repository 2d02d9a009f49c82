"""The database server's start creates the update-serial table in shared memory and logs its edition;
names another account made there first are never used."""
import os
import signal
import stat
import struct
import subprocess
import sys

import requests

from ncsystem import clear_shared_memory, give_to, place_program, read_logs, wait_for, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
NOBODY = 65534

TABLE = "/dev/shm/NC.UpdateSerials"
SLOTS = 30009


def run_once(start, tmp_path):
    """Starts the server in desktop mode and stops it once its start has ended."""
    data = str(tmp_path / "Data")
    starts = read_logs(data).count("DBServer: starting")
    server = start("NCDBServer", data_dir=data)
    wait_for(lambda: read_logs(data).count("DBServer: starting") > starts, what="the start line")
    code, _, err = server.stop(signal.SIGINT)  # handled only after the start sequence
    assert code == 0, err


def read_table():
    with open(TABLE, "rb") as f:
        data = f.read()
    lock, = struct.unpack_from("<i", data)
    return lock, list(struct.unpack_from(f"<{SLOTS}i", data, 4)), data


def test_desktop_start_creates_the_table(start, tmp_path):
    assert not os.path.exists(TABLE)  # a private /dev/shm of this test
    run_once(start, tmp_path)
    st = os.stat(TABLE)
    assert st.st_size == 120040
    assert stat.S_IMODE(st.st_mode) == 0o660
    lock, slots, data = read_table()
    assert lock == 0
    # The first start makes the plan "My home" (PlanID 1), which renews the plan list's, the plan's and
    # the permissions' serials; every byte of the other start values lies in 0..126.
    renewed = {0, 1, 30007}
    assert max(b for i in range(SLOTS) if i not in renewed for b in data[4 + 4 * i:8 + 4 * i]) <= 126
    assert len(set(slots)) > SLOTS - 10

    # A restart moves every serial, so every cache of every process reloads.
    run_once(start, tmp_path)
    _, again, _ = read_table()
    assert all(a != b for a, b in zip(slots, again))


def test_start_line_names_the_edition(start, tmp_path):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[General]\r\nIsAppliance=1\r\n")
    run_once(start, tmp_path)
    logs = read_logs(str(data))
    assert "DBServer: starting, version 1.4.1 (gateway)" in logs
    assert "(software)" not in logs


# Another account that makes the suite's names before the server's first start: each of them every
# user may write, and it keeps its own process ID in the table's lock word.
SQUATTER = """
import os, struct, sys, time
fds = []
for name, size in (("NC.UpdateSerials", 120040), ("NC.UpdateSerials.Wake", 4096)):
    fd = os.open("/dev/shm/" + name, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
    os.fchmod(fd, 0o666)
    os.ftruncate(fd, size)
    fds.append(fd)
print("ready", flush=True)
while True:
    os.pwrite(fds[0], struct.pack("<i", os.getpid()), 0)
    time.sleep(0.01)
"""


def squat():
    clear_shared_memory()  # what the tests before left
    p = subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", sys.executable, "-c",
                          SQUATTER], stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline() == "ready\n"
    return p


def test_names_another_account_made_first_are_replaced_and_hold_nothing(start, tmp_path):
    squatter = squat()
    try:
        server = start("NCDBServer")
        wait_port(8001, timeout=60)
        base = "http://127.0.0.1:8001/json/DBService/"
        device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "", "Description": "Lamp",
                  "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
        stored = requests.post(base + "StoreDevice", json={"Device": device}, timeout=60)
        assert stored.status_code == 200, stored.text
        listed = requests.post(base + "GetDevices", json={}, timeout=60)
        assert [d["Description"] for d in listed.json()["Result"]] == ["Lamp"]
        for name in (TABLE, TABLE + ".Wake"):
            st = os.stat(name)
            assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (0, 0o660), name
        assert f"Update serials: removed {TABLE}, made by nobody, which this program may not share; made anew" in \
            read_logs(str(tmp_path / "Data"))
        assert squatter.poll() is None  # its writes go to its own file, which nobody else uses
        code, _, err = server.stop(signal.SIGTERM, timeout=60)
        assert code == 0, err
    finally:
        squatter.kill()
        squatter.wait()
        clear_shared_memory()


def test_a_server_that_may_not_replace_them_refuses_to_start_and_says_whose_they_are(start, tmp_path):
    programs = tmp_path / "Programs"
    programs.mkdir()
    place_program("NCDBServer", programs)
    (tmp_path / "Data").mkdir()
    uid = 4263  # a user the machine does not know, as the service's
    give_to(tmp_path, uid, but=[programs])
    squatter = squat()
    try:
        server = start(str(programs / "NCDBServer"), wrapper=(SERVICE_RUN, str(uid), str(uid), str(programs),
                                                               str(tmp_path), "--"))
        assert server.proc.wait(60) != 0
        _, out, err = server.stop()
        assert (f"Could not create shared memory file: Permission denied ({TABLE} belongs to nobody, this program runs "
                f"as uid {uid}: remove the file as root)") in out + err, out + err
    finally:
        squatter.kill()
        squatter.wait()
        clear_shared_memory()
