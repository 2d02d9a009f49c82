"""The device control server's periodic work beside NCDBServer: the three outside updater programs
(stand-ins from tests/controlserver/peers that record each run) and the automatic switch-off."""
import json
import math
import os
import shutil
import signal
import time

import pytest
import requests

from ncsystem import SOURCE_DIR, program, read_logs, running, wait_for, wait_port

SERVICE = "http://127.0.0.1:8001/json/DBService/"
CONTROL = "http://127.0.0.1:8001/json/ControlService/"
STANDIN = os.path.join(SOURCE_DIR, "tests/controlserver/peers/updater_standin.py")
UPDATERS = ("NCWOUpdate", "NCFirmwareDl", "NCDoorLockUpdate")


def ok(url, operation, **body):
    r = requests.post(url + operation, json=body, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def value(endpoint, value_type):
    return ok(SERVICE, "GetEndpointValueStr", EndpointID=endpoint, ValueType=value_type)


def runs(folder, name):
    path = os.path.join(folder, name + ".runs")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f]


def children(pid):
    """The states of pid's children: {child: state letter}."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found[int(name)] = fields[0]
    return found


@pytest.fixture
def dbserver(start):
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    yield db
    assert db.stop()[0] == 0


def test_updaters_run_on_their_periods_and_nothing_they_started_outlives_the_stop(start, tmp_path, dbserver):
    folder = tmp_path / "Server"
    folder.mkdir()
    shutil.copy(program("NCServer"), folder / "NCServer")
    for name in UPDATERS:
        shutil.copy(STANDIN, folder / name)
    records = tmp_path / "records"
    records.mkdir()
    # The weather updater hangs with a child of its own; the others end at once.
    (records / "NCWOUpdate.mode").write_text("family")
    began = time.monotonic()
    ctl = start(str(folder / "NCServer"), env={"NC_STANDIN_DIR": str(records)})
    zombies = {}  # child -> when first seen a zombie

    def watch_children():
        now = time.monotonic()
        states = children(ctl.proc.pid)
        for pid, state in states.items():
            if state == "Z":
                zombies.setdefault(pid, now)
        for pid, since in zombies.items():
            assert pid not in states or now - since < 2.5, f"child {pid} left a zombie"

    def door_lock_runs(count):
        watch_children()
        return len(runs(records, "NCDoorLockUpdate")) >= count

    wait_for(lambda: all(runs(records, n) for n in UPDATERS), 20, 0.05, "the first runs")
    for name in UPDATERS:
        first = runs(records, name)[0]
        assert 1.0 <= first["time"] - began <= 6, (name, first["time"] - began)
        assert first["args"] == [] and first["fds"] == [0, 1, 2] and first["pgid"] == first["pid"]
        assert first["cwd"] == str(folder)
    wait_for(lambda: door_lock_runs(3), 30, 0.1, "three door-lock runs")
    times = [r["time"] for r in runs(records, "NCDoorLockUpdate")]
    assert all(4.5 <= later - earlier <= 7 for earlier, later in zip(times, times[1:])), times
    assert len(runs(records, "NCWOUpdate")) == len(runs(records, "NCFirmwareDl")) == 1
    hung = runs(records, "NCWOUpdate")[0]
    assert running(hung["pid"]) and running(hung["grandchild"])

    code, _, err = ctl.stop(sig=signal.SIGTERM)
    assert code == 0, err
    assert not running(hung["pid"]) and not running(hung["grandchild"])
    assert "Updater \"%s\" killed at stop after running for" % (folder / "NCWOUpdate") in read_logs(ctl.data_dir)


def virtual_endpoint(description, endpoint_type):
    device = ok(SERVICE, "StoreDevice", Device={
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V", "Description": "virtual",
        "Technology": 100, "Managed": True, "Address": "", "IsOnline": False, "Parameters": []})
    return ok(SERVICE, "StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": description.replace(" ", ""), "DeviceID": device, "DeviceAddress": "",
        "DeviceModel": "", "Description": description, "Address": "1", "EndpointType": endpoint_type,
        "Functional": True, "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
        "Parameters": []})


def test_an_endpoint_with_an_auto_off_delay_is_switched_off_on_time(start, dbserver):
    ctl = start("NCServer")
    wait_port(9000)
    lamp = virtual_endpoint("Hall lamp", 1)
    ok(SERVICE, "SetEndpointValueInteger", EndpointID=lamp, ValueType="evtAutoOff", Value=3)
    # The time-out is kept on the system clock in whole seconds, and looked at once a second: it
    # ends three seconds on from the second in which the switch-on was sent at the earliest, and
    # from its answer at the latest, leaving the lamp on for two seconds at least.
    sent = time.time()
    assert ok(CONTROL, "SwitchEndpoint", EndpointID=lamp, TurnOn=True) is True
    answered = time.time()
    assert value(lamp, "evtOn") == "1"
    wait_for(lambda: value(lamp, "evtOn") == "0", 15, 0.05, "the switch-off")
    off = time.time()
    assert off > math.floor(sent) + 3
    assert off - answered <= 3 + 1 + 2  # the next round, and calls slowed by a busy machine
    assert ok(SERVICE, "EndpointHasValue", EndpointID=lamp, ValueType="evtOffTimeout") is False
    ctl.wait_log('Off timeout reached for endpoint "Hall lamp". Scheduled UTC date/time: ')
    assert ctl.stop()[0] == 0


def test_an_ias_zone_past_its_time_out_has_its_zone_state_cleared_and_its_on_value_kept(start, dbserver):
    zone = virtual_endpoint("Back door", 20)
    ok(SERVICE, "SetEndpointValueBoolean", EndpointID=zone, ValueType="evtOn", Value=True)
    ok(SERVICE, "SetEndpointValueBoolean", EndpointID=zone, ValueType="evtIASZoneState", Value=True)
    ok(SERVICE, "SetEndpointValueStr", EndpointID=zone, ValueType="evtOffTimeout", Value="45000.5")  # 2023
    ctl = start("NCServer")
    wait_for(lambda: value(zone, "evtIASZoneState") == "0", 20, 0.05, "the zone state cleared")
    assert value(zone, "evtOn") == "1"
    assert ok(SERVICE, "EndpointHasValue", EndpointID=zone, ValueType="evtOffTimeout") is False
    assert ctl.stop()[0] == 0


def test_a_switch_off_the_device_missed_is_made_by_a_retry_once_the_device_answers(start, tmp_path):
    from test_nidoraip import MAC, open_rig, sim

    def turn_offs(rig):
        return [c for mac, c, _ in rig.sim(cmd="state")["received"]
                if mac == MAC["switch"].hex().upper() and c == sim.TURN_OFF]

    for rig in open_rig(start, tmp_path, setup="[Control Server]\r\nAutoOffRetrySeconds=2\r\n"):
        switch = rig.endpoints["switch"]
        ok(SERVICE, "SetEndpointValueInteger", EndpointID=switch, ValueType="evtAutoOff", Value=1)
        assert ok(CONTROL, "SwitchEndpoint", EndpointID=switch, TurnOn=True) is True
        # The device hears the switch-off but its answers are lost: the bridge's three tries fail.
        rig.sim(cmd="misbehave", mode="drop")
        wait_for(lambda: len(turn_offs(rig)) >= 3, 30, 0.1, "the three tries of the switch-off")
        assert value(switch, "evtOn") == "1"
        rig.sim(cmd="misbehave", mode="none")
        wait_for(lambda: value(switch, "evtOn") == "0", 30, 0.1, "the switch-off by the retry")
        assert len(turn_offs(rig)) == 4
        assert "could not be switched off" not in rig.logs()
