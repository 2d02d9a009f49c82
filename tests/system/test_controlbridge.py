"""The control routines end to end in the maker IP rig: the routine (run by tests/nc_controlhook
against NCDBServer's data service) sends its command through NCServer on port 9000 to a simulated
device beyond the veth pair, the device acknowledges and changes state, and the endpoint values
change in NCDBServer. An app's commands take the same way from the control service on port 8001."""
import base64
import json
import os
import re
import socket
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import SOURCE_DIR, helper_program, place_program, wait_for  # noqa: E402
from test_nidoraip import DEVICES, MAC, ok, open_rig, sim  # noqa: E402

CONTROL = "http://127.0.0.1:8001/json/ControlService/"
MOBILE = "http://127.0.0.1:8001/json/MobileService/"


class Driver:
    def __init__(self, data_dir):
        # Calls the database server of the data folder, on its socket, as a program of the suite does.
        self.proc = subprocess.Popen([helper_program("nc_controlhook")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, NC_DATA_DIR=str(data_dir)))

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
def driver(tmp_path):
    d = Driver(tmp_path / "Data")
    yield d
    d.close()


def value(rig, kind, value_type):
    return ok("GetEndpointValueStr", EndpointID=rig.endpoints[kind], ValueType=value_type)


def device(rig, kind):
    return rig.sim(cmd="state")["devices"][MAC[kind].hex().upper()]


def received(rig, kind):
    """The commands the device received, without the server's periodic join checks, which come when
    they are due."""
    return [command for mac, command, _ in rig.sim(cmd="state")["received"]
            if mac == MAC[kind].hex().upper() and command != sim.JOIN]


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
# ---- thermostats, scenes, devices -------------------------------------------------------------------------

def call(operation, **arguments):
    reply = curl(operation, **arguments)
    assert "Exception" not in reply, (operation, reply)
    return reply["Result"]


def wait_value(rig, kind, value_type, expected):
    wait_for(lambda: value(rig, kind, value_type) == expected, what=f"{kind} {value_type} = {expected}")


def test_thermostat_commands_reach_the_thermostat_and_its_report_is_stored(rig):
    thermostat = rig.endpoints["thermostat"]
    assert call("ThermostatSet", EndpointID=thermostat, Mode=3, FanMode=4, DesiredTempC=22.5, Flags=0) is True
    assert (device(rig, "thermostat")["mode"], device(rig, "thermostat")["fan"]) == (1, 3)      # cool, high
    assert device(rig, "thermostat")["desired"] == 2250
    wait_value(rig, "thermostat", "evtThermostatMode", "3")
    wait_value(rig, "thermostat", "evtThermostatDesiredTempC", "22.5")
    # One setting changes, the others stay as they are.
    assert call("ThermostatSetMode", EndpointID=thermostat, Mode=2) is True
    assert (device(rig, "thermostat")["mode"], device(rig, "thermostat")["fan"]) == (2, 3)
    assert call("ThermostatSetDesiredTemp", EndpointID=thermostat, DesiredTempC=19) is True
    assert (device(rig, "thermostat")["mode"], device(rig, "thermostat")["desired"]) == (2, 1900)
    wait_value(rig, "thermostat", "evtThermostatDesiredTempC", "19")
    ok("SetEndpointValueInteger", EndpointID=thermostat, ValueType="evtThermostatLastMode", Value=3)
    assert call("ThermostatTurnOn", EndpointID=thermostat) is True
    assert device(rig, "thermostat")["mode"] == 1
    wait_value(rig, "thermostat", "evtThermostatMode", "3")


def stored_scene(name, *entries):
    scene = {"SceneID": 0, "ScriptObjectID": "", "Description": name, "NidoraAddress": 0, "Enabled": True,
             "Endpoints": [{"EndpointID": e, "EndpointDescription": "", "EndpointType": 0, "On_": on,
                            "DimOrPosition": level, "Hue": 0, "Saturation": 0, "HueDelay": 0}
                           for e, on, level in entries]}
    scene_id = ok("StoreScene", Scene=scene)
    return scene_id, ok("GetScene", SceneID=scene_id)["NidoraAddress"]


def retype(endpoint_id, endpoint_type):
    e = ok("GetEndpoint", EndpointID=endpoint_id)
    e["EndpointType"] = endpoint_type
    ok("StoreEndpoint", Endpoint=e)


def test_programming_scenes_writes_the_devices_tables(rig):
    dimmer, curtain, switch = (rig.endpoints[k] for k in ("dimmer", "curtain", "switch"))
    retype(curtain, 10)
    evening, evening_address = stored_scene("Evening", (dimmer, True, 60), (curtain, True, 30))
    night, night_address = stored_scene("Night", (dimmer, False, 60), (switch, True, 100))
    ok("SetSceneProgrammingScheduledEndpoints", EndpointStr=f"{dimmer},{curtain},{switch}")

    assert call("ProgramScenes", EndpointID=dimmer) is True
    assert device(rig, "dimmer")["scene_type"] == 1
    assert device(rig, "dimmer")["scenes"] == [[evening_address, 60], [night_address, 0]]
    assert device(rig, "dimmer")["schedules"] == 0
    assert call("ProgramScenes", EndpointID=curtain) is True
    assert (device(rig, "curtain")["scene_type"], device(rig, "curtain")["scenes"]) == (3, [[evening_address, 30]])
    assert ok("GetSceneProgrammingScheduledEndpoints") == str(switch)

    # A device the server does not manage keeps its own scenes: nothing is sent to it.
    switch_device = ok("GetDevice", DeviceID=ok("GetEndpoint", EndpointID=switch)["DeviceID"])
    ok("StoreDevice", Device=dict(switch_device, Managed=False))
    before = received(rig, "switch")
    assert call("ProgramScenes", EndpointID=switch) is True
    assert received(rig, "switch") == before
    assert ok("GetSceneProgrammingScheduledEndpoints") == ""


