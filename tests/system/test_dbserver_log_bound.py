"""A steady read load on port 8001 beside a writer cannot grow the main database's log past its
bound: readers always holding a snapshot would keep a log whose checkpoint never waits for them from
ever starting over."""
import os
import re
import signal
import subprocess
import threading
import time

import pytest
import requests

from ncsystem import recording_systemctl, wait_port
from test_dbserver_dataservice import device, endpoint
from test_dbserver_reads import post, run_clients

# A small bound set for the test, so that a few MiB of writes put it to the test. SQLite's own
# checkpoint, which never waits for readers, starts only at 1000 pages (4 MiB here), so a log kept
# by the bound alone stays far below what the writes would grow it to without it.
BOUND_MIB = 1
BOUND = BOUND_MIB << 20
COMMENT = 128 << 10
WRITTEN = 12 * BOUND  # what the log would hold had it never started over


@pytest.fixture
def server(start, tmp_path):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(f"[DB Server]\nWalCheckpointMiB={BOUND_MIB}\n")
    fake, _ = recording_systemctl(tmp_path)
    s = start("NCDBServer", env={"NC_SYSTEMCTL": fake})
    wait_port(8001, timeout=60)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


def test_a_steady_read_load_keeps_the_log_under_its_bound(server, tmp_path):
    session = requests.Session()
    device_id = post(session, "StoreDevice", {"Device": device()})[1]["Result"]
    endpoints = [post(session, "StoreEndpoint", {"Endpoint": endpoint(device_id, Address=str(i))})[1]["Result"]
                 for i in range(40)]
    for e in endpoints:
        assert post(session, "SetEndpointValueStr", {"EndpointID": e, "ValueType": "evtOn", "Value": "0"})[0] == 200
    reads = tmp_path / "reads.lua"
    reads.write_text('wrk.method = "POST"\nwrk.body = "{}"\nwrk.headers["Content-Type"] = "application/json"\n'
                     'request = function()\n'
                     '  if math.random() < 0.5 then return wrk.format(nil, "/json/DBService/GetEndpointValues") end\n'
                     '  return wrk.format(nil, "/json/DBService/GetUsers")\nend\n')
    # The readers keep a snapshot open at every moment, from before the first write to after the last.
    reading = subprocess.Popen(["wrk", "-t2", "-c8", "-d600s", "-s", str(reads), "http://127.0.0.1:8001"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # Writers alternate a changed value (the readers load the values anew) with a device carrying a
    # large comment, until the log would have passed its bound many times had it never started over.
    written = [0]
    lock = threading.Lock()

    def writer(index):
        own = requests.Session()
        n = 0
        while True:
            with lock:
                if written[0] >= WRITTEN:
                    return
            n += 1
            if n % 2:
                body = {"EndpointID": endpoints[(index * 7 + n) % len(endpoints)], "ValueType": "evtOn", "Value": str(n)}
                assert post(own, "SetEndpointValueStr", body)[0] == 200
            else:
                comments = f"{index}.{n}" + "x" * COMMENT
                status, reply = post(own, "StoreDevice", {"Device": device(DeviceID=device_id, Comments=comments)})
                assert status == 200, reply
                with lock:
                    written[0] += COMMENT

    log = os.path.join(server.data_dir, "NidoraCore.sqlite-wal")
    largest = 0
    failure = []

    def write_all():
        try:
            run_clients(2, writer)
        except AssertionError as e:
            failure.append(e)

    writers = threading.Thread(target=write_all)
    writers.start()
    while writers.is_alive():
        largest = max(largest, os.path.getsize(log) if os.path.exists(log) else 0)
        time.sleep(0.005)
    writers.join()
    still_reading = reading.poll() is None
    reading.send_signal(signal.SIGINT)  # wrk reports what it did so far
    output = reading.communicate(timeout=30)[0]
    assert not failure, failure
    assert still_reading, output
    done = re.search(r"(\d+) requests in", output)
    assert done and int(done.group(1)) >= 100 and "Non-2xx" not in output, output
    assert largest <= 2 * BOUND, f"the log reached {largest} bytes"
