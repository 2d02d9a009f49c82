"""NCDBServer and the cloud platform: the stand-in platform (pinwheel_platform.py) answers over TLS on
127.0.0.1:443 of the test's namespace, trusted through NC_CA_FILE, and checks the form of every
request. The server uploads the home, answers the access checks, runs the platform's commands (in
the maker IP rig, or against a stand-in of the device control server on port 9000) and stops in
time, and no access token reaches its log or its terminal."""
import os
import signal
import sys
import threading
import time

import pytest
import requests

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import read_logs, wait_for, wait_port  # noqa: E402
from pinwheel_platform import PinwheelPlatform  # noqa: E402
from tls_stand_in import SecondHost  # noqa: E402

SERVICE = "http://127.0.0.1:8001/json/DBService/"
TOKEN = "TOKEN-RECOGNISABLE-4417c2"
USER_TOKEN = "USER-RECOGNISABLE-93be0d"


def call(operation, **body):
    return requests.post(SERVICE + operation, json=body, timeout=30)


def ok(operation, **body):
    r = call(operation, **body)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def store_device(description, address, technology=7, model="NCX"):
    return ok("StoreDevice", Device={"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": model,
                                     "Description": description, "Technology": technology, "Managed": False,
                                     "Address": address, "IsOnline": False, "Parameters": []})


def store_endpoint(device_id, endpoint_type, description, address, capabilities=0):
    return ok("StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
        "Description": description, "Address": address, "EndpointType": endpoint_type, "Functional": True,
        "Capabilities": capabilities, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
        "Parameters": []})


def link(token=TOKEN, server="127.0.0.1"):
    ok("SetupSetStratolab", Settings={"AccessToken": token, "ServerName": server})


# Linked from the start: the threads read the link every 5 s while there is none.
LINKED = "[Stratolab]\nAccessToken=%s\nServerName=127.0.0.1\n" % TOKEN


@pytest.fixture
def platform():
    p = PinwheelPlatform(port=443)
    p.set(hold_polls=False)
    yield p
    p.close()


def start_dbserver(start, tmp_path, platform, setup="", env=None):
    data = tmp_path / "Data"
    data.mkdir(exist_ok=True)
    (data / "Setup.ini").write_text(setup.replace("\n", "\r\n"))
    server = start("NCDBServer", env={"NC_CA_FILE": platform.ca_path, **(env or {})})
    wait_port(8001)
    return server


def responses(platform):
    """The answers the platform got, by CommandID."""
    return {c["args"]["response"]["CommandID"]: c["args"]["response"] for c in platform.ops("RespondCommand")}


def command(command_id, device, endpoint, command_type, **parts):
    c = {"CommandID": command_id, "CommandType": command_type, "DeviceID": 0, "EndpointID": 0}
    c.update(parts)
    return {"Command": c, "DeviceAddress": device, "EndpointAddress": endpoint}


