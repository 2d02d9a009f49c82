"""The database server's data service on port 8001, driven with curl and requests."""
import base64
import concurrent.futures
import hashlib
import json
import os
import random
import socket
import sqlite3
import subprocess
import zlib

import pytest
import requests

from ncsystem import recording_systemctl, wait_for, wait_port
from test_http_server import _SharedFile, read_response

BASE = "http://127.0.0.1:8001"
SERVICE = BASE + "/json/DBService/"


def device(**fields):
    d = {"DeviceID": 0, "Comments": "by the test", "ScriptObjectID": "kitchen", "DeviceModel": "NCX-2000",
         "Description": "Kitchen", "Technology": 7, "Managed": True, "Address": "0A1B2C3D4E5F", "IsOnline": False,
         "Parameters": [{"Name": "Speed", "Value": "2"}, {"Name": "Mode", "Value": "eco"}]}
    d.update(fields)
    return d


def endpoint(device_id, **fields):
    e = {"EndpointID": 0, "ScriptObjectID": "lamp", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
         "Description": "Lamp", "Address": "1", "EndpointType": 2, "Functional": True, "Capabilities": 0,
         "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
    e.update(fields)
    return e


def call(operation, body=None, **kwargs):
    """One call with requests: the status and the reply object."""
    r = requests.post(SERVICE + operation, json={} if body is None else body, timeout=30, **kwargs)
    return r.status_code, r.json()


def curl(path, body, *options):
    """One POST with curl: the status, the reply's head and its body as bytes."""
    r = subprocess.run(["curl", "-sS", "--path-as-is", "-D", "-", "-o", "-", "-X", "POST",
                        "-H", "Content-Type: application/json", "--data-binary", body,
                        *options, BASE + path], capture_output=True, timeout=30, check=True)
    head, _, rest = r.stdout.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), head.decode("latin-1"), rest


def password_hash(password):
    """The stored form of a password: Base64 of the SHA-1 of its UTF-16LE bytes."""
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


@pytest.fixture
def server(start, tmp_path):
    fake, _ = recording_systemctl(tmp_path)
    s = start("NCDBServer", env={"NC_SYSTEMCTL": fake})
    wait_port(8001)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


def test_stored_device_reads_back_under_either_path_and_any_letter_case(server):
    code, head, body = curl("/json/DBService/StoreDevice", '{"Device":%s}' % json.dumps(device()))
    assert code == 200 and "Content-Type: application/json; charset=utf-8" in head
    device_id = json.loads(body)["Result"]
    assert device_id > 0

    status, reply = call("GetDevice", {"DeviceID": device_id})
    assert status == 200
    assert reply == {"Result": device(DeviceID=device_id)}
    for path in ("/jsonapi/db/getdevice", "/JSON/DBSERVICE/GETDEVICE", "/jsonapi/db/gEtDeViCe"):
        r = requests.post(BASE + path, json={"DeviceID": device_id, "Unknown": 1}, timeout=30)
        assert (r.status_code, r.json()) == (200, reply), path

    changed = device(DeviceID=device_id, Description="Cellar", Parameters=[])
    assert call("StoreDevice", {"Device": changed}) == (200, {"Result": device_id})
    assert call("GetDevices") == (200, {"Result": [changed]})


@pytest.mark.parametrize("path, body, message", [
    ("/json/DBService/GetDevice", '{"DeviceID":42}', 'Device ID "42" does not exist'),
    ("/json/DBService/GetDevice", "{}", 'Cannot find node with name "DeviceID"'),
    ("/json/DBService/GetDevice", "", "The request does not hold a JSON object of parameters"),
    ("/json/DBService/GetDevice", '{"DeviceID":', "The request does not hold a JSON object of parameters"),
    ("/json/DBService/NoSuchOperation", "{}", 'Web service does not contain a method named "NoSuchOperation"'),
    ("/json/DBService/", "{}", 'Web service does not contain a method named ""'),
    ("/json/DBService/StoreMacro", '{"Macro":{"MacroID":0}}', 'Cannot find node with name "'),
])
def test_errors_come_back_as_exception_objects(server, path, body, message):
    code, _, reply = curl(path, body)
    assert code == 500
    exception = json.loads(reply)["Exception"]
    assert list(exception) == ["ClassName", "Message"]
    assert exception["ClassName"]
    assert exception["Message"].startswith(message)


