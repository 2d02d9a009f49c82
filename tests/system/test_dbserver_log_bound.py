"""A steady read load on port 8001 beside a writer cannot grow the main database's log past its
bound: readers always holding a snapshot would keep a log whose checkpoint never waits for them from
ever starting over."""
import os
import subprocess
import threading
import time

import requests

from test_dbserver_dataservice import call, device, endpoint, server  # noqa: F401
from test_dbserver_reads import WAL_BOUND, post, run_clients


def test_a_steady_read_load_keeps_the_log_under_its_bound(server, tmp_path):
    # Reads that each take a snapshot of the tables (the values change all the time), and writes
    # that keep the log growing: without a checkpoint that waits for them, the readers would keep
    # the log from ever starting over.
    device_id = call("StoreDevice", {"Device": device()})[1]["Result"]
    endpoints = [call("StoreEndpoint", {"Endpoint": endpoint(device_id, Address=str(i))})[1]["Result"]
                 for i in range(200)]
    for e in endpoints:
        assert call("SetEndpointValueStr", {"EndpointID": e, "ValueType": "evtOn", "Value": "0"})[0] == 200
    reads = tmp_path / "reads.lua"
    reads.write_text('wrk.method = "POST"\nwrk.body = "{}"\nwrk.headers["Content-Type"] = "application/json"\n'
                     'request = function()\n'
                     '  if math.random() < 0.5 then return wrk.format(nil, "/json/DBService/GetEndpointValues") end\n'
                     '  return wrk.format(nil, "/json/DBService/GetUsers")\nend\n')
    # The readers keep a snapshot open at every moment for the whole test.
    reading = subprocess.Popen(["wrk", "-t2", "-c8", "-d600s", "-s", str(reads), "http://127.0.0.1:8001"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # Writers alternate a changed value (the readers load the values anew) with a device carrying a
    # large comment, until the log would have passed its bound had it never started over, and
    # at least for a minute: however slow the build, the bound is put to the test.
    big = 1 << 20
    started = time.monotonic()
    written = [0]
    lock = threading.Lock()

    def enough():
        with lock:
            return written[0] > WAL_BOUND + (8 << 20) and time.monotonic() - started >= 60

    def writer(index):
        session = requests.Session()
        n = 0
        while not enough():
            n += 1
            if n % 2:
                body = {"EndpointID": endpoints[(index * 37 + n) % len(endpoints)], "ValueType": "evtOn",
                        "Value": str(n)}
                assert post(session, "SetEndpointValueStr", body)[0] == 200
            else:
                comments = f"{index}.{n}" + "x" * big
                status, reply = post(session, "StoreDevice", {"Device": device(DeviceID=device_id, Comments=comments)})
                assert status == 200, reply
                with lock:
                    written[0] += big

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
        time.sleep(0.02)
    writers.join()
    still_reading = reading.poll() is None
    reading.kill()
    reading.wait()
    assert not failure, failure
    assert still_reading, reading.stdout.read().decode()
    assert largest <= WAL_BOUND + (2 << 20), f"the log reached {largest} bytes"
