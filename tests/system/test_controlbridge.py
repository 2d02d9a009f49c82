"""The control routines end to end in the maker IP rig: the routine (run by tests/nc_controlhook
against NCDBServer's data service) sends its command through NCServer on port 9000 to a simulated
device beyond the veth pair, the device acknowledges and changes state, and the endpoint values
change in NCDBServer. An app's commands take the same way from the control service on port 8001."""
import json
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import helper_program, wait_for  # noqa: E402
from test_nidoraip import DEVICES, MAC, ok, open_rig, sim  # noqa: E402

CONTROL = "http://127.0.0.1:8001/json/ControlService/"
MOBILE = "http://127.0.0.1:8001/json/MobileService/"


class Driver:
    def __init__(self):
        self.proc = subprocess.Popen([helper_program("nc_controlhook")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def __call__(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def call(self, name, *args):
        answer = self(cmd="service", name=name, args=list(args))
        assert "error" not in answer, answer
        return answer["result"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


@pytest.fixture
def rig(start, tmp_path):
    yield from open_rig(start, tmp_path)


@pytest.fixture
def driver():
    d = Driver()
    yield d
    d.close()


def value(rig, kind, value_type):
    return ok("GetEndpointValueStr", EndpointID=rig.endpoints[kind], ValueType=value_type)


def device(rig, kind):
    return rig.sim(cmd="state")["devices"][MAC[kind].hex().upper()]


def received(rig, kind):
    return [command for mac, command, _ in rig.sim(cmd="state")["received"] if mac == MAC[kind].hex().upper()]


def test_switch_dim_and_curtain_reach_the_devices_and_the_stored_values(rig, driver):
    assert driver.call("SwitchEndpoint", rig.endpoints["switch"], True) is True
    assert device(rig, "switch")["on"] is True
    assert value(rig, "switch", "evtOn") == "1"
    assert driver.call("ToggleEndpoint", rig.endpoints["switch"]) is True
    assert device(rig, "switch")["on"] is False
    wait_for(lambda: value(rig, "switch", "evtOn") == "0", what="the device's own report")

    assert driver.call("DimEndpoint", rig.endpoints["dimmer"], 140) is True     # clamped to 100
    assert device(rig, "dimmer")["level"] == 100
    assert value(rig, "dimmer", "evtOn") == "1"

    assert driver.call("MoveCurtainToPosition", rig.endpoints["curtain"], 35) is True
    assert device(rig, "curtain")["level"] == 35

    # The maker's IP devices have no colour: false, and nothing is sent.
    before = received(rig, "dimmer")
    assert driver.call("SetEndpointColor", rig.endpoints["dimmer"], 120, 200) is False
    assert received(rig, "dimmer") == before


def test_a_silent_device_costs_the_three_tries_and_stores_nothing(rig, driver):
    rig.sim(cmd="misbehave", mode="drop")
    answer = driver(cmd="service", name="SwitchEndpoint", args=[rig.endpoints["switch"], True])
    assert answer["result"] is False and 9900 <= answer["elapsed"] <= 11000
    assert received(rig, "switch").count(sim.TURN_ON) == 3
    assert ok("EndpointHasValue", EndpointID=rig.endpoints["switch"], ValueType="evtOn") is False


def test_twenty_clients_switching_twenty_devices_each_get_their_own_answer(start, tmp_path, driver):
    devices = [(sim.KINDS[i % 4], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(20)]
    for r in open_rig(start, tmp_path, devices):
        names = list(r.endpoints)
        answers = driver(cmd="parallel", calls=[{"name": "SwitchEndpoint", "args": [r.endpoints[n], True]}
                                                for n in names])["results"]
        assert [a.get("result") for a in answers] == [True] * 20, answers
        state = r.sim(cmd="state")["devices"]
        assert all(state[n]["on"] for n in names)
        # Each device heard one request (a slow round may repeat it with the same number).
        heard = {(mac, seq) for mac, command, seq in r.sim(cmd="state")["received"] if command == sim.TURN_ON}
        assert sorted(mac for mac, _ in heard) == sorted(names)
        for n in names:
            assert ok("GetEndpointValueStr", EndpointID=r.endpoints[n], ValueType="evtOn") == "1"


def curl(operation, **arguments):
    """An app's call of the control service on port 8001, made by curl."""
    out = subprocess.run(["curl", "-sS", "--max-time", "30", "-H", "Content-Type: application/json",
                          "--data-binary", json.dumps(arguments), CONTROL + operation],
                         capture_output=True, text=True, timeout=60, check=True).stdout
    return json.loads(out)


def long_poll(serials, timeout_ms):
    import requests
    r = requests.post(MOBILE + "GetDataPacket2", json={"Serials": serials, "Timeout": timeout_ms}, timeout=60)
    assert r.status_code == 200, r.text
    return r.json()


def values_seen_by_long_polls(serials, endpoint, seconds):
    """Long polls one after the other, each taking up where the last left off, until one returns a value
    of the endpoint: the values they returned."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        reply = long_poll(serials, int((deadline - time.monotonic()) * 1000))
        seen += reply["Data"]["EndpointValues"]
        serials = {k: v or serials[k] for k, v in reply["NewSerials"].items()}
        if any(v["EndpointID"] == endpoint for v in seen):
            break
    return seen


def test_an_apps_commands_on_port_8001_reach_the_devices_and_a_waiting_long_poll(rig):
    serials = long_poll({"Endpoints": 0, "EndpointValues": 0, "Macros": 0, "Scenes": 0}, 0)["NewSerials"]
    answer = {}
    waiting = threading.Thread(target=lambda: answer.setdefault(
        "values", values_seen_by_long_polls(serials, rig.endpoints["switch"], 20)))
    waiting.start()
    rig.status.wait("Running; 1 long poll waiting")
    assert curl("SwitchEndpoint", EndpointID=rig.endpoints["switch"], TurnOn=True) == {"Result": True}
    waiting.join(30)
    assert device(rig, "switch")["on"] is True
    assert {"EndpointID": rig.endpoints["switch"], "ValueType": "evtOn", "Value": "1"} in answer["values"]

    assert curl("DimEndpoint", EndpointID=rig.endpoints["dimmer"], DimValue=40) == {"Result": True}
    assert device(rig, "dimmer")["level"] == 40
    assert curl("MoveCurtainToPosition", EndpointID=rig.endpoints["curtain"], Position=70) == {"Result": True}
    assert device(rig, "curtain")["level"] == 70
    # The maker's IP lights have no colour: the app is told so, nothing is sent.
    assert curl("SetEndpointColor", EndpointID=rig.endpoints["dimmer"], Hue=120, Saturation=200) == {"Result": False}


def test_three_hundred_idle_clients_of_port_9000_leave_room_for_the_bridge(rig):
    """Idle connections beyond the table's room push out the ones silent longest; the bridge's own
    connection, which speaks at once, gets through."""
    idle = []
    try:
        for _ in range(300):
            idle.append(socket.create_connection(("127.0.0.1", 9000), timeout=10))
        assert curl("SwitchEndpoint", EndpointID=rig.endpoints["switch"], TurnOn=True) == {"Result": True}
        assert device(rig, "switch")["on"] is True
        rig.ctl.wait_log("connection table full: closed")
    finally:
        for s in idle:
            s.close()