def test_a_call_that_raises_leaves_the_database_as_it_was(server):
    device_id = call("StoreDevice", {"Device": device()})[1]["Result"]
    endpoint_id = call("StoreEndpoint", {"Endpoint": endpoint(device_id)})[1]["Result"]
    assert call("SetEndpointValueStr", {"EndpointID": endpoint_id, "ValueType": "evtOn", "Value": "1"})[1] == \
        {"Result": True}
    # Deleting the device removes its endpoint's rows before its metering samples, which then fail.
    metering = os.path.join(server.data_dir, "NCMetering.sqlite")
    subprocess.run(["sqlite3", metering, "DROP TABLE RawMeteringSamples;"], check=True, timeout=30)

    status, reply = call("DeleteDevice", {"DeviceID": device_id})
    assert status == 500 and "RawMeteringSamples" in reply["Exception"]["Message"]
    assert call("GetDevice", {"DeviceID": device_id})[0] == 200
    assert [e["EndpointID"] for e in call("GetDeviceEndpoints", {"DeviceID": device_id})[1]["Result"]] == [endpoint_id]
    assert call("GetEndpointValueStr", {"EndpointID": endpoint_id, "ValueType": "evtOn"})[1] == {"Result": "1"}
    main = os.path.join(server.data_dir, "NidoraCore.sqlite")
    rows = subprocess.run(["sqlite3", main, "SELECT COUNT(*) FROM Endpoints; SELECT Value FROM EndpointValues;"],
                          capture_output=True, text=True, check=True, timeout=30).stdout.split()
    assert rows == ["1", "1"]


def test_replies_are_deflated_when_the_client_accepts_it_and_they_get_shorter(server):
    for i in range(5):
        call("StoreDevice", {"Device": device(Description=f"Device {i}")})
    code, head, body = curl("/json/DBService/GetDevices", "{}", "-H", "Accept-Encoding: gzip, deflate")
    assert code == 200 and "Content-Encoding: deflate" in head
    plain = zlib.decompress(body, -zlib.MAX_WBITS)
    assert [d["Description"] for d in json.loads(plain)["Result"]] == \
        [f"Device {i}" for i in range(5)]
    code, head, body = curl("/json/DBService/GetDevices", "{}")
    assert "Content-Encoding" not in head and body == plain
    # A reply that deflating would not shorten goes as it is.
    code, head, body = curl("/json/DBService/GetDBSchemaVersion", "{}", "-H", "Accept-Encoding: deflate")
    assert "Content-Encoding" not in head and body == b'{"Result":0}'
    r = requests.post(SERVICE + "GetDevices", json={}, headers={"Accept-Encoding": "deflate"}, timeout=30)
    assert r.headers["Content-Encoding"] == "deflate" and len(r.json()["Result"]) == 5


def test_endpoints_and_their_values_with_curl(server):
    def curl_json(operation, body):
        code, _, reply = curl("/json/DBService/" + operation, json.dumps(body))
        assert code == 200, reply
        return json.loads(reply)

    device_id = curl_json("StoreDevice", {"Device": device()})["Result"]
    endpoint_id = curl_json("StoreEndpoint", {"Endpoint": endpoint(device_id, Description="Hall")})["Result"]
    stored = curl_json("GetEndpoint", {"EndpointID": endpoint_id})["Result"]
    assert (stored["Description"], stored["DeviceID"], stored["DeviceAddress"], stored["Technology"]) == \
        ("Hall", device_id, "0A1B2C3D4E5F", 7)
    assert curl_json("GetDeviceEndpoint", {"DeviceID": device_id, "Address": "1"})["Result"] == stored

    value = {"EndpointID": endpoint_id, "ValueType": "evtDim"}
    assert curl_json("SetEndpointValueInteger", dict(value, Value=50)) == {"Result": True}
    assert curl_json("SetEndpointValueInteger", dict(value, Value=50)) == {"Result": False}
    assert curl_json("GetEndpointValueStr", value) == {"Result": "50"}
    assert curl_json("GetEndpointValueDouble", value) == {"Result": 50}
    assert curl_json("EndpointHasValue", dict(value, ValueType="evtOn")) == {"Result": False}
    assert curl_json("GetEndpointValues", {}) == \
        {"Result": [{"EndpointID": endpoint_id, "ValueType": "evtDim", "Value": "50"}]}
    assert curl_json("RemoveEndpointValue", value) == {"Result": True}
    assert curl_json("GetEndpointValues", {}) == {"Result": []}