MACRO_HOST = """#!/bin/sh
printf 'done\\n' > "$2"
exit 0
"""


@pytest.fixture
def rig_with_macros(start, tmp_path):
    """The rig, its database server started from a folder of its own beside a stand-in macro host."""
    server = tmp_path / "DBServer"
    server.mkdir()
    place_program("NCDBServer", server)
    (server / "NCMacroHost").write_text(MACRO_HOST)
    (server / "NCMacroHost").chmod(0o755)

    def start_beside_hosts(name, *args, **kw):
        return start(str(server / "NCDBServer") if name == "NCDBServer" else name, *args, **kw)
    yield from open_rig(start_beside_hosts, tmp_path)


def sql(rig, statement, *args):
    with sqlite3.connect(rig.tmp_path / "Data" / "NidoraCore.sqlite", timeout=30) as db:
        rows = db.execute(statement, args).fetchall()
    db.close()
    return rows


def test_starting_a_scene_activates_it_twice_sets_virtual_values_and_starts_its_macro(rig_with_macros):
    rig = rig_with_macros
    dimmer = rig.endpoints["dimmer"]
    virtual_device = ok("StoreDevice", Device={"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V",
                                               "Description": "virtual", "Technology": 100, "Managed": True,
                                               "Address": "", "IsOnline": False, "Parameters": []})
    lamp = ok("StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": "lamp", "DeviceID": virtual_device, "DeviceAddress": "", "DeviceModel": "",
        "Description": "lamp", "Address": "1", "EndpointType": 1, "Functional": True, "Capabilities": 1,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []})
    scene_id, address = stored_scene("Welcome", (dimmer, True, 80), (lamp, True, 0))
    assert call("ProgramScenes", EndpointID=dimmer) is True
    sql(rig, "INSERT INTO Macros (MacroID, Description, TriggersEnabled, LastExecutionResult) VALUES (1, 'w', 1, 0)")
    sql(rig, "INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TimeType) VALUES (1, 6, ?, 3)",
        scene_id)
    ok("StoreMacro", Macro=ok("GetMacro", MacroID=1))

    assert call("StartScene", SceneID=scene_id, ExceptTechnology=0) is True
    # The broadcasts are not answered: the start returns once they are sent.
    activations = wait_for(lambda: (lambda a: a if len(a) == 2 else None)(
        [a for a in rig.sim(cmd="state")["activations"] if a[0] == MAC["dimmer"].hex().upper()]),
        what="both activations")
    assert activations[0][1] == address and activations[0][2] == activations[1][2]
    assert device(rig, "dimmer")["level"] == 80
    assert ok("GetEndpointValueStr", EndpointID=lamp, ValueType="evtOn") == "1"
    wait_for(lambda: sql(rig, "SELECT LastExecutionResult FROM Macros WHERE MacroID = 1") == [(1,)],
             what="the scene's macro")


def test_device_commands_reach_the_device(rig):
    switch_device = ok("GetEndpoint", EndpointID=rig.endpoints["switch"])["DeviceID"]
    assert call("RestartDevice", DeviceID=switch_device) is True
    assert device(rig, "switch")["reboots"] == 1
    assert curl("GetDeviceFirmwareVersion", DeviceID=switch_device) == {"Result": True, "FirmwareVersion": "switch-1.0"}
    data = base64.b64encode(bytes([1, 2, 3])).decode()
    assert call("NidoraIPCustomCommand", DeviceID=switch_device, EndpointID=0, Command=7, Data=data) is True
    rig.sim(cmd="custom", answer="nak")
    assert call("NidoraIPCustomCommand", DeviceID=switch_device, EndpointID=rig.endpoints["switch"], Command=8,
                Data=data) is False
    assert device(rig, "switch")["custom"] == ["07010203", "08010203"]
    url = "http://updates.example/fw?v=2&x=1"
    assert call("NidoraIPUpdateFirmware", DeviceID=switch_device, DownloadURL=url) is True
    assert device(rig, "switch")["upgrades"] == [url]
    assert curl("UnjoinDevice", DeviceID=switch_device)["Exception"]["Message"] == \
        "The command is not valid for the specified device technology"


def control_operations():
    """Every operation of the control service with its input parameters, as the schema declares them."""
    text = open(os.path.join(SOURCE_DIR, "model/schema/controlservice.schema")).read()
    text = re.sub(r",\s*\n\s+", ", ", text)          # parameter lists that continue on the next line
    operations = []
    for line in text.splitlines():
        m = re.match(r"\s{4}(\w+)\((.*?)\)", line)
        if m:
            params = [p.split() for p in m.group(2).split(",") if p.strip()]
            operations.append((m.group(1), [p for p in params if p[0] != "out"]))
    return operations


SAMPLE = {"int32": 0, "bool": False, "text": "", "bytes": "", "double": 0.0}


def test_no_control_operation_answers_that_the_bridge_is_not_available(rig):
    operations = [op for op in control_operations() if op[0] != "BL_DownloadFirmware"]   # the gateway's
    assert len(operations) >= 50
    answers = {}

    def ask(name, params):
        answers[name] = curl(name, **{p: SAMPLE[t] for p, t in params})
    threads = [threading.Thread(target=ask, args=op) for op in operations]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert sorted(answers) == sorted(name for name, _ in operations)
    for name, answer in answers.items():
        assert "not available" not in json.dumps(answer), (name, answer)