def test_the_home_reaches_the_platform_and_a_changed_value_follows(start, tmp_path, platform):
    # Linked only once the home is stored, so the first upload is the whole home and no change of
    # it can still be on its way when the value changes.
    start_dbserver(start, tmp_path, platform, "[Stratolab]\nServerName=127.0.0.1\n"
                   "[Hosts]\nVideoTunnel=video.test\n[Publisher]\nKey=PUBKEY0123456789ABCD\n")
    hall = store_device("Hall", "0A0000000001")
    lamp = store_endpoint(hall, 1, "Lamp", "1")
    camera = store_endpoint(store_device("Gate", "10.0.0.9:80", technology=5), 13, "Gate camera", "1")
    store_endpoint(store_device("n/a", "0A0000000002"), 1, "Hidden", "1")
    link()
    wait_for(lambda: any(c["args"]["updateEndpoints"] and len(c["args"]["devices"]) == 2
                         for c in platform.ops("UpdateControllerData")), what="the home's upload")
    assert all("error" not in c for c in platform.ops()), platform.ops()
    upload = [c["args"] for c in platform.ops("UpdateControllerData") if len(c["args"]["devices"]) == 2][-1]
    assert upload["accessToken"] == TOKEN
    assert [d["Description"] for d in upload["devices"]] == ["Gate", "Hall"]
    feed = upload["devices"][0]["Endpoints"][0]["Status"]["Camera"]["FeedURL"]
    assert feed == "https://video.test/PUBKEY0123456789ABCD/videofeedstream.aspx?videofeed=%d" % camera

    before = len(platform.ops("UpdateControllerData"))
    assert ok("SetEndpointValueStr", EndpointID=lamp, ValueType="evtOn", Value="1") is True
    wait_for(lambda: len(platform.ops("UpdateControllerData")) > before, what="the status upload")
    status = platform.ops("UpdateControllerData")[-1]["args"]
    assert (status["updateDevices"], status["updateEndpoints"], status["updateStatus"]) == (False, False, True)
    assert status["devices"][1]["Endpoints"][0]["Status"]["OnOff"]["IsOn"] is True
    assert {d["FirmwareVersion"] for d in status["devices"]} == {"0.0.0.0"}


def test_without_a_token_nothing_goes_out_until_one_is_set(start, tmp_path, platform):
    start_dbserver(start, tmp_path, platform, "[Stratolab]\nServerName=127.0.0.1\n")
    store_endpoint(store_device("Hall", "0A0000000001"), 1, "Lamp", "1")
    # Unlinked, the threads look for a link when they start and every 5 s after: the first call
    # once linked comes after at least one look without a link, and no call may come before it.
    linked_at = time.monotonic()
    link()
    wait_for(lambda: platform.ops("UpdateControllerData"), timeout=10, what="the upload once linked")
    wait_for(lambda: platform.ops("RetrievePendingCommands"), timeout=10, what="the first poll once linked")
    early = [c for c in platform.ops() if c["at"] < linked_at or c.get("args", {}).get("accessToken") != TOKEN]
    assert early == []