def start_synchronous(start, tmp_path):
    """A server whose every commit is on disk before its answer; its data folder."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[DB Server]\r\nSynchronous=1\r\n")
    fake, _ = recording_systemctl(tmp_path)
    s = start("NCDBServer", env={"NC_SYSTEMCTL": fake})
    wait_port(8001)
    return s, data


def test_writes_answered_before_a_kill_are_in_the_files_after_it(start, tmp_path):
    """Writers at once share commits; whatever was answered is there when the server is killed."""
    s, data = start_synchronous(start, tmp_path)
    device_id = call("StoreDevice", {"Device": device()})[1]["Result"]
    writers = 8
    endpoints = [call("StoreEndpoint", {"Endpoint": endpoint(device_id, Address=str(i + 1))})[1]["Result"]
                 for i in range(writers)]

    def write(i):
        with requests.Session() as session:
            for n in range(1, 21):
                for operation, body in (("SetEndpointValueStr", {"EndpointID": endpoints[i], "ValueType": "evtDim",
                                                                 "Value": str(n)}),
                                        ("VariableSetAsString", {"VariableName": f"writer{i}", "Value": str(n)})):
                    r = session.post(SERVICE + operation, json=body, timeout=30)
                    assert r.status_code == 200, r.text

    with concurrent.futures.ThreadPoolExecutor(writers) as pool:
        list(pool.map(write, range(writers)))
    s.kill()

    with sqlite3.connect(data / "NidoraCore.sqlite") as db:
        stored = dict(db.execute("SELECT EndpointID, Value FROM EndpointValues"))
    assert stored == {e: "20" for e in endpoints}
    for i in range(writers):
        assert (data / "Variables" / f"writer{i}.txt").read_text() == "20"
    assert not [f for f in os.listdir(data / "Variables") if not f.endswith(".txt")]


def pipelined(calls, bodies=False, stop_sending=False):
    """Sends the calls together on one connection (HTTP/1.1 pipelining); their statuses, in order
    (with bodies: (status, decoded body) pairs). stop_sending: the client then shuts down its
    sending side, and the server must close the connection after the last reply."""
    requests_bytes = b""
    for operation, body in calls:
        content = json.dumps(body).encode()
        requests_bytes += (b"POST /json/DBService/%s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           b"Content-Length: %d\r\n\r\n%s" % (operation.encode(), len(content), content))
    with socket.create_connection(("127.0.0.1", 8001), timeout=60) as s:
        s.sendall(requests_bytes)
        if stop_sending:
            s.shutdown(socket.SHUT_WR)
        shared = _SharedFile(s)
        replies = [read_response(shared, "POST") for _ in calls]
        if stop_sending:
            assert shared.file.read() == b""
    if not bodies:
        return [r.status for r, _ in replies]
    return [(r.status, json.loads(body) if body else None) for r, body in replies]


def test_variable_reads_and_changes_sent_together_match_a_model(server):
    """Seeded runs of changes and reads of a few variables, sent together on one connection, beside
    other connections doing the same with their own variables: every read sees exactly what the
    changes before it on its connection left (a dictionary is the reference)."""
    rng = random.Random(7402)
    operations = ["VariableSetAsString", "VariableDelete", "VariableGetAsString", "VariableExists"]

    def run(connection):
        names = [f"m{connection}_{i}" for i in range(3)]
        model, calls, expected = {}, [], []
        for _ in range(120):
            name, operation = rng.choice(names), rng.choice(operations)
            if operation == "VariableSetAsString":
                value = "".join(rng.choice("abé€ ") for _ in range(rng.randrange(0, 12)))
                calls.append((operation, {"VariableName": name, "Value": value}))
                model[name] = value
                expected.append((200, {}))
            elif operation == "VariableDelete":
                calls.append((operation, {"VariableName": name}))
                model.pop(name, None)
                expected.append((200, {}))
            elif operation == "VariableExists":
                calls.append((operation, {"VariableName": name}))
                expected.append((200, {"Result": name in model}))
            else:
                calls.append((operation, {"VariableName": name}))
                expected.append((200, {"Result": model[name]}) if name in model else 500)
        return calls, expected

    plans = [run(c) for c in range(4)]  # drawn before the threads, so the seed alone decides them
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda plan: pipelined(plan[0], bodies=True), plans))
    for (calls, expected), replies in zip(plans, got):
        for call_, want, (status, body) in zip(calls, expected, replies):
            if want == 500:
                assert status == 500 and "Variable not present" in json.dumps(body), (call_, status, body)
            else:
                assert (status, body) == want, call_


def test_changes_of_a_variable_sent_together_take_effect_in_the_order_sent(start, tmp_path):
    """Whichever thread carries them out, and also when each waits for the disk; a read after the
    answers sees the last."""
    s, _ = start_synchronous(start, tmp_path)
    for n in range(10):
        assert pipelined([("VariableSetAsString", {"VariableName": "v", "Value": str(n)}),
                          ("VariableDelete", {"VariableName": "v"}),
                          ("VariableSetAsString", {"VariableName": "w", "Value": "old"}),
                          ("VariableDelete", {"VariableName": "w"}),
                          ("VariableSetAsString", {"VariableName": "w", "Value": str(n)})]) == [200] * 5
        assert call("VariableExists", {"VariableName": "v"}) == (200, {"Result": False})
        assert call("VariableGetAsString", {"VariableName": "w"}) == (200, {"Result": str(n)})
    code, _, err = s.stop()
    assert code == 0, err


def test_a_client_that_stops_sending_after_its_requests_gets_every_answer(server):
    """RFC 9112 lets a client shut down its sending side once its last request is out: every request
    it sent whole is answered before the connection closes, a variable's change among them."""
    for n in range(10):
        replies = pipelined([("GetDevices", {}), ("VariableSetAsString", {"VariableName": "h", "Value": str(n)}),
                             ("VariableGetAsString", {"VariableName": "h"})], bodies=True, stop_sending=True)
        assert replies == [(200, {"Result": []}), (200, {}), (200, {"Result": str(n)})], n
        assert pipelined([("VariableSetAsString", {"VariableName": "alone", "Value": str(n)})],
                         stop_sending=True) == [200]
        assert call("VariableGetAsString", {"VariableName": "alone"}) == (200, {"Result": str(n)})


