"""The database server's start creates the update-serial table in shared memory and logs its edition."""
import os
import signal
import stat
import struct

from ncsystem import read_logs, wait_for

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
