# rig: zbrig
"""ZigBee devices behind the simulated coordinator (tests/system/xbeesim.py, its devices in
xbeedevices.py) with NCDBServer and NCServer in the ZigBee rig: commands from port 8001 reach the
maker's and HA devices, their answers and unasked reports reach the database, a wall switch starts
a scene, and an HA device downloads its OTA image."""
import configparser
import hashlib
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
import requests
from zigpy.ota.image import OTAImage, OTAImageHeader, SubElement

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import helper_program, read_logs, wait_for  # noqa: E402
from test_zigbee import EventLog, Simulator, start_servers  # noqa: E402

CONTROL = "http://127.0.0.1:8001/json/ControlService/"
SERVICE = "http://127.0.0.1:8001/json/DBService/"
MOBILE = "http://127.0.0.1:8001/json/MobileService/"

DIMMER, SWITCH = "0013A20040000001", "0013A20040000002"
LIGHT, LOCK, SENSOR = "0013A20040000010", "0013A20040000011", "0013A20040000012"


def call(url, operation, **body):
    r = requests.post(url + operation, json=body, timeout=60)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def ok(operation, **body):
    return call(SERVICE, operation, **body)


def value(endpoint, kind, value_type):
    return ok("GetEndpointValue" + kind, EndpointID=endpoint, ValueType=value_type)


def store_device(name, technology, address, endpoint_type, capabilities):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": "SIM", "Description": name,
              "Technology": technology, "Managed": True, "Address": address, "IsOnline": False, "Parameters": []}
    device_id = ok("StoreDevice", Device=device)
    endpoint = {"EndpointID": 0, "ScriptObjectID": name + "1", "DeviceID": device_id, "DeviceAddress": "",
                "DeviceModel": "", "Description": name, "Address": "1", "EndpointType": endpoint_type,
                "Functional": True, "Capabilities": capabilities, "Technology": 0, "OffDownImageFormat": "png",
                "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


class Rig:
    pass


@pytest.fixture
def rig(start, tmp_path):
    events = EventLog()
    sim = Simulator("--link", "/dev/ttyUSB0")
    for kind, address in (("maker_dimmer", DIMMER), ("maker_switch", SWITCH), ("ha_light", LIGHT),
                          ("ha_lock", LOCK), ("ha_sensor", SENSOR)):
        sim(cmd="device", kind=kind, src64=address)
    try:
        db, ctl = start_servers(start, tmp_path)
        wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(ctl.data_dir), 30,
                 what="the coordinator's set-up")
        r = Rig()
        r.sim, r.db, r.ctl, r.server_dir = sim, db, ctl, tmp_path / "Server"
        r.dimmer = store_device("dimmer", 4, DIMMER, 2, 0x3)
        r.switch = store_device("switch", 4, SWITCH, 1, 0x1)
        r.light = store_device("light", 3, LIGHT, 2, 0x3)
        r.lock = store_device("lock", 3, LOCK, 19, 0)
        r.sensor = store_device("sensor", 3, SENSOR, 14, 0)
        yield r
        assert ctl.stop()[0] == 0
    finally:
        sim.close()
        events.close()


def heard(sim, address):
    """What the device was sent, but the coordinator's date-and-time broadcasts."""
    return [h for h in sim(cmd="heard", src64=address)["heard"] if h.get("command") != 251 or "cluster" in h]


def test_switching_and_dimming_reach_the_devices_and_their_state_is_stored(rig):
    sim = rig.sim
    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=True) is True
    assert [h["command"] for h in heard(sim, DIMMER)] == [1]  # TURN_ON, acknowledged at once
    wait_for(lambda: value(rig.dimmer, "Boolean", "evtOn") is True, what="the maker dimmer's state")

    assert call(CONTROL, "DimEndpoint", EndpointID=rig.light, DimValue=50) is True
    level = [h for h in heard(sim, LIGHT) if h["cluster"] == 8]
    assert level and level[-1]["command"] == 4 and level[-1]["fields"]["level"] == 127
    wait_for(lambda: value(rig.light, "Integer", "evtDim") == 50, what="the HA light's level")

    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.light, TurnOn=False) is True
    assert [h["command"] for h in heard(sim, LIGHT) if h["cluster"] == 6 and not h["general"]][-1] == 0
    wait_for(lambda: value(rig.light, "Boolean", "evtOn") is False, what="the HA light switched off")