def test_changes_of_variables_from_several_connections_keep_each_connections_order(server):
    """Seeded runs of eight connections that change and read the same few variables at once, each
    sending its calls together, against a model that knows only each connection's own order: a
    read never sees a value older than one its connection saw or wrote before (each writer's
    values count up), and each variable ends with the last value some connection gave it."""
    rng = random.Random(8711)
    names = ["s0", "s1", "s2"]
    connections = 8

    def plan(c):
        calls = []
        for k in range(80):
            name = rng.choice(names)
            if rng.random() < 0.6:
                calls.append(("VariableSetAsString", {"VariableName": name, "Value": f"{c}:{k}"}))
            else:
                calls.append(("VariableGetAsString", {"VariableName": name}))
        return calls

    plans = [plan(c) for c in range(connections)]
    with concurrent.futures.ThreadPoolExecutor(connections) as pool:
        got = list(pool.map(lambda calls: pipelined(calls, bodies=True), plans))
    last = {}  # name -> the last value each connection wrote to it
    for c, (calls, replies) in enumerate(zip(plans, got)):
        seen = {}  # (name, writer) -> the newest of that writer's values this connection knows
        for (operation, body), (status, reply) in zip(calls, replies):
            name = body["VariableName"]
            if operation == "VariableSetAsString":
                assert (status, reply) == (200, {}), body
                seen[(name, c)] = int(body["Value"].split(":")[1])
                last.setdefault(name, {})[c] = body["Value"]
                continue
            if status == 500:  # nobody has written it yet
                assert "Variable not present" in json.dumps(reply) and not any(key[0] == name for key in seen)
                continue
            writer, k = map(int, reply["Result"].split(":"))
            assert k >= seen.get((name, writer), -1), (c, name, reply, seen)
            assert writer != c or k == seen[(name, c)], (c, name, reply)  # its own newest, or another's
            seen[(name, writer)] = k
    for name, values in last.items():
        assert call("VariableGetAsString", {"VariableName": name})[1]["Result"] in values.values(), name


