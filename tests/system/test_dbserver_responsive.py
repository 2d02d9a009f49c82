"""The database server keeps answering whatever its clients and peers do: idle and half-sent
connections, large announced bodies, a peer that never answers, and calls that are rolled back."""
import http.client
import json
import os
import re
import resource
import socket
import struct
import subprocess
import threading
import time

import pytest
import requests

from ncsystem import wait_for, wait_port

BASE = "http://127.0.0.1:8001"
SERVICE = BASE + "/json/DBService/"
TABLE = "/dev/shm/NC.UpdateSerials"
ENDPOINTS_SLOT = 30002


def raise_fd_limit(wanted=4096):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def call(operation, body=None, **kwargs):
    r = requests.post(SERVICE + operation, json={} if body is None else body, timeout=30, **kwargs)
    return r.status_code, r.json()


def timed_get_devices():
    """The fastest of three GetDevices calls from new clients, in seconds."""
    best = None
    for _ in range(3):
        started = time.monotonic()
        conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=30)
        conn.request("POST", "/json/DBService/GetDevices", body=b"{}", headers={"Content-Type": "application/json"})
        reply = conn.getresponse()
        body = reply.read()
        elapsed = time.monotonic() - started
        conn.close()
        assert reply.status == 200 and json.loads(body) == {"Result": []}
        best = elapsed if best is None else min(best, elapsed)
    return best


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) / 1024


@pytest.fixture
def server(start):
    raise_fd_limit()
    s = start("NCDBServer")
    wait_port(8001)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


def test_idle_and_half_sent_connections_do_not_keep_others_out(server):
    idle, half = [], []
    for _ in range(200):
        conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=30)
        conn.request("POST", "/json/DBService/GetDevices", body=b"{}")
        assert conn.getresponse().read()
        idle.append(conn)  # kept alive, silent from now on
    for _ in range(200):
        s = socket.create_connection(("127.0.0.1", 8001), timeout=30)
        s.sendall(b"POST /json/DBService/GetDevices HTTP/1.1\r\nHost: x\r\nContent-Le")
        half.append(s)
    assert timed_get_devices() < 0.05
    for c in idle:
        c.close()
    for s in half:
        s.close()


def test_large_bodies_announced_without_a_login_are_refused_unread(server):
    user = {"UserID": "bob", "FullName": "Bob", "Password": "", "DefaultPlanID": 0, "Groups": []}
    assert call("StoreUser", {"User": user}) == (200, {})
    assert call("SetLANNetworks", {"Value": "10.99.0.0/16"}) == (200, {})  # loopback must log in now
    before = rss_mb(server.proc.pid)
    clients = []
    for _ in range(100):
        s = socket.create_connection(("127.0.0.1", 8001), timeout=30)
        s.sendall(b"POST /json/DBService/StoreDevice HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n"
                  + b"x" * 65536)
        clients.append(s)
    peak = rss_mb(server.proc.pid)
    for s in clients:
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = s.recv(4096)
            assert chunk, reply
            reply += chunk
        assert reply.startswith(b"HTTP/1.1 403 Forbidden\r\n"), reply[:80]
        peak = max(peak, rss_mb(server.proc.pid))
        s.close()
    # A sanitizer build starts above 100 MB of its own; what the clients add is what counts there.
    with open(f"/proc/{server.proc.pid}/maps") as f:
        limit = 100 + (before if "libasan" in f.read() else 0)
    assert peak < limit and peak - before < 30, (before, peak)


def test_a_peer_that_never_answers_holds_no_other_call(server):
    # Only the gateway asks the appliance service.
    with open(os.path.join(server.data_dir, "Setup.ini"), "a") as f:
        f.write("\n[General]\nIsAppliance=1\n")
    # The appliance service's place: accepts, reads, never answers.
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 8000))
    listener.listen(16)
    accepted = []
    stop = threading.Event()

    def silent_peer():
        listener.settimeout(0.1)
        while not stop.is_set():
            try:
                accepted.append(listener.accept()[0])
            except socket.timeout:
                pass

    peer = threading.Thread(target=silent_peer)
    peer.start()
    outcome = {}

    def slow_call():
        try:
            outcome["status"] = requests.post(SERVICE + "BL_GetConfiguration", json={}, timeout=120).status_code
        except requests.RequestException as e:
            outcome["error"] = str(e)

    caller = threading.Thread(target=slow_call)
    caller.start()
    try:
        wait_for(lambda: accepted, what="the call to reach the peer")
        assert timed_get_devices() < 0.05
        assert caller.is_alive()  # still waiting on its peer
    finally:
        stop.set()
        peer.join()
        for c in accepted:
            c.close()
        listener.close()
        caller.join(timeout=60)
    assert outcome.get("status") == 500, outcome


def read_slot(slot):
    with open(TABLE, "rb") as f:
        f.seek(4 + 4 * slot)
        return struct.unpack("<i", f.read(4))[0]


def test_a_rolled_back_call_renews_no_serial(server):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "", "Description": "D",
              "Technology": 7, "Managed": True, "Address": "", "IsOnline": False, "Parameters": []}
    device_id = call("StoreDevice", {"Device": device})[1]["Result"]
    endpoint = {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
                "Description": "Lamp", "Address": "1", "EndpointType": 2, "Functional": True, "Capabilities": 0,
                "Technology": 0, "OffDownImageFormat": "", "OnUpImageFormat": "", "Parameters": []}
    before = read_slot(ENDPOINTS_SLOT)
    assert call("StoreEndpoint", {"Endpoint": endpoint})[0] == 200
    after_commit = read_slot(ENDPOINTS_SLOT)
    assert after_commit != before
    # Deleting the device renews the endpoints serial, then fails on the dropped metering table.
    metering = os.path.join(server.data_dir, "NCMetering.sqlite")
    subprocess.run(["sqlite3", metering, "DROP TABLE RawMeteringSamples;"], check=True, timeout=30)
    status, reply = call("DeleteDevice", {"DeviceID": device_id})
    assert status == 500, reply
    assert read_slot(ENDPOINTS_SLOT) == after_commit
    assert len(call("GetDeviceEndpoints", {"DeviceID": device_id})[1]["Result"]) == 1