def test_a_maker_dimmer_numbering_its_own_answers_is_switched_and_dimmed_across_a_replug(rig):
    """The simulated maker devices number their acknowledgements with their own counter."""
    sim = rig.sim

    def commands():
        return [(h["command"], h["data"]) for h in heard(sim, DIMMER)]
    assert call(CONTROL, "DimEndpoint", EndpointID=rig.dimmer, DimValue=40) is True
    assert commands() == [(3, "28")]  # DIM 40, acknowledged at the first try
    wait_for(lambda: value(rig.dimmer, "Integer", "evtDim") == 40, what="the maker dimmer's level")
    writes = sim.state()["writes"]
    sim(cmd="unplug")
    wait_for(lambda: "ZigBee interface: port /dev/ttyUSB0 closed:" in read_logs(rig.ctl.data_dir), 5,
             what="the port to close")
    sim(cmd="replug")
    wait_for(lambda: sim.state()["writes"] == writes + 1, 15, what="the set-up after the re-plug")
    sim(cmd="clear")
    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=False) is True
    assert commands() == [(2, "")]
    wait_for(lambda: value(rig.dimmer, "Boolean", "evtOn") is False, what="the maker dimmer switched off")
    assert call(CONTROL, "DimEndpoint", EndpointID=rig.dimmer, DimValue=70) is True
    assert commands() == [(2, ""), (3, "46")]
    wait_for(lambda: value(rig.dimmer, "Integer", "evtDim") == 70, what="the maker dimmer's new level")


def test_unasked_reports_and_door_lock_events_land_in_the_database(rig):
    sim = rig.sim
    sim(cmd="report", src64=SENSOR, cluster=0x0402, attr=0, type=0x29, value=-525)
    sim(cmd="report", src64=LIGHT, cluster=0x0008, attr=0, type=0x20, value=254)
    sim(cmd="maker", src64=DIMMER, command=245, data="0128")  # LIGHT_STATUS: on, 40
    wait_for(lambda: value(rig.sensor, "Double", "evtMeasuredTemperatureC") == -5.25, what="the temperature")
    wait_for(lambda: value(rig.light, "Integer", "evtDim") == 100, what="the reported level")
    wait_for(lambda: value(rig.dimmer, "Integer", "evtDim") == 40, what="the maker dimmer's status")

    sim(cmd="zcl", src64=LOCK, cluster=0x0101, command=0x20,
        args={"operation_event_source": 1, "operation_event_code": 2, "user_id": 0xFFFF, "pin": "1234",
              "local_time": 0, "data": ""})
    transactions = wait_for(lambda: ok("GetAccessControlTransactions", StartID=0, Count=10),
                            what="the door-lock event")
    assert [(t["EndpointID"], t["AccessType"], t["AccessSubtype"], t["UserID"]) for t in transactions] == \
        [(rig.lock, "actOpenEntry", "acsRemote", 0)]
    logs = read_logs(rig.ctl.data_dir)
    assert "DOORLOCK_OPERATION_EVENT_NOTIFICATION: Node=1; OperationEventCode=0x02, UserID=65535, PIN=4" in logs
    assert "1234" not in logs.split("DOORLOCK_OPERATION_EVENT_NOTIFICATION")[1].split("\n")[0]


def test_a_wall_switch_starts_a_scene_and_alarms_are_raised(rig):
    sim = rig.sim
    scene = {"SceneID": 0, "ScriptObjectID": "evening", "Description": "Evening", "NidoraAddress": 0,
             "Enabled": True, "Endpoints": [{"EndpointID": rig.light, "EndpointDescription": "", "EndpointType": 0,
                                             "On_": True, "DimOrPosition": 60, "Hue": 0, "Saturation": 0,
                                             "HueDelay": 0}]}
    scene_id = ok("StoreScene", Scene=scene)
    address = scene_id % 256
    sim(cmd="maker", src64=SWITCH, command=232, data=f"{address:02X}")  # ACTIVATE_SCENE
    recall = wait_for(lambda: [h for h in heard(sim, LIGHT) if h["cluster"] == 5 and h["command"] == 5],
                      what="the scene's recall at the HA light")
    assert recall[0]["fields"]["scene_id"] == address
    # An unknown radio's ACTIVATE_SCENE starts nothing.
    sim(cmd="device", kind="maker_switch", src64="0013A200400000FF")
    sim(cmd="clear")
    sim(cmd="maker", src64="0013A200400000FF", command=232, data=f"{address:02X}")
    sim(cmd="maker", src64=DIMMER, command=244, data="0501" + "41" * 30)  # ALARM 5 on endpoint 1
    alarms = wait_for(lambda: [a for a in ok("GetAlarmsFromID", StartingAlarmID=0, Count=50)
                               if a["AlarmSource"] == "asDevice" and a["AlarmSubType"] == 105],
                      what="the device's alarm")
    assert (alarms[0]["Severity"], alarms[0]["EndpointID"]) == ("asError", rig.dimmer)
    assert not [h for h in heard(sim, LIGHT) if h["cluster"] == 5]