def test_variables_sent_together_are_written_off_the_main_loop(server):
    """The main loop, which every write goes through, leaves a variable's file to threads of their
    own: it writes none of the bytes of 64 variables sent together."""
    def written_by_the_main_thread():
        with open(f"/proc/{server.proc.pid}/task/{server.proc.pid}/io") as io:
            return int(next(line for line in io if line.startswith("wchar:")).split()[1])

    value = "x" * 65536
    before = written_by_the_main_thread()
    assert pipelined([("VariableSetAsString", {"VariableName": f"v{i}", "Value": value})
                      for i in range(64)]) == [200] * 64
    assert written_by_the_main_thread() - before < len(value)
    assert call("VariableGetAsString", {"VariableName": "v63"}) == (200, {"Result": value})


def test_logins_are_checked_once_loopback_is_not_a_local_network(server):
    # An administrator, who may also change the local networks below.
    user = {"UserID": "bob", "FullName": "Bob", "Password": password_hash("pa ss"), "DefaultPlanID": 0,
            "Groups": ["Admins"]}
    assert call("StoreUser", {"User": user}) == (200, {})
    assert call("SetLANNetworks", {"Value": "10.99.0.0/16"}) == (200, {})

    r = requests.post(SERVICE + "GetDevices", json={}, timeout=30)
    assert r.status_code == 403 and "<H1>403 Forbidden.</H1>" in r.text
    for credentials in ({"username": "bob", "password": "wrong"}, {"username": "nobody", "password": "pa ss"},
                        {"username": "admin", "password": ""}):
        assert requests.post(SERVICE + "GetDevices", json={}, params=credentials, timeout=30).status_code == 403
    code, _, _ = curl("/json/DBService/GetDevices?username=BOB&password=pa%20ss", "{}")
    assert code == 200
    good = {"UserName": "bob", "Password": "pa ss"}
    assert call("GetDevices", params=good) == (200, {"Result": []})
    # Static files ask the same.
    assert requests.get(BASE + "/", timeout=30).status_code == 403

    assert call("SetLANNetworks", {"Value": "10.99.0.0/16; 127.0.0.0/8"}, params=good) == (200, {})
    assert call("GetDevices") == (200, {"Result": []})


def test_static_files_never_come_from_the_program_or_data_folder(server):
    for path in ("/../Data/Setup.ini", "/%2e%2e/Data/NidoraCore.sqlite", "/NoSuchFile.txt", "/NCDBServer"):
        r = subprocess.run(["curl", "-s", "--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", BASE + path],
                           capture_output=True, text=True, timeout=30)
        assert r.stdout == "404", path


