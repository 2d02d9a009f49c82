"""The mobile API on port 8001, driven with requests as an app would: the long poll that wakes on a
change made by another client or another program, the parts filtered by the user's rights, many
polls waiting while the server keeps answering, and the control service's paths."""
import base64
import hashlib
import http.client
import json
import resource
import socket
import sqlite3
import os
import struct
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest
import requests

from ncsystem import ServiceStatus, helper_program, wait_for, wait_port
from test_http_server import _SharedFile, read_response

BASE = "http://127.0.0.1:8001"
DB = BASE + "/json/DBService/"
MOBILE = BASE + "/json/MobileService/"
PASSWORDS = {"admin": "root pw", "bob": "bob pw", "carol": "carol pw"}
ZERO = {"Endpoints": 0, "EndpointValues": 0, "Macros": 0, "Scenes": 0}


def raise_fd_limit(wanted=4096):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def login(user):
    return {"username": user, "password": PASSWORDS[user]} if user else None


def db(operation, body=None, user=None):
    r = requests.post(DB + operation, json={} if body is None else body, params=login(user), timeout=30)
    assert r.status_code == 200, (operation, r.status_code, r.text)
    return r.json().get("Result")


def mobile(operation, body=None, user=None, session=requests, url=MOBILE, timeout=60):
    return session.post(url + operation, json={} if body is None else body, params=login(user), timeout=timeout)


def poll(serials=None, timeout=20000, packet=4, user=None, session=requests):
    """One long poll: (seconds it took, reply object)."""
    body = {"Timeout": timeout}
    if serials is not None:
        body["Serials"] = serials
    started = time.monotonic()
    r = mobile(f"GetDataPacket{packet}", body, user, session)
    assert r.status_code == 200, r.text
    return time.monotonic() - started, r.json()


def in_background(function, *args, **kwargs):
    """Runs function in a thread; the returned getter waits for its result."""
    result = {}
    thread = threading.Thread(target=lambda: result.setdefault("value", function(*args, **kwargs)))
    thread.start()

    def get():
        thread.join(60)
        return result["value"]
    return get


def password_hash(password):
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def waiting_polls(count):
    return f"Running; {count} long poll{'' if count == 1 else 's'} waiting"


