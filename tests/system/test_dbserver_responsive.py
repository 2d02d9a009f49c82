"""The database server keeps answering whatever its clients and peers do: idle and half-sent
connections, large announced bodies, a peer that never answers, and calls that are rolled back."""
import collections
import ctypes
import http.client
import json
import multiprocessing
import os
import re
import resource
import select
import socket
import struct
import subprocess
import threading
import time

import pytest
import requests

from ncsystem import Flood, ServiceStatus, silent_appliance, wait_for, wait_port
from test_http_server import _SharedFile, read_response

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


def thread_names(pid):
    """How many threads of the process go by each name."""
    names = collections.Counter()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names[f.read().strip()] += 1
        except OSError:
            pass  # a thread that ended meanwhile
    return names


@pytest.fixture
def started_server(start, tmp_path):
    """The server once its start has ended: the threads it starts after port 8001 opens (the cloud
    sync's) are there by then."""
    raise_fd_limit()
    status = ServiceStatus(tmp_path)
    s = start("NCDBServer", env=status.env)
    try:
        status.wait("Running", timeout=120)  # the start's end, told as a service tells its manager
        yield s
        code, _, err = s.stop()
        assert code == 0, err
    finally:
        status.close()


def test_slow_large_uploads_hold_no_thread_and_bounded_memory(started_server):
    """Loopback is trusted (the default): 50 clients announce 64 MiB bodies and send 64 KiB every
    50 ms, a pace that brings each body in within a minute."""
    pid = started_server.proc.pid
    timed_get_devices()
    before, threads_before = rss_mb(pid), thread_names(pid)
    stop = threading.Event()

    def upload():
        s = socket.create_connection(("127.0.0.1", 8001), timeout=30)
        s.sendall(b"POST /json/DBService/StoreDevice HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
                  b"Content-Length: 67108864\r\n\r\n")
        try:
            while not stop.is_set():
                s.sendall(b"x" * 65536)
                stop.wait(0.05)
        except OSError:
            pass  # bodies in flight held all the memory they may: this one was answered 503 and closed
        s.close()

    uploads = [threading.Thread(target=upload) for _ in range(50)]
    for t in uploads:
        t.start()
    latencies, peak, threads = [], before, threads_before
    try:
        until = time.monotonic() + 6
        while time.monotonic() < until:
            latencies.append(timed_get_devices())
            peak = max(peak, rss_mb(pid))
            threads = max(threads, thread_names(pid), key=lambda names: names.total())
            time.sleep(0.05)  # a client that asks now and then, not one more load
    finally:
        stop.set()
        for t in uploads:
            t.join(timeout=60)
    latencies.sort()
    assert latencies[len(latencies) // 2] < 0.05 and latencies[-1] < 0.5, latencies
    assert peak - before < 150, (before, peak)
    grown = threads.total() - threads_before.total()
    # A body on its way holds no thread.
    assert grown < 5, f"threads by name, before: {sorted(threads_before.items())}; at most: {sorted(threads.items())}"


def call_in_background(operation, count):
    """Starts count calls of the operation at once; returns their threads and the list their
    outcomes go to: (status or error, Retry-After, seconds)."""
    outcomes = []

    def one():
        started = time.monotonic()
        try:
            r = requests.post(SERVICE + operation, json={}, timeout=120)
            outcomes.append((r.status_code, r.headers.get("Retry-After"), time.monotonic() - started))
        except requests.RequestException as e:
            outcomes.append((str(e), None, time.monotonic() - started))

    callers = [threading.Thread(target=one) for _ in range(count)]
    for t in callers:
        t.start()
    return callers, outcomes


def test_a_peer_that_never_answers_holds_no_other_call(server):
    with silent_appliance(server.data_dir) as accepted:
        callers, outcomes = call_in_background("BL_GetConfiguration", 1)
        wait_for(lambda: accepted, what="the call to reach the peer")
        assert timed_get_devices() < 0.05
        assert callers[0].is_alive()  # still waiting on its peer
    callers[0].join(timeout=60)
    assert [o[0] for o in outcomes] == [500], outcomes


def test_calls_waiting_on_a_silent_peer_leave_threads_for_the_others(server):
    with silent_appliance(server.data_dir) as accepted:
        callers, outcomes = call_in_background("BL_GetConfiguration", 61)
        # One kind of call takes half the threads for peers and half their places: four wait on the
        # peer and eight more for them; the others are told at once to come back.
        wait_for(lambda: len(accepted) == 4 and len(outcomes) == 61 - 12, what="the surplus calls to be refused")
        assert all(o[0] == 503 and o[1] == "1" and o[2] < 10 for o in outcomes), outcomes
        latencies = [timed_get_devices() for _ in range(20)]
        assert max(latencies) < 0.05, latencies
        # Another kind of call that waits on a peer still finds a thread.
        others, other_outcomes = call_in_background("BL_GetTimeZones", 1)
        wait_for(lambda: len(accepted) == 5, what="the other kind of call at the peer")
        # Calls of the services that run on the request threads find one.
        started = time.monotonic()
        r = requests.post(BASE + "/json/MobileService/GetDataPacket", json={"Timeout": 0}, timeout=30)
        assert r.json()["Exception"]["Message"] == "This method is deprecated"
        assert time.monotonic() - started < 2
        assert len(accepted) == 5 and len(outcomes) == 61 - 12
    for t in callers + others:
        t.join(timeout=60)
    assert sorted(o[0] for o in outcomes) == [500] * 12 + [503] * 49, outcomes
    assert [o[0] for o in other_outcomes] == [500], other_outcomes


class SocketClient:
    """Calls of the data service on the server's socket, as the suite's own programs make them."""

    def __init__(self, path):
        self._sock = socket.socket(socket.AF_UNIX)
        self._sock.settimeout(60)
        self._sock.connect(path)
        self._shared = _SharedFile(self._sock)

    def call(self, operation, body):
        content = json.dumps(body).encode()
        self._sock.sendall(b"POST /json/DBService/%s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           b"Content-Length: %d\r\n\r\n%s" % (operation.encode(), len(content), content))
        reply, content = read_response(self._shared, "POST")
        return reply.status, json.loads(content or b"null")

    def close(self):
        self._sock.close()


# A lone client on the far host: a change of its own variable and a read, forty times over, each on
# one kept connection; it prints what it was answered.
LONE_WRITER = """
import json, requests
service = "http://10.77.0.1:8001/json/DBService/"
answers = []
with requests.Session() as lone:
    for n in range(40):
        r = lone.post(service + "VariableSetAsString", json={"VariableName": "lone", "Value": str(n)}, timeout=60)
        answers.append(["VariableSetAsString", n, r.status_code, r.text])
        r = lone.post(service + "GetDevices", json={}, timeout=60)
        answers.append(["GetDevices", n, r.status_code, r.text])
print(json.dumps(answers))
"""


@pytest.mark.parametrize("names", [1, 64], ids=["one name", "64 names"])
def test_a_client_that_floods_variable_changes_takes_no_room_the_others_need(server, elsewhere, names):
    """One client (this machine, from 127.0.0.2) keeps 1,100 connections sending changes of
    variables together, of one name or spread over 64: a lone writer of another name on a host
    elsewhere and the suite's own programs on the server's socket have every change made and
    answered, and the lone writer's reads are answered meanwhile. The flood itself is slowed, not
    refused: each of its connections waits for its change's room."""
    assert call("SetLANNetworks", {"Value": "127.0.0.0/8; 10.77.0.0/24"}) == (200, {})  # the far host too
    flood = Flood("127.0.0.2", 1100, names)
    local = SocketClient(os.path.join(server.data_dir, "NCDBServer.sock"))
    lone = []
    try:
        wait_for(lambda: sum(flood.statuses.values()) > 2000, 60, what="the flood under way")
        writer = threading.Thread(target=lambda: lone.append(elsewhere(
            ["/usr/bin/python3", "-c", LONE_WRITER], capture_output=True, text=True, timeout=600)))
        writer.start()
        for n in range(40):
            assert local.call("VariableSetAsString", {"VariableName": "own", "Value": str(n)}) == (200, {}), n
        writer.join()
        assert lone and lone[0].returncode == 0, lone and lone[0].stderr
        answers = json.loads(lone[0].stdout)
        assert len(answers) == 80 and [a for a in answers if a[2] != 200] == [], answers
        assert call("VariableGetAsString", {"VariableName": "lone"}) == (200, {"Result": "39"})
        assert local.call("VariableGetAsString", {"VariableName": "own"}) == (200, {"Result": "39"})
    finally:
        local.close()
        flood.stop()
    assert set(flood.statuses) == {200}, flood.statuses


def _flood_apart(addresses, connections, answered, stop, statuses):
    floods = [Flood(a, connections, 1) for a in addresses]
    while not stop.wait(0.001):
        answered.value = sum(sum(f.statuses.values()) for f in floods)
    for f in floods:
        f.stop()
    statuses.put([f.statuses for f in floods])


class NamesChanged:
    """The changes of one name in a folder as the kernel tells them (inotify), in the order they were
    made: "set" for a file moved into place under the name, "delete" for its removal."""

    IN_NONBLOCK, IN_CLOEXEC = os.O_NONBLOCK, os.O_CLOEXEC
    IN_MOVED_FROM, IN_MOVED_TO, IN_DELETE, IN_Q_OVERFLOW = 0x40, 0x80, 0x200, 0x4000
    EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; the name follows

    def __init__(self, folder, name):
        libc = ctypes.CDLL(None, use_errno=True)
        self._name = os.fsencode(name)
        self._fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        # The kernel folds an event into the unread one before it when both name the same change of
        # the same name: moves out are watched too, so that one comes between two moves into place.
        watched = self.IN_MOVED_FROM | self.IN_MOVED_TO | self.IN_DELETE
        if libc.inotify_add_watch(self._fd, os.fsencode(folder), watched) < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)

    def _read(self, timeout):
        """The changes since the last read; none when nothing came within timeout."""
        select.select([self._fd], [], [], timeout)
        try:
            events = os.read(self._fd, 65536)
        except BlockingIOError:
            return []
        changes, offset = [], 0
        while offset < len(events):
            _, mask, _, length = self.EVENT.unpack_from(events, offset)
            name = events[offset + self.EVENT.size:offset + self.EVENT.size + length].rstrip(b"\0")
            offset += self.EVENT.size + length
            assert not mask & self.IN_Q_OVERFLOW, "changes went untold"
            if name == self._name and mask & (self.IN_MOVED_TO | self.IN_DELETE):
                changes.append("delete" if mask & self.IN_DELETE else "set")
        return changes

    def drain(self):
        while self._read(0):
            pass

    def before(self, change, timeout=60):
        """The changes made after the last drain and before the first `change`, once it is made."""
        deadline = time.monotonic() + timeout
        earlier = []
        while time.monotonic() < deadline:
            for made in self._read(max(0, deadline - time.monotonic())):
                if made == change:
                    return earlier
                earlier.append(made)
        raise AssertionError(f"no {change} came; {len(earlier)} other changes did")

    def close(self):
        os.close(self._fd)


def test_the_suites_change_of_a_variable_that_clients_flood_takes_its_turn_ahead_of_theirs(server):
    """Three addresses of this machine (127.0.0.2 to .4, one client however many it uses) keep 500
    connections each setting one variable, so that its queue is full and most of their changes wait
    for room; they run in a process of their own. The suite's own change of that variable on the
    server's socket, here its removal, is neither refused nor queued behind theirs: of the 1,500
    changes waiting when it is sent, fewer are made before it than the variable's queue holds (the
    one under way, and those made while the call was on its way in). The kernel tells the order the
    changes were made in; the answers, which a loaded machine hands on late, do not."""
    local = SocketClient(os.path.join(server.data_dir, "NCDBServer.sock"))
    assert local.call("VariableSetAsString", {"VariableName": "flood0", "Value": "first"}) == (200, {})
    context = multiprocessing.get_context("fork")
    answered, stop, statuses = context.Value("q", 0), context.Event(), context.Queue()
    flooder = context.Process(target=_flood_apart,
                              args=(["127.0.0.2", "127.0.0.3", "127.0.0.4"], 500, answered, stop, statuses))
    flooder.start()
    changes = None
    try:
        wait_for(lambda: answered.value > 3000, 60, what="the flood under way")
        changes = NamesChanged(os.path.join(server.data_dir, "Variables"), "flood0.txt")
        ahead = []
        for n in range(9):
            # Its own value first, so that the removal finds a file.
            assert local.call("VariableSetAsString", {"VariableName": "flood0", "Value": f"own{n}"}) == (200, {}), n
            changes.drain()
            assert local.call("VariableDelete", {"VariableName": "flood0"}) == (200, {}), n
            ahead.append(len(changes.before("delete")))
    finally:
        if changes:
            changes.close()
        local.close()
        stop.set()
        counted = statuses.get(timeout=120)
        flooder.join(timeout=60)
    assert sorted(ahead)[len(ahead) // 2] < 32, ahead
    # Slowed, never refused: what one address's connections wait for may still be waiting at the end.
    for c in counted:
        assert set(c) <= {200}, c
    assert sum(sum(c.values()) for c in counted) > 3000, counted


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