def test_integer_members_take_only_whole_numbers_within_their_type(server):
    first = call("StoreDevice", {"Device": device()})[1]["Result"]
    seventh = first
    while seventh < 7:
        seventh = call("StoreDevice", {"Device": device(Address="%012X" % seventh)})[1]["Result"]
    assert seventh == 7
    refused = [
        ("DeleteDevice", '{"DeviceID": 7.9}', '"DeviceID"'),
        ("DeleteDevice", '{"DeviceID": "abc"}', '"DeviceID"'),
        ("DeleteDevice", '{"DeviceID": null}', '"DeviceID"'),
        ("DeleteDevice", '{"DeviceID": [7]}', '"DeviceID"'),
        ("DeleteDevice", '{"DeviceID": {"a": 7}}', '"DeviceID"'),
        ("DeleteDevice", '{"DeviceID": 4294967303}', '"DeviceID"'),
        ("SetAlarmArchiveDuration", '{"Days": 4294967295}', '"Days"'),
        ("SetAlarmArchiveDuration", '{"Days": 2147483648}', '"Days"'),
        ("CheckTCPPortAvailable", '{"Port": 70000}', '"Port"'),
        ("CheckTCPPortAvailable", '{"Port": -1}', '"Port"'),
        ("StoreDevice", '{"Device": %s}' % json.dumps(device(Technology=7.5)), '"Technology"'),
    ]
    for operation, body, member in refused:
        code, _, reply = curl("/json/DBService/" + operation, body)
        exception = json.loads(reply)["Exception"]
        assert code == 500 and exception["ClassName"] == "EConvertError", (body, exception)
        assert member in exception["Message"] and "integer" in exception["Message"], (body, exception)
    assert call("GetDevice", {"DeviceID": 7})[0] == 200  # 7.9 deleted nothing
    assert call("GetAlarmArchiveDuration") == (200, {"Result": 30})
    assert len(call("GetDevices")[1]["Result"]) == 7
    # What clients may send for a whole number: the number, its digits as text, 7.0, a Boolean.
    assert call("SetAlarmArchiveDuration", {"Days": "12"}) == (200, {})
    assert call("GetAlarmArchiveDuration") == (200, {"Result": 12})
    assert curl("/json/DBService/SetAlarmArchiveDuration", '{"Days": 14.0}')[0] == 200
    assert call("GetAlarmArchiveDuration") == (200, {"Result": 14})
    assert call("DeleteDevice", {"DeviceID": "7"}) == (200, {})
    assert call("GetDevice", {"DeviceID": 7})[0] == 500


def post_with_headers(headers, body):
    """A call of VariableSetAsString from a client that chose these headers: the status."""
    r = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: application/json",
                        *sum((["-H", h] for h in headers), []),
                        "-d", json.dumps(body), SERVICE + "VariableSetAsString"], capture_output=True, text=True,
                       timeout=30, check=True)
    return int(r.stdout)


def test_requests_for_a_name_that_is_not_the_servers_are_refused(server):
    # A page of evil.example whose name now leads to 127.0.0.1 (DNS rebinding), in a browser here.
    assert post_with_headers(["Host: evil.example:8001", "Origin: http://evil.example:8001"],
                             {"VariableName": "x", "Value": "pwned"}) == 403
    assert post_with_headers(["Host: evil.example:8001"], {"VariableName": "x", "Value": "pwned"}) == 403
    # Another scheme is another origin; two origins are refused whatever they say.
    assert post_with_headers(["Origin: https://127.0.0.1:8001"], {"VariableName": "x", "Value": "https"}) == 403
    assert post_with_headers(["Origin: http://127.0.0.1:8001", "Origin: http://evil.example"],
                             {"VariableName": "x", "Value": "two"}) == 403
    assert call("VariableExists", {"VariableName": "x"}) == (200, {"Result": False})
    # The server's own names, and those the setting adds.
    hostname = os.uname().nodename
    for host in ["127.0.0.1:8001", "localhost:8001", "127.0.0.1", hostname, hostname + ":8001", "[::1]:8001"]:
        assert post_with_headers(["Host: " + host], {"VariableName": "x", "Value": host}) == 200, host
    assert post_with_headers(["Origin: http://127.0.0.1:8001"], {"VariableName": "x", "Value": "own"}) == 200
    assert post_with_headers(["Host: home.example:8001"], {"VariableName": "x", "Value": "home"}) == 403
    with open(os.path.join(server.data_dir, "Setup.ini"), "a") as f:
        f.write("\n[Authentication]\nAllowedHostNames=home.example, other.example\n")
    wait_for(lambda: post_with_headers(["Host: home.example:8001"], {"VariableName": "x", "Value": "home"}) == 200,
             what="the setting to count")
    assert call("VariableGetAsString", {"VariableName": "x"}) == (200, {"Result": "home"})