def acks_logged(rig, address):
    """The numbers of the maker ACKs from the device that the device control server logged, in order."""
    prefix = f"[IN] from Address={address}; Sequence="
    return [int(line.split(prefix)[1].split(":")[0]) for line in read_logs(rig.ctl.data_dir).splitlines()
            if prefix in line and line.endswith(": ACK")]


@pytest.mark.parametrize("echo_ms", [150, 5500, 7000])
def test_a_late_copy_of_an_ack_answers_no_later_command(rig, echo_ms):
    """The switch acknowledges a TURN_ON, then stops answering; echo_ms after each TURN_OFF it hears,
    the radio delivers a copy of its ACK to the TURN_ON, its number again, even seconds after it was
    last heard. No copy answers the TURN_OFF: it fails, and the stored state stays on, as the switch is."""
    sim = rig.sim
    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.switch, TurnOn=True) is True
    assert value(rig.switch, "Boolean", "evtOn") is True
    [first] = acks_logged(rig, SWITCH)
    sim(cmd="mute", src64=SWITCH, on=True, echo_ms=echo_ms)
    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.switch, TurnOn=False) is False
    assert [h["command"] for h in heard(sim, SWITCH)] == [1] + [2] * 6
    wait_for(lambda: acks_logged(rig, SWITCH) == [first] * 7, 30, what="the six copies of the ACK")
    assert value(rig.switch, "Boolean", "evtOn") is True


def test_unasked_acks_around_a_command_to_a_silent_device_answer_it_not(rig):
    """Two hundred ACKs nobody asked for come from the dimmer, two every 20 ms, while an app switches it
    on; the dimmer hears the TURN_ON but answers nothing. Before the command, behind its tries or
    between them, no ACK is the command's: it fails and nothing is stored."""
    sim = rig.sim
    sim(cmd="mute", src64=DIMMER, on=True)
    sim(cmd="acks", src64=DIMMER, count=200, every_ms=20, together=2)
    wait_for(lambda: len(acks_logged(rig, DIMMER)) >= 10, what="the unasked ACKs under way")
    assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=True) is False
    assert len(acks_logged(rig, DIMMER)) == 200
    assert {h["command"] for h in heard(sim, DIMMER)} == {1}
    assert value(rig.dimmer, "Boolean", "evtOn") is False


def in_threads(calls, every=0.0):
    """Starts each call on a thread of its own, in order, every seconds apart: the threads and
    {key: (ended, status, answer)}."""
    ended = {}

    def run(key, url, operation, body):
        r = requests.post(url + operation, json=body, timeout=120)
        ended[key] = (time.monotonic(), r.status_code, r.json())

    threads = []
    for key, url, operation, body in calls:
        if threads and every:
            time.sleep(every)
        threads.append(threading.Thread(target=run, args=(key, url, operation, body)))
        threads[-1].start()
    return threads, ended


def test_commands_to_two_endpoints_of_a_device_keep_their_turns(rig):
    """An app switches one endpoint of a maker device on and off while another moves a slider on its
    second endpoint, 100 ms apart, interleaved. A newer command takes the place of the one it
    replaces in the device's line, so neither endpoint's commands push the other's back: the dims
    reach the device along with the switching, and each endpoint ends where its last command says."""
    sim = rig.sim
    device = ok("GetEndpoint", EndpointID=rig.dimmer)["DeviceID"]
    second = {"EndpointID": 0, "ScriptObjectID": "dimmer2", "DeviceID": device, "DeviceAddress": "",
              "DeviceModel": "", "Description": "dimmer 2", "Address": "2", "EndpointType": 2, "Functional": True,
              "Capabilities": 0x3, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
              "Parameters": []}
    dim_endpoint = ok("StoreEndpoint", Endpoint=second)
    levels = [20, 35, 50, 65, 80, 95, 30, 45]
    calls = []
    for k, level in enumerate(levels):
        calls.append((("on", k), CONTROL, "SwitchEndpoint", {"EndpointID": rig.dimmer, "TurnOn": k % 2 == 0}))
        calls.append((("dim", k), CONTROL, "DimEndpoint", {"EndpointID": dim_endpoint, "DimValue": level}))
    threads, ended = in_threads(calls, every=0.1)
    for t in threads:
        t.join(120)
    assert ended[("on", 7)][1:] == (200, {"Result": True}) and ended[("dim", 7)][1:] == (200, {"Result": True})
    sent = [(h["command"], h["ep"], h["data"]) for h in heard(sim, DIMMER) if h["command"] != 251]
    dims = [int(data, 16) for command, ep, data in sent if command == 3 and ep == 2]
    switches = [command for command, ep, _ in sent if command in (1, 2) and ep == 1]
    assert dims[-1] == 45 and len(dims) >= 3, sent
    assert switches[-1] == 2 and len(switches) >= 3, sent
    assert value(rig.dimmer, "Boolean", "evtOn") is False
    assert value(dim_endpoint, "Integer", "evtDim") == 45


