# rig: zbrig
"""Every kind of simulated ZigBee device (tests/system/xbeedevices.py) through the whole program, in
one rig shared by the module: the maker's curtain, colour light, sensor and alarm controller, and
the HA IAS zone, sensor and meter report into the endpoint values; commands from port 8001 reach
the devices the control bridge serves; and a wall switch's scene that waits seconds for a silent
Shelly curtain holds up none of the reports meanwhile."""
import os
import socket
import sys
import threading
import time
from pathlib import Path

import pytest
import requests

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import Program, read_logs, wait_for  # noqa: E402
from test_zigbee import EventLog, Simulator, start_servers  # noqa: E402

CONTROL = "http://127.0.0.1:8001/json/ControlService/"
SERVICE = "http://127.0.0.1:8001/json/DBService/"

CURTAIN, COLOR, SENSOR, ALARM, SWITCH = ("0013A20040000021", "0013A20040000022", "0013A20040000023",
                                         "0013A20040000024", "0013A20040000025")
LIGHT, IAS, HA_SENSOR, METER = "0013A20040000031", "0013A20040000032", "0013A20040000033", "0013A20040000034"
SHELLY_MAC, SHELLY_IP = "C45BBE100001", "127.0.0.2"
DT_NIDORA_ZB, DT_ZIGBEE, DT_SHELLY = 4, 3, 21

# Each device: kind, technology, model, and its endpoints as (number, EndpointType, Capabilities).
DEVICES = {
    CURTAIN: ("maker_curtain", DT_NIDORA_ZB, "SIM", [(1, 10, 0x30)]),
    COLOR: ("maker_color", DT_NIDORA_ZB, "SIM", [(1, 7, 0x43)]),
    SENSOR: ("maker_sensor", DT_NIDORA_ZB, "SIM", [(1, 14, 0), (2, 4, 0), (3, 15, 0)]),
    ALARM: ("maker_alarm", DT_NIDORA_ZB, "SIM", [(1, 18, 0), (2, 20, 0)]),
    SWITCH: ("maker_switch", DT_NIDORA_ZB, "SIM", [(1, 1, 0x1)]),
    LIGHT: ("ha_light", DT_ZIGBEE, "SIM", [(1, 2, 0x3)]),
    IAS: ("ha_ias", DT_ZIGBEE, "SIM", [(1, 20, 0)]),
    HA_SENSOR: ("ha_sensor", DT_ZIGBEE, "SIM", [(1, 14, 0)]),
    METER: ("ha_meter", DT_ZIGBEE, "SIM", [(1, 17, 0)]),
}


def call(url, operation, **body):
    r = requests.post(url + operation, json=body, timeout=60)
    assert r.status_code == 200, r.text
    return r.json()


def ok(operation, **body):
    return call(SERVICE, operation, **body).get("Result")


def value(endpoint, kind, value_type):
    return ok("GetEndpointValue" + kind, EndpointID=endpoint, ValueType=value_type)