def test_access_checks_ask_the_platform(start, tmp_path, platform):
    server = start_dbserver(start, tmp_path, platform)
    lamp = store_endpoint(store_device("Hall", "0A0000000001"), 1, "Lamp", "1a")
    assert ok("Stratolab_CanReadEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp) is False
    assert "Strato Lab sync: unable to verify access token USER\u2026: integration is not configured." in \
        read_logs(server.data_dir)
    link()
    platform.set(permissions=[2])
    assert ok("Stratolab_CanReadEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp) is False
    assert ok("Stratolab_CanOperateEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp) is True
    [check, _] = [c["args"] for c in platform.ops("GetEndpointPermissions")]
    assert check == {"accessToken": TOKEN, "userAccessToken": USER_TOKEN, "deviceAddress": "0A0000000001",
                     "endpointAddress": "1a"}
    logged = read_logs(server.data_dir).count("Strato Lab sync:")
    r = call("Stratolab_CanReadEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp + 100)
    assert r.status_code == 500
    assert read_logs(server.data_dir).count("Strato Lab sync:") == logged


def test_tokens_never_reach_the_log_or_the_terminal(start, tmp_path, platform):
    # Desktop mode: every log line also goes to the terminal.
    platform.set(fail={"UpdateControllerData": [500, "token %s refused" % TOKEN],
                       "GetEndpointPermissions": [500, "user %s unknown" % USER_TOKEN]})
    server = start_dbserver(start, tmp_path, platform, LINKED)
    hall = store_device("Hall", "0A0000000001")
    lamp = store_endpoint(hall, 1, "Lamp", "1")
    wait_for(lambda: "Strato Lab sync error: " in read_logs(server.data_dir), what="the refused upload")
    assert call("Stratolab_CanReadEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp).status_code == 500
    platform.add_commands([command(1, "0A0000000001", "1", 0)])  # an unknown command, answered
    wait_for(lambda: platform.ops("RespondCommand"), what="the answer")
    code, out, err = server.stop()
    assert code == 0
    logs = read_logs(server.data_dir)
    assert "error verifying access token USER\u2026" in logs
    for text in (logs, out, err):
        assert TOKEN not in text and USER_TOKEN not in text


def test_a_redirect_to_another_host_takes_no_token_there(start, tmp_path, platform):
    other = SecondHost(platform.context)
    try:
        platform.set(moved_to=other.url)
        server = start_dbserver(start, tmp_path, platform, LINKED)
        store_endpoint(store_device("Hall", "0A0000000001"), 1, "Lamp", "1")
        refused = "Redirect to another server (%s) not followed: the request carries credentials" % other.url
        logs = lambda: read_logs(server.data_dir)  # noqa: E731
        # Both threads' calls: the upload and the command poll.
        wait_for(lambda: other.seen() or ("Strato Lab sync error: " in logs() and "Strato Lab commands error: " in logs()),
                 what="the redirected calls")
        assert other.seen() == []
        assert {"UpdateControllerData", "RetrievePendingCommands"} <= set(platform.redirected)
        assert refused in logs()
    finally:
        other.close()


def test_access_checks_a_platform_holds_never_keep_logins_or_other_calls_waiting(start, tmp_path, platform):
    from cloud_services import password_hash
    start_dbserver(start, tmp_path, platform, LINKED)
    lamp = store_endpoint(store_device("Hall", "0A0000000001"), 1, "Lamp", "1")
    ok("StoreUser", User={"UserID": "bob", "FullName": "Bob", "Password": password_hash("pw"), "DefaultPlanID": 0,
                          "Groups": []})
    # Longer than the check may take: every check that reaches the platform fails at its deadline.
    platform.set(delay={"GetEndpointPermissions": 12})
    statuses = []

    def check(operation):
        try:
            statuses.append(requests.post(SERVICE + operation, json={"UserAccessToken": USER_TOKEN, "EndpointID": lamp},
                                          timeout=90).status_code)
        except requests.RequestException as e:
            statuses.append(repr(e))

    loops = [threading.Thread(target=check, args=("Stratolab_CanReadEndpoint",)) for _ in range(30)]
    for t in loops:
        t.start()
    # One kind of call holds half the threads that wait on peers, and half their places.
    wait_for(lambda: len(platform.ops("GetEndpointPermissions")) == 4 and statuses.count(503) == 18, timeout=5,
             what="four checks at the platform and the rest refused")
    started = time.monotonic()
    assert ok("CheckUserCredentials", UserName="bob", Password="pw") is True
    assert ok("CheckUserCredentials", UserName="bob", Password="wrong") is False
    assert time.monotonic() - started < 2
    other = threading.Thread(target=check, args=("Stratolab_CanOperateEndpoint",))
    other.start()
    wait_for(lambda: len(platform.ops("GetEndpointPermissions")) == 5, timeout=3, what="another kind of check")
    for t in loops + [other]:
        t.join(90)
    assert statuses.count(503) == 18 and statuses.count(500) == 13, statuses


def test_a_dripping_platform_holds_neither_the_access_check_nor_the_stop(start, tmp_path, platform):
    server = start_dbserver(start, tmp_path, platform, LINKED)
    lamp = store_endpoint(store_device("Hall", "0A0000000001"), 1, "Lamp", "1")
    platform.set(permissions=[1], drip={"GetEndpointPermissions": 1})
    started = time.monotonic()
    r = call("Stratolab_CanReadEndpoint", UserAccessToken=USER_TOKEN, EndpointID=lamp)
    assert r.status_code == 500 and 9 < time.monotonic() - started < 15

    held = threading.Thread(target=check_quietly, args=("Stratolab_CanReadEndpoint", lamp))
    held.start()
    wait_for(lambda: len(platform.ops("GetEndpointPermissions")) == 2, what="the second check")
    started = time.monotonic()
    code, _, _ = server.stop(signal.SIGTERM, timeout=30)
    assert code == 0 and time.monotonic() - started < 5
    held.join(30)


def check_quietly(operation, endpoint):
    try:
        call(operation, UserAccessToken=USER_TOKEN, EndpointID=endpoint)
    except requests.RequestException:
        pass  # the server went away under it


# ---- commands -----------------------------------------------------------------------------------

def test_commands_in_the_maker_ip_rig(start, tmp_path, platform):
    from test_nidoraip import MAC, open_rig

    def start_with_ca(name, *args, env=None, **kw):
        if name == "NCDBServer":
            with open(tmp_path / "Data" / "Setup.ini", "a") as f:
                f.write(LINKED.replace("\n", "\r\n"))
        return start(name, *args, env={"NC_CA_FILE": platform.ca_path, **(env or {})}, **kw)

    for rig in open_rig(start_with_ca, tmp_path):
        climate = store_device("Climate", "VTHERM1", technology=100, model="VIRTUAL")
        thermostat = store_endpoint(climate, 12, "Living room", "1")
        switch = MAC["switch"].hex().upper()
        platform.add_commands([
            command(1, switch.lower(), "1", 1, OnOff={"AutomaticOverrideMinutes": 0, "CommandType": 0}),
            command(2, "vtherm1", "1", 1, OnOff={"AutomaticOverrideMinutes": 0, "CommandType": 2}),
            command(3, switch, "1", 5),
            command(4, switch, "1", 6),
            command(5, switch, "", 1, OnOff={"AutomaticOverrideMinutes": 0, "CommandType": 0}),
            command(6, "VTHERM1", "1", 4, Thermostat={"CommandType": 0, "FanMode": 0, "Mode": 1, "Setpoint": 0}),
            command(7, "VTHERM1", "1", 4, Thermostat={"CommandType": 1, "FanMode": 0, "Mode": 0, "Setpoint": 0}),
        ])
        wait_for(lambda: len(responses(platform)) == 7, timeout=30, what="seven answers")
        answers = responses(platform)
        assert answers[1]["ResponseType"] == 0 and answers[1]["ErrorCode"] == "", answers[1]
        assert rig.sim(cmd="state")["devices"][switch]["on"] is True
        for unsupported in (2, 3, 4):
            assert (answers[unsupported]["ResponseType"], answers[unsupported]["ErrorCode"],
                    answers[unsupported]["ErrorMessage"]) == \
                (1, "UNSUPPORTED_COMMAND_TYPE", "The requested command is not supported"), answers[unsupported]
        assert (answers[5]["ResponseType"], answers[5]["ErrorCode"], answers[5]["ErrorMessage"]) == \
            (1, switch, "Not implemented")
        assert answers[6]["ResponseType"] == 0 and answers[7]["ResponseType"] == 0
        assert ok("GetEndpointValueStr", EndpointID=thermostat, ValueType="evtThermostatMode") == "0"
        assert ok("GetEndpointValueStr", EndpointID=thermostat, ValueType="evtThermostatFanMode") == "1"
        assert "Strato Lab interface: responding command for device \"%s\", endpoint \"1\": status Success, " \
               "error code \"\", error message \"\"." % switch.lower() in read_logs(rig.db.data_dir)

        rig.sim(cmd="misbehave", mode="drop")
        platform.add_commands([command(8, switch, "1", 1, OnOff={"AutomaticOverrideMinutes": 0, "CommandType": 1})])
        wait_for(lambda: 8 in responses(platform), timeout=30, what="the dropped command's answer")
        assert (responses(platform)[8]["ResponseType"], responses(platform)[8]["ErrorCode"]) == \
            (1, "DEVICE_COMMAND_ERROR")


class SlowControlServer:
    """Port 9000 as the device control server: acknowledges each maker IP request 500 ms later, on a
    thread of the request's own, and counts how many it holds at once, in all and for one device."""

    def __init__(self):
        from test_controlhook import FakeServer, ip_answer, parse_ip
        self.lock = threading.Lock()
        self.active = self.peak = self.answered = 0
        self.by_device = {}
        self.device_peak = 0

        def acknowledge(request):
            time.sleep(0.5)
            with self.lock:
                self.active -= 1
                self.by_device[request["dst"]] -= 1
                self.answered += 1
            self.server.send_all(ip_answer(request))

        def answer(packet):
            if packet[0] != 2:
                return []
            request = parse_ip(packet)
            with self.lock:
                self.active += 1
                self.peak = max(self.peak, self.active)
                self.by_device[request["dst"]] = self.by_device.get(request["dst"], 0) + 1
                self.device_peak = max(self.device_peak, self.by_device[request["dst"]])
            threading.Thread(target=acknowledge, args=(request,), daemon=True).start()
            return []

        self.server = FakeServer(port=9000)
        self.server.answer = answer

    def close(self):
        self.server.close()


def test_twenty_commands_run_four_at_a_time_and_a_stop_ends_them_in_time(start, tmp_path, platform):
    control = SlowControlServer()
    try:
        server = start_dbserver(start, tmp_path, platform, LINKED)
        addresses = ["0A1B2C3D4E%02X" % i for i in range(1, 21)]
        for i, address in enumerate(addresses):
            device = store_device("Lamp %d" % i, address)
            for endpoint in ("1", "2", "3", "4") if i == 0 else ("1",):
                store_endpoint(device, 1, "Lamp", endpoint)
        on = {"AutomaticOverrideMinutes": 0, "CommandType": 0}
        # Four workers, each on a device of its own; then four commands to the endpoints of one
        # device, which take their device's turns one by one.
        platform.add_commands([command(i + 1, address, "1", 1, OnOff=on) for i, address in enumerate(addresses)] +
                              [command(21 + i, addresses[0], str(i + 1), 1, OnOff=on) for i in range(4)])
        wait_for(lambda: len(responses(platform)) == 24, timeout=30, what="twenty-four answers")
        assert (control.peak, control.device_peak) == (4, 1)
        assert all(r["ResponseType"] == 0 for r in responses(platform).values()), responses(platform)

        platform.add_commands([command(i, addresses[i % 20], "1", 1, OnOff=on) for i in range(25, 45)])
        wait_for(lambda: len(responses(platform)) >= 30, timeout=30, what="the second batch under way")
        started = time.monotonic()
        server.proc.send_signal(signal.SIGINT)
        server.proc.wait(timeout=20)
        # 1 s, and the control calls then running (500 ms each).
        assert time.monotonic() - started < 2.5
        code, _, err = server.stop()
        assert code == 0, err[-3000:]  # every thread joined; nothing leaked
        assert (control.peak, control.device_peak) == (4, 1)
    finally:
        control.close()


def test_polls_are_paced(start, tmp_path, platform):
    server = start_dbserver(start, tmp_path, platform, LINKED)
    wait_for(lambda: platform.ops("RetrievePendingCommands"), what="the first poll")
    # The server's own pace over real time: no five polls within 3.1 s.
    polls = wait_for(lambda: [c["at"] for c in platform.ops("RetrievePendingCommands")][:5] if
                     len(platform.ops("RetrievePendingCommands")) >= 5 else None, timeout=30, what="five polls")
    assert polls[4] - polls[0] > 3.1, polls

    platform.set(fail={"RetrievePendingCommands": [500, "unavailable"]})
    wait_for(lambda: read_logs(server.data_dir).count("Strato Lab commands error: ") >= 2, timeout=15,
             what="two refused polls")
    refused = [c["at"] for c in platform.ops("RetrievePendingCommands") if "args" in c][-2:]
    assert 4.8 <= refused[1] - refused[0] <= 6.0, refused