def hook_calls(rig, calls, virtual_time=False):
    """The control hook's operations on port 9000, one after the other: their answers. With virtual
    time a wait that hears nothing takes no real time."""
    driver = subprocess.Popen([helper_program("nc_controlhook"), "--port", "9000"] +
                              (["--virtual-time"] if virtual_time else []), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, env=dict(os.environ, NC_DATA_DIR=str(rig.ctl.data_dir)))
    answers = []
    try:
        for op, args in calls:
            driver.stdin.write(json.dumps({"cmd": "hook", "op": op, "args": args}) + "\n")
            driver.stdin.flush()
            answers.append(json.loads(driver.stdout.readline()))
    finally:
        driver.stdin.close()
        driver.wait(timeout=10)
    return answers


def test_the_control_hook_reads_a_simple_descriptor(rig):
    [answer] = hook_calls(rig, [("zdo.GetSimpleDescriptor", [LIGHT, 0x1000, 1])])
    assert answer["in"] == [0x0000, 0x0003, 0x0004, 0x0005, 0x0006, 0x0008], answer
    assert answer["out"] == [0x0019] and answer["profile"] == 0x0104
    assert [h for h in heard(rig.sim, LIGHT) if "zdo" in h]


def test_a_lights_reports_under_every_number_neither_end_nor_fail_its_commands(rig):
    """Two HA lights report an on/off attribute under every transaction number whenever they are sent
    a command: the installed one answers the command behind its reports, the other never does."""
    mute = "0013A20040000013"
    rig.sim(cmd="device", kind="ha_light", src64=mute)
    # StartUpOnOff (0x4003) = 1: a record whose first byte would read as a failure status.
    rig.sim(cmd="misbehave", src64=LIGHT, reports={"attr": 0x4003, "type": 0x30, "value": 1}, answer=True)
    rig.sim(cmd="misbehave", src64=mute, reports={"attr": 0x0000, "type": 0x10, "value": True}, answer=False)
    answered, unanswered = hook_calls(rig, [("ha.TurnOn", [LIGHT, 1]), ("ha.TurnOn", [mute, 1])], virtual_time=True)
    assert answered["result"] is True, answered
    assert unanswered["result"] is False and unanswered["elapsed"] == 20000, unanswered
    assert [h["command"] for h in heard(rig.sim, LIGHT) if h["cluster"] == 6 and not h["general"]] == [1]
    assert [h["command"] for h in heard(rig.sim, mute) if h["cluster"] == 6 and not h["general"]] == [1, 1]


def test_an_ha_device_downloads_its_ota_image_to_the_last_byte(rig):
    header = OTAImageHeader(upgrade_file_id=OTAImageHeader.MAGIC_VALUE, header_version=256, header_length=56,
                            field_control=0, manufacturer_id=0x1234, image_type=0xABCD, file_version=0x05060708,
                            stack_version=2, header_string="NidoraCore test image".ljust(32, "\0"), image_size=0)
    image = OTAImage(header=header, subelements=[SubElement(tag_id=0, data=bytes(range(256)) * 60)])
    image.header.image_size = len(header.serialize()) + sum(len(e.serialize()) for e in image.subelements)
    data = image.serialize()
    (rig.server_dir / "Zigbee.OTA.1234-ABCD.bin").write_bytes(data)
    (Path(rig.ctl.data_dir) / "AppMgr.ini").write_text(f"[Machine.{LIGHT}]\r\nForce=1\r\n")
    rig.sim(cmd="ota", src64=LIGHT, manufacturer=0x1234, image_type=0xABCD, version=0x01020304)
    try:
        state = wait_for(lambda: (lambda s: s if s["status"] in ("done", "no image", "wrong offset") else None)(
            rig.sim(cmd="ota_state", src64=LIGHT)), 120, what="the download")
    except AssertionError:
        print(rig.sim(cmd="ota_state", src64=LIGHT), rig.sim(cmd="heard", src64=LIGHT)["heard"][-3:])
        print("\n".join(read_logs(rig.ctl.data_dir).split("\n")[-30:]))
        raise
    assert state["status"] == "done"
    assert state["received"] == len(data) and state["sha256"] == hashlib.sha256(data).hexdigest()
    assert state["largest_block"] == 64
    assert state["current_time"] == state["upgrade_time"]
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(Path(rig.ctl.data_dir) / "AppMgr.ini")
    section = ini[f"Machine.{LIGHT}"]
    assert section.get("Force", "0") == "0" and section.get("Progress", "0") == "0"
    assert section["ProductID"] == "1234-ABCD"