def serve(start, tmp_path, wrapper=()):
    raise_fd_limit()
    status = ServiceStatus(tmp_path, waiting_polls(0))
    s = start("NCDBServer", env=status.env, wrapper=wrapper)
    s.status = status
    wait_port(8001)
    device = db("StoreDevice", {"Device": {
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "hall", "DeviceModel": "NCX-2000", "Description": "Hall",
        "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}})
    s.device = device
    s.lamps = [db("StoreEndpoint", {"Endpoint": {
        "EndpointID": 0, "ScriptObjectID": f"lamp{i}", "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
        "Description": name, "Address": str(i), "EndpointType": 2, "Functional": True, "Capabilities": 0,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}})
        for i, name in enumerate(("A lamp", "B lamp"), 1)]
    for lamp in s.lamps:
        db("SetEndpointValueStr", {"EndpointID": lamp, "ValueType": "evtOn", "Value": "0"})
    yield s
    code, _, err = s.stop()
    status.close()
    assert code == 0, err


@pytest.fixture
def server(start, tmp_path):
    yield from serve(start, tmp_path)


@pytest.fixture
def small_server(start, tmp_path):
    """A server with 1,024 descriptors: this machine's share is 384 connections."""
    yield from serve(start, tmp_path, wrapper=("prlimit", "--nofile=1024:1024"))


def set_value(lamp, value, user=None):
    db("SetEndpointValueStr", {"EndpointID": lamp, "ValueType": "evtOn", "Value": value}, user)


def test_the_long_poll_answers_changes_at_once_and_nothing_at_its_time_out(server):
    # A first call without serials gets every part at once.
    took, first = poll(None, 20000)
    assert took < 5
    serials = first["NewSerials"]
    assert all(serials[k] != 0 for k in ZERO), serials
    assert [e["Description"] for e in first["Data"]["Endpoints"]] == ["A lamp", "B lamp"]
    assert {(v["EndpointID"], v["Value"]) for v in first["Data"]["EndpointValues"]} == \
        {(server.lamps[0], "0"), (server.lamps[1], "0")}

    # Nothing changes: after its time-out, all serials 0 and every list empty.
    took, idle = poll(serials, 1000)
    assert 0.9 <= took < 5, took
    assert idle == {"NewSerials": ZERO, "Data": {"Endpoints": [], "EndpointValues": [], "Macros": [], "Scenes": [],
                                                 "Groups": []}}

    # A value stored by another client wakes the waiting call with only the values part.
    server.status.wait(waiting_polls(0))  # the poll that timed out is gone
    waiting = in_background(poll, serials, 20000)
    server.status.wait(waiting_polls(1))  # the change comes after the poll found none
    set_value(server.lamps[1], "1")
    took, changed = waiting()
    assert took < 5, took
    news = changed["NewSerials"]
    assert news["Endpoints"] == news["Macros"] == news["Scenes"] == 0
    assert news["EndpointValues"] not in (0, serials["EndpointValues"])
    assert changed["Data"]["Endpoints"] == [] and changed["Data"]["Groups"] == []
    assert {"EndpointID": server.lamps[1], "ValueType": "evtOn", "Value": "1"} in changed["Data"]["EndpointValues"]

    # Without a time-out, or with one of 0 or less, the answer comes at once with all serials 0.
    r = mobile("GetDataPacket2", {"Serials": serials})
    assert r.status_code == 500
    assert r.json()["Exception"]["Message"] == 'Cannot find node with name "Timeout"'
    for timeout in (0, -5, -2147483648):
        took, now = poll(None, timeout, packet=2)
        assert took < 5 and now["NewSerials"] == ZERO and now["Data"]["Endpoints"] == []

    r = mobile("GetDataPacket", {"Timeout": 10})
    assert r.status_code == 500 and r.json()["Exception"]["Message"] == "This method is deprecated"
    # Names match without regard to case, on both paths.
    r = mobile("getdatapacket4", {"Timeout": 1}, url=BASE + "/jsonapi/mobile/")
    assert r.status_code == 200 and set(r.json()) == {"NewSerials", "Data"}


def half_closed_poll(serials, timeout):
    """A long poll sent whole, then the client's sending side shut, as nc or a small embedded client
    does: (seconds it took, status, reply object)."""
    connection = http.client.HTTPConnection("127.0.0.1", 8001, timeout=60)
    try:
        started = time.monotonic()
        connection.request("POST", "/json/MobileService/GetDataPacket2",
                           json.dumps({"Serials": serials, "Timeout": timeout}),
                           {"Content-Type": "application/json"})
        connection.sock.shutdown(socket.SHUT_WR)
        response = connection.getresponse()
        body = response.read()
        return time.monotonic() - started, response.status, json.loads(body)
    finally:
        connection.close()


def raw_poll(serials, timeout):
    """A socket that has sent a long poll whole."""
    sock = socket.create_connection(("127.0.0.1", 8001), timeout=30)
    body = json.dumps({"Serials": serials, "Timeout": timeout}).encode()
    sock.sendall(b"POST /json/MobileService/GetDataPacket2 HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
                 b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    return sock


def close_socket(sock, reset):
    if reset:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def test_a_poll_whose_client_shut_its_sending_side_is_answered(server):
    _, first = poll(None, 1000, packet=2)
    serials = first["NewSerials"]
    # It still reads, and gets at once what its time-out of five minutes would bring: nothing yet.
    took, status, idle = half_closed_poll(serials, 300000)
    assert status == 200 and took < 10, (status, took)
    assert idle["NewSerials"] == ZERO and idle["Data"] and all(v == [] for v in idle["Data"].values()), idle
    server.status.wait(waiting_polls(0), timeout=5)
    # A change it has not seen is answered as to any poll.
    set_value(server.lamps[0], "1")
    took, status, changed = half_closed_poll(serials, 300000)
    assert status == 200 and took < 10, (status, took)
    assert {"EndpointID": server.lamps[0], "ValueType": "evtOn", "Value": "1"} in changed["Data"]["EndpointValues"]


def server_sockets(server):
    """The server's sockets (its request threads, started as calls come, hold other descriptors)."""
    fds = f"/proc/{server.proc.pid}/fd"
    count = 0
    for fd in os.listdir(fds):
        try:
            count += os.readlink(os.path.join(fds, fd)).startswith("socket:")
        except FileNotFoundError:
            pass  # closed meanwhile
    return count


@pytest.mark.parametrize("reset", [False, True], ids=["closed", "reset"])
def test_a_poll_whose_client_left_is_dropped_and_the_server_goes_on(server, reset):
    _, first = poll(None, 1000, packet=2)
    before = server_sockets(server)
    sock = raw_poll(first["NewSerials"], 300000)
    server.status.wait(waiting_polls(1))
    close_socket(sock, reset)
    # Gone long before its time-out of five minutes, with its connection: one that reset at once,
    # one that closed once its answer was written into the void.
    server.status.wait(waiting_polls(0), timeout=5)
    wait_for(lambda: server_sockets(server) <= before, timeout=5, what="the poll's descriptor back")
    took, reply = poll(first["NewSerials"], 1000, packet=2)
    assert reply["NewSerials"] == ZERO and took < 10


def test_a_thousand_polls_whose_clients_closed_leave_the_server_as_it_was(server):
    # As a local reverse proxy or a dashboard with a shorter time-out of its own leaves them: each
    # poll holds a descriptor and a place of this machine's share until it is answered.
    _, first = poll(None, 1000, packet=2)
    before = server_sockets(server)
    for _ in range(4):
        socks = [raw_poll(first["NewSerials"], 300000) for _ in range(250)]
        server.status.wait(waiting_polls(250), timeout=60)
        for sock in socks:
            sock.close()
        server.status.wait(waiting_polls(0), timeout=5)
    wait_for(lambda: server_sockets(server) <= before, timeout=5, what="the polls' descriptors back")
    with requests.Session() as app:
        for _ in range(20):
            r = app.post(DB + "GetDevice", json={"DeviceID": server.device}, timeout=30)
            assert r.status_code == 200 and r.json()["Result"]["Description"] == "Hall"


def call_bytes(path, body):
    content = json.dumps(body).encode()
    return (b"POST %s HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n\r\n%s" % (path.encode(), len(content), content))


def poll_bytes(serials, timeout):
    return call_bytes("/json/MobileService/GetDataPacket4", {"Serials": serials, "Timeout": timeout})


def client(server, unix):
    if unix:
        sock = socket.socket(socket.AF_UNIX)
        sock.settimeout(30)
        sock.connect(os.path.join(server.data_dir, "NCDBServer.sock"))
        return sock
    return socket.create_connection(("127.0.0.1", 8001), timeout=30)


@pytest.mark.parametrize("unix", [False, True], ids=["tcp", "socket"])
def test_calls_sent_behind_a_poll_leave_it_hearing_that_its_client_stopped(server, unix):
    # An app that sends its next calls without waiting for the poll's answer (HTTP/1.1 pipelining),
    # then shuts its sending side: the poll gets at once what its time-out of five minutes would
    # bring, then each call behind it its own answer, in order, and the connection closes.
    _, first = poll(None, 1000)
    serials = first["NewSerials"]
    behind = [
        ("GetDevice", {"DeviceID": server.device}, lambda r: r["Result"]["Description"] == "Hall"),
        ("GetDevices", {}, lambda r: [d["Description"] for d in r["Result"]] == ["Hall"]),
        ("VariableSetAsString", {"VariableName": "behind", "Value": "set"}, lambda r: r == {}),
    ]
    for operation, body, answered in behind:
        for together in (True, False):
            with client(server, unix) as sock:
                started = time.monotonic()
                if together:
                    sock.sendall(poll_bytes(serials, 300000) + call_bytes("/json/DBService/" + operation, body))
                else:
                    sock.sendall(poll_bytes(serials, 300000))
                    server.status.wait(waiting_polls(1))
                    sock.sendall(call_bytes("/json/DBService/" + operation, body))
                sock.shutdown(socket.SHUT_WR)
                shared = _SharedFile(sock)
                reply, content = read_response(shared, "POST")
                assert reply.status == 200 and json.loads(content)["NewSerials"] == ZERO, (operation, together)
                reply, content = read_response(shared, "POST")
                assert reply.status == 200 and answered(json.loads(content)), (operation, together, content)
                assert sock.recv(1) == b""
                assert time.monotonic() - started < 10, (operation, together)
            server.status.wait(waiting_polls(0), timeout=5)
    assert db("VariableGetAsString", {"VariableName": "behind"}) == "set"


def test_polls_with_calls_behind_them_whose_clients_closed_leave_the_server_as_it_was(small_server):
    # Clients that close with a call sent behind their poll, sent together or once the poll
    # waits: each poll holds a descriptor and a place of this machine's share until it is
    # answered, and the share holds fewer than two rounds.
    server = small_server
    _, first = poll(None, 1000)
    serials = first["NewSerials"]
    get_device = call_bytes("/json/DBService/GetDevice", {"DeviceID": server.device})
    before = server_sockets(server)
    for _ in range(2):
        together, apart = [], []
        for _ in range(150):
            together.append(client(server, False))
            together[-1].sendall(poll_bytes(serials, 300000) + get_device)
            apart.append(client(server, False))
            apart[-1].sendall(poll_bytes(serials, 300000))
        server.status.wait(waiting_polls(300), timeout=60)
        for sock in apart:
            sock.sendall(get_device)
        for sock in together + apart:
            sock.close()
        server.status.wait(waiting_polls(0), timeout=5)
        wait_for(lambda: server_sockets(server) <= before, timeout=5, what="the polls' descriptors back")
        with ThreadPoolExecutor(50) as pool:
            fresh = list(pool.map(lambda _: half_closed_poll(serials, 300000), range(50)))
        assert [status for _, status, _ in fresh] == [200] * 50


def test_a_renewal_by_another_program_wakes_the_long_poll(server, tmp_path):
    _, first = poll(None, 1000, packet=3)
    waiting = in_background(poll, first["NewSerials"], 30000, 3)
    server.status.wait(waiting_polls(1))
    # Another program of the suite changes an endpoint in the database and renews its serial.
    with sqlite3.connect(os.path.join(server.data_dir, "NidoraCore.sqlite"), timeout=10) as con:
        con.execute("UPDATE Endpoints SET EndpointName = 'Renamed lamp' WHERE EndpointID = ?", (server.lamps[0],))
    renewed = time.monotonic()
    subprocess.run([helper_program("nc_renewserial"), "endpoints"], check=True, timeout=30)
    took, changed = waiting()
    assert time.monotonic() - renewed < 5
    assert changed["NewSerials"]["Endpoints"] != 0
    assert "Renamed lamp" in [e["Description"] for e in changed["Data"]["Endpoints"]]


def test_a_user_never_sees_what_a_deny_keeps_from_him(server):
    hidden = server.lamps[1]
    for name, groups in (("admin", ["Admins"]), ("bob", []), ("carol", [])):
        db("StoreUser", {"User": {"UserID": name, "FullName": name, "Password": password_hash(PASSWORDS[name]),
                                  "DefaultPlanID": 0, "Groups": groups}})
    for key in (f"Endpoint_{hidden}_R", f"Endpoint_{hidden}_W"):
        db("StorePermission", {"Permission": {"PermissionID": key, "UserID": "bob", "GroupID": "", "Allowed": False}})
    db("SetLANNetworks", {"Value": "10.99.0.0/16"})  # loopback must log in from here on
    db("SetAdvancedUserManagement", {"Value": True}, "admin")
    assert mobile("GetUserName", user="bob").json() == {"Result": "bob"}

    _, bobs = poll(None, 1000, packet=2, user="bob")
    _, carols = poll(None, 1000, packet=2, user="carol")
    assert [e["EndpointID"] for e in bobs["Data"]["Endpoints"]] == [server.lamps[0]]
    assert {v["EndpointID"] for v in bobs["Data"]["EndpointValues"]} == {server.lamps[0]}
    assert [e["EndpointID"] for e in carols["Data"]["Endpoints"]] == server.lamps

    bob_waits = in_background(poll, bobs["NewSerials"], 2500, 2, "bob")
    carol_waits = in_background(poll, carols["NewSerials"], 20000, 2, "carol")
    server.status.wait(waiting_polls(2))
    set_value(hidden, "1", "admin")
    took, carol = carol_waits()
    assert took < 5 and carol["NewSerials"]["EndpointValues"] != 0
    # Bob's call sleeps on to its time-out: no value, no endpoint, no serial movement.
    took, bob = bob_waits()
    assert took >= 2.4 and bob["NewSerials"] == ZERO and bob["Data"]["EndpointValues"] == []
    took, bob = poll(bobs["NewSerials"], 500, packet=2, user="bob")
    assert bob["NewSerials"] == ZERO

    # A change he may see wakes him.
    server.status.wait(waiting_polls(0))
    bob_waits = in_background(poll, bobs["NewSerials"], 20000, 2, "bob")
    server.status.wait(waiting_polls(1))
    set_value(server.lamps[0], "1", "admin")
    took, bob = bob_waits()
    assert took < 5
    assert [(v["EndpointID"], v["Value"]) for v in bob["Data"]["EndpointValues"]] == [(server.lamps[0], "1")]


def test_two_hundred_waiting_polls_leave_the_server_answering(server):
    _, first = poll(None, 1000)
    serials = first["NewSerials"]
    polls = 200
    with ThreadPoolExecutor(polls) as pool:
        sessions = [requests.Session() for _ in range(polls)]
        waiting = [pool.submit(poll, serials, 60000, 4, None, s) for s in sessions]
        server.status.wait(waiting_polls(polls), timeout=60)
        assert not any(w.done() for w in waiting)
        # Meanwhile every other call is served at once.
        slowest = 0
        with requests.Session() as app:
            for _ in range(200):
                started = time.monotonic()
                r = app.post(DB + "GetDevice", json={"DeviceID": server.device}, timeout=30)
                slowest = max(slowest, time.monotonic() - started)
                assert r.status_code == 200 and r.json()["Result"]["Description"] == "Hall"
        assert slowest < 2, slowest
        assert not any(w.done() for w in waiting)
        set_value(server.lamps[0], "1")
        results = [w.result(timeout=60) for w in waiting]
    for took, reply in results:
        assert reply["NewSerials"]["EndpointValues"] != 0, reply
    assert max(took for took, _ in results) < 60


def test_the_other_operations(server):
    assert mobile("GetVersion").json() == {"Result": "1.4.1"}
    assert mobile("IsAppliance").json() == {"Result": False}
    group = db("StoreGroup", {"Group": {"GroupID": 0, "Description": "Living",
                                        "Items": [{"ItemType": "gitEndpoint", "ItemID": server.lamps[0]}]}})
    assert mobile("GetGroups").json() == {"Result": ["Living"]}
    assert mobile("GetGroups3").json() == {"Result": [{"GroupID": group, "Description": "Living", "Items": [
        {"ItemType": "gitEndpoint", "ItemID": server.lamps[0]}]}]}
    assert mobile("GetWebServerPort").json() == {"Result": db("SetupGetNetwork")["WebServerPort"]}
    months = ("January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
              "November", "December")
    days = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
    daily = {"TriggerType": "mttDaily", "TriggerSourceID": 0, "TriggerParam1": 0, "Frequency": 1,
             "MonthDayNumber": 0, "MonthWeek": 0, "MonthWeekDay": 0, "TimeType": "tttSchedule", "OffsetMinutes": 0,
             "IntervalMinutes": 0, "RepeatForMinutes": 0, "RepetitionsLeft": 0,
             **{"On" + d: True for d in days}, **{"On" + m: True for m in months}}
    macro = db("StoreMacro", {"Macro": {
        "MacroID": 0, "Description": "Morning", "TriggersEnabled": False, "State": "msIdle",
        "LastExecutionResult": 0, "AllowInteractiveRun": True, "AllowInteractiveScheduling": False,
        "RunForever": False, "SkipOnErrors": False, "Steps": [], "Triggers": [daily]}})
    assert mobile("EnableMacroTriggers", {"MacroID": macro, "Enabled": True}).json() == {}
    assert db("GetMacro", {"MacroID": macro})["TriggersEnabled"] is True
    schedule = {"MacroID": 0, "Time": {"Hour": 7, "Minute": 30, "Second": 0, "Millisecond": 0}, "Frequency": 1,
                "OnMonday": True, "OnTuesday": False, "OnWednesday": True, "OnThursday": False, "OnFriday": True,
                "OnSaturday": False, "OnSunday": False}
    no_time = {k: v for k, v in schedule.items() if k != "Time"}
    assert mobile("SetMacroWeeklySchedules", {"MacroID": macro, "Schedules": [schedule, no_time, None]}).json() == {}
    got = mobile("GetMacroWeeklySchedules", {"MacroID": macro}).json()["Result"]
    midnight = {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}
    assert got == [{**schedule, "MacroID": macro}, {**schedule, "MacroID": macro, "Time": midnight},
                   {**{k: False for k in schedule}, "MacroID": macro, "Time": midnight, "Frequency": 0}]
    triggers = db("GetMacro", {"MacroID": macro})["Triggers"]
    assert [t["TriggerType"] for t in triggers] == ["mttDaily", "mttWeekly", "mttWeekly", "mttWeekly"]
    r = mobile("SetMacroWeeklySchedules", {"MacroID": macro, "Schedules": [
        {k: v for k, v in schedule.items() if k != "OnFriday"}]})
    assert r.status_code == 500 and r.json()["Exception"]["Message"] == 'Cannot find node with name "OnFriday"'
    assert mobile("SetMacroWeeklySchedules", {"MacroID": macro, "Schedules": []}).json() == {}
    assert [t["TriggerType"] for t in db("GetMacro", {"MacroID": macro})["Triggers"]] == ["mttDaily"]
    r = mobile("GetMacroWeeklySchedules", {"MacroID": 999})
    assert r.status_code == 500


def test_control_service_paths(server):
    # The control service answers on both paths, each command through the device control bridge.
    answers = []
    for url in (BASE + "/json/ControlService/SwitchEndpoint", BASE + "/jsonapi/control/switchendpoint"):
        r = requests.post(url, json={"EndpointID": server.lamps[0], "TurnOn": True}, timeout=30)
        assert r.status_code == 200, r.text
        answers.append(r.json())
    assert answers[0] == answers[1] and isinstance(answers[0]["Result"], bool)
    r = requests.post(BASE + "/json/ControlService/SwitchEndpoint", json={"EndpointID": 7}, timeout=30)
    assert r.json()["Exception"]["Message"] == 'Cannot find node with name "TurnOn"'