def store_device(name, technology, model, address, endpoints):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": model, "Description": name,
              "Technology": technology, "Managed": True, "Address": address, "IsOnline": False, "Parameters": []}
    device_id = ok("StoreDevice", Device=device)
    ids = {}
    for number, endpoint_type, capabilities in endpoints:
        endpoint = {"EndpointID": 0, "ScriptObjectID": f"{name}_{number}", "DeviceID": device_id,
                    "DeviceAddress": "", "DeviceModel": "", "Description": name, "Address": str(number),
                    "EndpointType": endpoint_type, "Functional": True, "Capabilities": capabilities,
                    "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
        ids[number] = ok("StoreEndpoint", Endpoint=endpoint)
    return ids


class SilentPeer:
    """A device's HTTP port that takes requests and never answers them."""

    def __init__(self, host, port=80):
        self.sock = socket.create_server((host, port))
        self.requests, self.connections = [], []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections.append(conn)
            head = conn.recv(4096)
            self.requests.append((time.monotonic(), head.decode("latin-1").split("\r\n")[0]))

    def close(self):
        self.sock.close()
        for c in self.connections:
            c.close()


class Rig:
    pass


@pytest.fixture(scope="module")
def rig(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("rig")
    started = []

    def start(name, *args, data_dir=None, env=None, cwd=None, output=None, wrapper=()):
        p = Program(name, data_dir or (tmp / "Data"), args, env, output, cwd=cwd, wrapper=wrapper)
        started.append(p)
        return p

    events = EventLog()
    sim = Simulator("--link", "/dev/ttyUSB0")
    peer = SilentPeer(SHELLY_IP)
    r = Rig()
    r.sim, r.peer, r.endpoints = sim, peer, {}

    def install(server_dir):
        # The Shelly interface learns the curtain's address from its cache at its start.
        for address, (kind, technology, model, endpoints) in DEVICES.items():
            sim(cmd="device", kind=kind, src64=address)
            r.endpoints[kind] = store_device(kind, technology, model, address, endpoints)
        r.endpoints["shelly"] = store_device("curtain", DT_SHELLY, "SHSW-25-CC", SHELLY_MAC, [(1, 10, 0x10)])
        (Path(server_dir).parent / "Data" / "ShellyCache.ini").write_text(
            f"[{SHELLY_MAC}]\r\nShellyID=shellyswitch25-100001\r\nIPAddress={SHELLY_IP}\r\n")
        ok("SetEndpointValueInteger", EndpointID=r.endpoints["maker_alarm"][1], ValueType="evtAlarmPartitionNumber",
           Value=1)
        ok("SetEndpointValueInteger", EndpointID=r.endpoints["maker_alarm"][2], ValueType="evtIASZoneNumber", Value=3)

    try:
        db, ctl = start_servers(start, tmp, before_control=install)
        wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(ctl.data_dir), 30,
                 what="the coordinator's set-up")
        r.ctl = ctl
        yield r
        assert ctl.stop()[0] == 0
    finally:
        for p in started:
            p.kill()
        peer.close()
        sim.close()
        events.close()


def heard(sim, address):
    """What the device was sent, but the coordinator's date-and-time broadcasts."""
    return [h for h in sim(cmd="heard", src64=address)["heard"] if h.get("command") != 251 or "cluster" in h]


# What a device sends unasked, and where it lands: (device, simulator command, endpoint, value kind,
# value type, the stored value).
REPORTS = [
    ("maker_sensor", {"cmd": "maker", "command": 96, "data": "01044C"}, 1, "Double", "evtMeasuredTemperatureC", 10.0),
    ("maker_sensor", {"cmd": "maker", "command": 248, "data": "80", "ep": 2}, 2, "Integer", "evtLightLevel", 128),
    ("maker_sensor", {"cmd": "maker", "command": 80, "data": "00000105", "ep": 3}, 3, "Integer",
     "evtDigitalPortValue", 0x105),
    ("maker_alarm", {"cmd": "maker", "command": 112, "data": "010103"}, 1, "Integer", "evtAlarmPartitionState", 3),
    ("maker_alarm", {"cmd": "maker", "command": 112, "data": "060301"}, 2, "Boolean", "evtIASZoneState", True),
    ("maker_curtain", {"cmd": "maker", "command": 246, "data": "0341"}, 1, "Integer", "evtPosition", 65),
    ("maker_curtain", {"cmd": "maker", "command": 246, "data": "0341"}, 1, "Boolean", "evtOn", True),
    ("maker_color", {"cmd": "maker", "command": 247, "data": "01102033"}, 1, "Integer", "evtDim", 0x33),
    ("ha_ias", {"cmd": "zcl", "cluster": 0x0500, "command": 0x00,
                "args": {"zone_status": 0x0001, "extended_status": 0, "zone_id": 1, "delay": 0}},
     1, "Boolean", "evtIASZoneState", True),
    ("ha_sensor", {"cmd": "report", "cluster": 0x0405, "attr": 0, "type": 0x21, "value": 4550}, 1, "Double",
     "evtHumidityPercentage", 45.5),
    ("ha_sensor", {"cmd": "report", "cluster": 0x0400, "attr": 0, "type": 0x21, "value": 40001}, 1, "Integer",
     "evtLightLevel", 255),
]


@pytest.mark.parametrize("kind,command,number,value_kind,value_type,expected", REPORTS,
                         ids=[f"{r[0]}-{r[4]}" for r in REPORTS])
def test_reports_land_in_the_endpoint_values(rig, kind, command, number, value_kind, value_type, expected):
    address = next(a for a, d in DEVICES.items() if d[0] == kind)
    assert "error" not in rig.sim(src64=address, **command)
    endpoint = rig.endpoints[kind][number]
    wait_for(lambda: value(endpoint, value_kind, value_type) == expected, 10, what=f"{value_type} of {kind}")


def test_an_ias_alarm_without_restore_reports_is_cleared_later_and_one_with_them_is_not(rig):
    endpoint = rig.endpoints["ha_ias"][1]
    for status, timed in ((0x0011, False), (0x0001, True)):
        ok("RemoveEndpointValue", EndpointID=endpoint, ValueType="evtOffTimeout")
        ok("SetEndpointValueBoolean", EndpointID=endpoint, ValueType="evtIASZoneState", Value=False)
        rig.sim(cmd="zcl", src64=IAS, cluster=0x0500, command=0x00,
                args={"zone_status": status, "extended_status": 0, "zone_id": 1, "delay": 0})
        wait_for(lambda: value(endpoint, "Boolean", "evtIASZoneState") is True, what="the zone's alarm")
        if timed:
            wait_for(lambda: ok("EndpointHasValue", EndpointID=endpoint, ValueType="evtOffTimeout"),
                     what="the alarm's end")
        else:
            assert not ok("EndpointHasValue", EndpointID=endpoint, ValueType="evtOffTimeout")


def test_a_meter_reading_is_scaled_by_the_multiplier(rig):
    endpoint = rig.endpoints["ha_meter"][1]
    for multiplier, reading, stored in ((0, 1234, 1234.0), (10, 1300, 13000.0)):
        ok("SetEndpointValueInteger", EndpointID=endpoint, ValueType="evtMeteringMultiplier", Value=multiplier)
        rig.sim(cmd="report", src64=METER, cluster=0x0702, attr=0, type=0x25, value=reading)
        wait_for(lambda: value(endpoint, "Double", "evtMeteringActiveSummation") == stored, what="the summation")


# Commands from port 8001: (device, operation, arguments, what the device heard, the stored value).
COMMANDS = [
    ("maker_curtain", "MoveCurtainToPosition", {"Position": 30}, (39, "1E"), ("Integer", "evtPosition", 30)),
    ("maker_curtain", "MoveCurtain", {"MoveUp": True}, (35, ""), ("Integer", "evtPosition", 100)),
    ("maker_color", "SetEndpointColor", {"Hue": 120, "Saturation": 200}, (13, "78C8"), None),
    ("maker_color", "DimEndpoint", {"DimValue": 40}, (3, "28"), ("Integer", "evtDim", 40)),
]


@pytest.mark.parametrize("kind,operation,args,sent,stored", COMMANDS, ids=[f"{c[0]}-{c[1]}" for c in COMMANDS])
def test_commands_from_port_8001_reach_the_maker_devices(rig, kind, operation, args, sent, stored):
    address = next(a for a, d in DEVICES.items() if d[0] == kind)
    endpoint = rig.endpoints[kind][1]
    before = len(heard(rig.sim, address))
    assert call(CONTROL, operation, EndpointID=endpoint, **args)["Result"] is True
    got = heard(rig.sim, address)[before:]
    assert [(h["command"], h["data"]) for h in got] == [sent]
    if stored:
        wait_for(lambda: value(endpoint, stored[0], stored[1]) == stored[2], what=f"{stored[1]} of {kind}")


@pytest.mark.parametrize("pin,arm,result,error,state", [
    ("1234", True, True, 0, 2),
    ("9999", True, True, 4, 2),
    ("1234", False, True, 0, 0),
])
def test_the_alarm_controller_arms_and_disarms_for_the_right_pin(rig, pin, arm, result, error, state):
    endpoint = rig.endpoints["maker_alarm"][1]
    if arm:
        answer = call(CONTROL, "ArmAlarmPartition", EndpointID=endpoint, PIN=pin, Stay=False)
    else:
        answer = call(CONTROL, "DisarmAlarmPartition", EndpointID=endpoint, PIN=pin)
    assert (answer["Result"], answer.get("Error", 0)) == (result, error), answer
    assert heard(rig.sim, ALARM)[-1]["data"].startswith(("02" if arm else "04") + "01")
    wait_for(lambda: value(endpoint, "Integer", "evtAlarmPartitionState") == state, what="the partition's state")


def test_a_scene_waiting_for_a_silent_shelly_curtain_holds_up_no_report(rig):
    sim = rig.sim
    light, sensor = rig.endpoints["ha_light"][1], rig.endpoints["ha_sensor"][1]
    scene = {"SceneID": 0, "ScriptObjectID": "evening", "Description": "Evening", "NidoraAddress": 0,
             "Enabled": True,
             "Endpoints": [{"EndpointID": light, "EndpointDescription": "", "EndpointType": 0, "On_": True,
                            "DimOrPosition": 60, "Hue": 0, "Saturation": 0, "HueDelay": 0},
                           {"EndpointID": rig.endpoints["shelly"][1], "EndpointDescription": "", "EndpointType": 0,
                            "On_": True, "DimOrPosition": 50, "Hue": 0, "Saturation": 0, "HueDelay": 0}]}
    address = ok("StoreScene", Scene=scene) % 256
    sim(cmd="clear")
    sim(cmd="maker", src64=SWITCH, command=232, data=f"{address:02X}")  # ACTIVATE_SCENE
    recall = wait_for(lambda: [h for h in heard(sim, LIGHT) if h["cluster"] == 5 and h["command"] == 5],
                      what="the scene's recall at the HA light")
    assert recall[0]["fields"]["scene_id"] == address
    # The curtain is asked to prove its MAC before it gets its command, and never answers.
    asked, line = wait_for(lambda: rig.peer.requests[:1], what="the curtain's command")[0]
    assert line.startswith("GET /shelly "), line
    # The scene now waits for the curtain's answer (seconds); a report goes by it.
    sent = time.monotonic()
    sim(cmd="report", src64=HA_SENSOR, cluster=0x0402, attr=0, type=0x29, value=2150)
    wait_for(lambda: value(sensor, "Double", "evtMeasuredTemperatureC") == 21.5, 1.0,
             what="the report stored within a second")
    assert time.monotonic() - asked < 3.5, "the curtain's command was not left waiting"
    assert time.monotonic() - sent < 1.0
