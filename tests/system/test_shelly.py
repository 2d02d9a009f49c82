"""Shelly devices in the rig: NCDBServer and NCServer on one side of a veth pair, the device simulator
(tests/system/shellysim.py) beyond it, every device at an address of its own with its HTTP API on port
80 and its CoIoT announcements multicast to 224.0.1.187. Commands come from an app's calls on port 8001
and from the control hook (tests/nc_controlhook) on port 9000."""
import itertools
import os
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ncsystem import port_9000_as, read_logs, wait_for, wait_port  # noqa: E402
from test_controlbridge import Driver as Hook, curl  # noqa: E402
from test_nidoraip import RIG, ok  # noqa: E402
import test_nidoraip as nidoraip  # noqa: E402
import shellysim as sim  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NOBODY = 65534
# The installed models and their endpoints: number, EndpointType, Capabilities.
ENDPOINTS = {
    "SHSW-1": [(1, 1, 1)],
    "SHSW-25-CC": [(1, 10, 0x10)],
    "SHDM-2": [(1, 2, 3), (2, 17, 0)],
    "SHEM-3": [(1, 1, 1), (2, 17, 0), (3, 17, 0), (4, 17, 0)],
    "SHDW-2": [(1, 20, 0), (2, 4, 0), (3, 14, 0)],
}


class Simulator(nidoraip.Simulator):
    def __init__(self, count=None):
        super().__init__(count, "shellysim.py")


class Rig:
    def __init__(self, tmp_path, db, ctl, device, devices, endpoints):
        self.tmp_path, self.db, self.ctl, self.sim = tmp_path, db, ctl, device
        self.devices = devices      # model -> the simulator's device state at the start
        self.endpoints = endpoints  # (model, number) -> EndpointID

    def logs(self):
        return read_logs(self.ctl.data_dir)

    def device(self, model):
        return self.sim(cmd="state")["devices"][self.devices[model]["mac"]]

    def value(self, model, number, value_type):
        return ok("GetEndpointValueStr", EndpointID=self.endpoints[(model, number)], ValueType=value_type)

    def cache(self):
        path = self.tmp_path / "Data" / "ShellyCache.ini"
        return path.read_text() if path.exists() else ""


def open_shelly_rig(start, tmp_path, count=None, installed=ENDPOINTS, setup=""):
    """NCDBServer with the installed devices stored, the simulator beyond the veth pair, and NCServer
    once it has learnt every device (its address in ShellyCache.ini)."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(setup)
    server_dir = tmp_path / "Server"
    server_dir.mkdir()
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    device = Simulator(count)
    ctl = None
    try:
        subprocess.run([RIG, "up", str(device.proc.pid)], check=True)
        device(cmd="start")
        state = device(cmd="state")["devices"]
        by_model = {}
        for mac, d in state.items():
            by_model.setdefault(d["model"] if count is None else mac, d | {"mac": mac})
        endpoints = {}
        for model, ends in installed.items():
            d = by_model[model]
            stored = {"DeviceID": 0, "Comments": "", "ScriptObjectID": model.replace("-", "_"), "DeviceModel": d["model"],
                      "Description": model, "Technology": 21, "Managed": True, "Address": d["mac"],
                      "IsOnline": False, "Parameters": []}
            device_id = ok("StoreDevice", Device=stored)
            for number, endpoint_type, capabilities in ends:
                endpoint = {"EndpointID": 0, "ScriptObjectID": f"{stored['ScriptObjectID']}_{number}",
                            "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "", "Description": model,
                            "Address": str(number), "EndpointType": endpoint_type, "Functional": True,
                            "Capabilities": capabilities, "Technology": 0, "OffDownImageFormat": "png",
                            "OnUpImageFormat": "png", "Parameters": []}
                endpoints[(model, number)] = ok("StoreEndpoint", Endpoint=endpoint)
        ctl = start("NCServer", env={"NC_SERVER_DIR": str(server_dir)})
        wait_port(9000)
        ctl.wait_log("Shelly: - 10.77.0.1/255.255.255.0")
        rig = Rig(tmp_path, db, ctl, device, by_model, endpoints)

        def learnt():
            device(cmd="announce")
            text = rig.cache()
            return all(f"[{mac}]" in text for mac in state)
        wait_for(learnt, timeout=60, interval=0.5, what="every device in ShellyCache.ini")
        yield rig
        assert ctl.stop()[0] == 0
        assert db.stop()[0] == 0
    finally:
        device.close()
        subprocess.run([RIG, "down"], check=False)


@pytest.fixture
def rig(start, tmp_path):
    yield from open_shelly_rig(start, tmp_path)


@pytest.fixture
def hook(tmp_path):
    h = Hook(tmp_path / "Data")
    yield h
    h.close()


def test_devices_are_learnt_and_their_state_and_meter_readings_stored(rig):
    cache = rig.cache()
    for model, d in rig.devices.items():
        assert f"[{d['mac']}]\nShellyID={d['id']}\nIPAddress={d['ip']}" in cache, model
    for model, number, value_type, expected in [("SHDW-2", 3, "evtMeasuredTemperatureC", "21.5"),
                                                ("SHDW-2", 1, "evtIASZoneState", "1"),
                                                ("SHDW-2", 2, "evtLightLevel", "89"),
                                                ("SHDM-2", 1, "evtDim", "40"),
                                                ("SHSW-25-CC", 1, "evtPosition", "50")]:
        wait_for(lambda: rig.value(model, number, value_type) == expected, what=f"{model} {value_type}")
    phases = [rig.endpoints[("SHEM-3", n)] for n in (2, 3, 4)]

    def samples():
        with sqlite3.connect(rig.tmp_path / "Data" / "NCMetering.sqlite") as db:
            return {e: db.execute("SELECT ActiveSummation, AverageVoltage, AverageCurrent FROM RawMeteringSamples "
                                  "WHERE EndpointID = ?", (e,)).fetchall() for e in phases}
    got = wait_for(lambda: (lambda s: s if all(s.values()) else None)(samples()), what="the three phases' samples")
    assert [got[e][0] for e in phases] == [(12345.5, 250.0, 2.0), (10.0, 229.0, 0.0), (7.25, 228.0, 1.5)]
    assert "AppVersion=" + sim.FIRMWARE in (rig.tmp_path / "Data" / "AppMgr.ini").read_text()


def test_an_apps_commands_on_port_8001_switch_dim_and_move_the_devices_and_buttons_report(rig):
    assert curl("SwitchEndpoint", EndpointID=rig.endpoints[("SHSW-1", 1)], TurnOn=True) == {"Result": True}
    assert rig.device("SHSW-1")["status"]["relays"][0]["ison"] is True
    assert rig.value("SHSW-1", 1, "evtOn") == "1"

    assert curl("DimEndpoint", EndpointID=rig.endpoints[("SHDM-2", 1)], DimValue=55) == {"Result": True}
    light = rig.device("SHDM-2")["status"]["lights"][0]
    assert light["ison"] is True and light["brightness"] == 55
    wait_for(lambda: rig.value("SHDM-2", 1, "evtDim") == "55", what="the dimmer's report")
    assert rig.value("SHDM-2", 1, "evtOn") == "1"

    assert curl("MoveCurtainToPosition", EndpointID=rig.endpoints[("SHSW-25-CC", 1)], Position=70) == {"Result": True}
    assert rig.device("SHSW-25-CC")["status"]["rollers"][0]["current_pos"] == 70
    wait_for(lambda: rig.value("SHSW-25-CC", 1, "evtPosition") == "70", what="the roller's report")
    assert "/roller/0?go=to_pos&roller_pos=70" in rig.device("SHSW-25-CC")["received"]

    # A press of the switch's own button comes back by CoIoT and the status it leads to.
    for expected in ("0", "1"):
        rig.sim(cmd="button", mac=rig.devices["SHSW-1"]["mac"])
        wait_for(lambda: rig.value("SHSW-1", 1, "evtOn") == expected, what=f"evtOn {expected}")


def test_port_9000_closes_another_account_of_this_machine_and_the_link_works_on(rig):
    """The port has no login: from this machine it takes only the server's own account and root.
    Another account's connection is closed, the log names the account, and the database server's link
    (an app's command on port 8001) works on."""
    for _ in range(2):
        assert port_9000_as(NOBODY) == "closed"
    rig.ctl.wait_log("refused 1 connections from this machine by an account other than the server's own and root, "
                     "the last of nobody (uid 65534)")
    assert curl("SwitchEndpoint", EndpointID=rig.endpoints[("SHSW-1", 1)], TurnOn=True) == {"Result": True}
    assert rig.device("SHSW-1")["status"]["relays"][0]["ison"] is True
    assert curl("SwitchEndpoint", EndpointID=rig.endpoints[("SHSW-1", 1)], TurnOn=False) == {"Result": True}
    assert rig.device("SHSW-1")["status"]["relays"][0]["ison"] is False


def test_discovery_firmware_and_custom_commands_through_the_hook(rig, hook):
    listed = hook(cmd="hook", op="shelly.EnumerateDevices", args=[False, 60])
    assert listed["result"] is True
    models = {model for _, model in listed["devices"]}
    assert "SHPLG-S" in models and "SHMOS-01" in models
    assert not models & set(ENDPOINTS)
    both = hook(cmd="hook", op="shelly.EnumerateDevices", args=[True, 60])
    assert len(both["devices"]) == 11
    assert [rig.devices["SHSW-1"]["mac"], "SHSW-1"] in both["devices"]

    switch = rig.devices["SHSW-1"]["mac"]
    firmware = hook(cmd="hook", op="shelly.GetFirmwareVersion", args=[switch])
    assert firmware["result"] is True and firmware["version"] == sim.FIRMWARE

    good = "settings?led_status_disable=true"
    assert hook(cmd="hook", op="shelly.CustomCommand", args=[switch, good.encode().hex()])["result"] is True
    assert rig.device("SHSW-1")["settings"] == {"led_status_disable": "true"}
    for bad in ("/settings?x=1", "settings?name=a b", "status#frag"):
        assert hook(cmd="hook", op="shelly.CustomCommand", args=[switch, bad.encode().hex()])["result"] is False
    received = rig.device("SHSW-1")["received"]
    assert not [r for r in received if "x=1" in r or "name=" in r or "frag" in r]
    rig.ctl.wait_log("Invalid custom command")  # logged once the answer has gone


def test_a_hanging_device_is_refused_in_time_and_slows_no_other(rig, hook):
    switch, meter = rig.devices["SHSW-1"]["mac"], rig.devices["SHEM-3"]["mac"]
    rig.sim(cmd="misbehave", mac=switch, mode="hang", paths=["/relay"])
    hung = {}
    thread = threading.Thread(target=lambda: hung.update(hook(cmd="hook", op="shelly.Switch", args=[switch, 1, True])))
    thread.start()
    wait_for(lambda: any(r.startswith("/relay") for r in rig.device("SHSW-1")["received"]), what="the hanging call")
    other = Hook(rig.tmp_path / "Data")
    try:
        for turn in (True, False, True):
            answer = other(cmd="hook", op="shelly.Switch", args=[meter, 1, turn])
            assert answer["result"] is True and answer["real_us"] < 200000, answer
    finally:
        other.close()
    thread.join(timeout=10)
    # The bridge waits 5 s; the refusal comes before that.
    assert hung["result"] is False and hung["real_us"] < 5000000, hung
    rig.ctl.wait_log("NAK: msg=The request timed out.")


def test_spoofed_ids_and_a_flood_leave_commands_answered(rig, hook):
    switch, other = rig.devices["SHSW-1"], rig.devices["SHSW-L"]
    # Another device announces the switch's id from its own address: its /shelly names its own MAC.
    rig.sim(cmd="claim", mac=other["mac"], id=switch["id"])
    rig.ctl.wait_log(f"Not taking {other['ip']} as the new address of {switch['mac']}")
    rig.sim(cmd="flood", rate=3000, seconds=2, **{"from": "10.77.0.250"})
    try:
        for turn in (True, False, True, False):
            answer = hook(cmd="hook", op="shelly.Switch", args=[switch["mac"], 1, turn])
            assert answer["result"] is True, answer
    finally:
        flooded = rig.sim(cmd="flood_stop", wait=True)["flooded"]
    assert flooded > 3000
    assert sum(r.startswith("/relay") for r in rig.device("SHSW-1")["received"]) == 4
    assert not any(r.startswith("/relay") for r in rig.device("SHSW-L")["received"])
    assert f"IPAddress={switch['ip']}" in rig.cache()
    assert rig.ctl.proc.poll() is None


def test_an_impostor_never_moves_a_device_that_still_answers_and_a_real_move_is_logged(rig, hook):
    switch, other = rig.devices["SHSW-1"], rig.devices["SHSW-L"]
    # Another host announces the switch's id and its pages name the switch's MAC.
    rig.sim(cmd="misbehave", mac=other["mac"], mode="copymac", of=switch["mac"])
    rig.sim(cmd="claim", mac=other["mac"], id=switch["id"])
    rig.ctl.wait_log(f"Not taking {other['ip']} as the new address of {switch['mac']} (global id {switch['id']}): "
                     f"the device still answers at {switch['ip']}")
    assert hook(cmd="hook", op="shelly.Switch", args=[switch["mac"], 1, True])["result"] is True
    assert sum(r.startswith("/relay") for r in rig.device("SHSW-1")["received"]) == 1
    assert not any(r.startswith("/relay") for r in rig.device("SHSW-L")["received"])
    assert f"IPAddress={switch['ip']}" in rig.cache()

    # Announcements with ever new serials from the device's own address: a log line a second.
    before = rig.logs().count("CoIoT serial=")
    rig.sim(cmd="flood", rate=2000, seconds=2, ids=switch["id"], **{"from": switch["ip"]})
    flooded = rig.sim(cmd="flood_stop", wait=True)["flooded"]
    assert flooded >= 3000
    wait_for(lambda: "times since the last report" in rig.logs(), what="the count of the held back lines")
    assert rig.logs().count("CoIoT serial=") - before <= 5

    # The device itself moves: its old address is gone, the move is taken and logged.
    rig.sim(cmd="misbehave", mac=other["mac"], mode="none")
    rig.sim(cmd="readdress", mac=switch["mac"], ip="10.77.0.222")
    rig.ctl.wait_log(f"Shelly device {switch['mac']} (global id {switch['id']}) moved from {switch['ip']} to 10.77.0.222")
    wait_for(lambda: "IPAddress=10.77.0.222" in rig.cache(), what="the new address in the cache")
    # A status poll the announcements asked for may still be on its way to the old address, which
    # no longer answers: the move ends it, and the device's command behind it goes to the new one.
    answer = hook(cmd="hook", op="shelly.Switch", args=[switch["mac"], 1, False])
    assert answer["result"] is True, answer
    assert any(r.startswith("/relay") and "turn=off" in r for r in rig.device("SHSW-1")["received"])


def relays(rig, model):
    return [r for r in rig.device(model)["received"] if r.startswith("/relay")]


def test_a_device_taken_while_it_was_off_gets_its_place_back(rig, hook):
    switch, other = rig.devices["SHSW-1"], rig.devices["SHSW-L"]
    # The switch is off (its HTTP hangs) when another host, whose pages name the switch's MAC,
    # announces the switch's id: once the check of the switch's address has given up, it moves.
    rig.sim(cmd="misbehave", mac=switch["mac"], mode="hang")
    rig.sim(cmd="misbehave", mac=other["mac"], mode="copymac", of=switch["mac"])
    rig.sim(cmd="claim", mac=other["mac"], id=switch["id"])
    rig.ctl.wait_log(f"Shelly device {switch['mac']} (global id {switch['id']}) moved from {switch['ip']} to "
                     f"{other['ip']}", 20)
    # The switch is back and announces itself: both hosts answer with its MAC, and it gets its place back.
    rig.sim(cmd="misbehave", mac=switch["mac"], mode="none")
    rig.sim(cmd="announce", mac=switch["mac"])
    rig.ctl.wait_log(f"Shelly device {switch['mac']} (global id {switch['id']}) is claimed by both {other['ip']} and "
                     f"{switch['ip']}: it goes back to {switch['ip']}", 20)
    wait_for(lambda: f"IPAddress={switch['ip']}" in rig.cache(), what="the switch's address in the cache")
    before = len(relays(rig, "SHSW-1"))
    for turn in (True, False):
        assert hook(cmd="hook", op="shelly.Switch", args=[switch["mac"], 1, turn])["result"] is True
    assert len(relays(rig, "SHSW-1")) == before + 2
    assert relays(rig, "SHSW-L") == []
    # The other host's next claim is refused: the switch answers where it is.
    rig.sim(cmd="claim", mac=other["mac"], id=switch["id"])
    rig.ctl.wait_log(f"Not taking {other['ip']} as the new address of {switch['mac']} (global id {switch['id']}): "
                     f"the device still answers at {switch['ip']}")


def test_commands_to_devices_that_swapped_addresses_never_switch_the_other(rig, hook):
    a, b = rig.devices["SHSW-1"], rig.devices["SHEM-3"]
    rig.sim(cmd="renumber", moves={a["mac"]: b["ip"], b["mac"]: a["ip"]}, announce=False)
    # Not heard yet at their new addresses: each one's old address is the other device now.
    for d in (a, b):
        answer = hook(cmd="hook", op="shelly.Switch", args=[d["mac"], 1, True])
        assert answer["result"] is False, answer
    assert relays(rig, "SHSW-1") == [] and relays(rig, "SHEM-3") == []
    rig.ctl.wait_log(f"NAK: msg=The host at {a['ip']} answers with the MAC address {b['mac']}")
    rig.sim(cmd="announce", mac=a["mac"])
    rig.sim(cmd="announce", mac=b["mac"])
    wait_for(lambda: f"[{a['mac']}]\nShellyID={a['id']}\nIPAddress={b['ip']}" in rig.cache() and
             f"[{b['mac']}]\nShellyID={b['id']}\nIPAddress={a['ip']}" in rig.cache(), what="both moves")
    for d in (a, b):
        assert hook(cmd="hook", op="shelly.Switch", args=[d["mac"], 1, True])["result"] is True
    assert relays(rig, "SHSW-1") == ["/relay/0?turn=on"] and relays(rig, "SHEM-3") == ["/relay/0?turn=on"]


RENUMBERED = 50


@pytest.fixture
def fifty(start, tmp_path):
    macs = [f"{sim.BASE_MAC + 0x1000 + i:012X}" for i in range(RENUMBERED)]
    yield from open_shelly_rig(start, tmp_path, count=RENUMBERED, installed={mac: [(1, 1, 1)] for mac in macs})


def test_fifty_renumbered_devices_settle_within_thirty_seconds(fifty, hook):
    rig = fifty
    state = rig.sim(cmd="state")["devices"]
    moves = {mac: f"10.77.0.{110 + i}" for i, mac in enumerate(sorted(state))}
    rig.sim(cmd="renumber", moves=moves)
    began = time.monotonic()

    def settled():
        cache = rig.cache()
        return all(f"[{mac}]\nShellyID={state[mac]['id']}\nIPAddress={ip}" in cache for mac, ip in moves.items())
    wait_for(settled, timeout=30, interval=0.2, what="every device at its new address")
    assert time.monotonic() - began < 30
    for mac in list(moves)[:5]:
        assert hook(cmd="hook", op="shelly.Switch", args=[mac, 1, True])["result"] is True


@pytest.mark.parametrize("taken_first", [0, 10])
def test_fifty_devices_that_move_twice_settle_within_thirty_seconds(fifty, hook, taken_first):
    """Every device moves to a temporary address and on to the address its neighbour has just left,
    the second move coming before the first has been taken for all (taken_first: how many first
    moves were); each announces itself once from each address. Commands sent meanwhile to every
    other device reach only the device they were meant for."""
    rig = fifty
    state = rig.sim(cmd="state")["devices"]
    macs = sorted(state)
    temporary = {mac: f"10.77.0.{110 + i}" for i, mac in enumerate(macs)}
    final = {mac: state[macs[(i + 1) % len(macs)]]["ip"] for i, mac in enumerate(macs)}
    rig.sim(cmd="renumber", moves=temporary)
    wait_for(lambda: rig.logs().count(" moved from ") >= taken_first, what=f"{taken_first} first moves taken")
    rig.sim(cmd="renumber", moves=final)
    began = time.monotonic()
    answers, done = {}, threading.Event()

    def switch(driver, mac):
        answers.setdefault(mac, []).append(driver(cmd="hook", op="shelly.Switch", args=[mac, 1, True])["result"])

    def meanwhile():
        driver = Hook(rig.tmp_path / "Data")
        try:
            for mac in itertools.cycle(macs[0:20:2]):
                if done.is_set():
                    return
                switch(driver, mac)
        finally:
            driver.close()
    commands = threading.Thread(target=meanwhile)
    commands.start()

    def settled():
        cache = rig.cache()
        return all(f"[{mac}]\nShellyID={state[mac]['id']}\nIPAddress={ip}" in cache for mac, ip in final.items())
    try:
        wait_for(settled, timeout=60, interval=0.2, what="every device at its last address")
        took = time.monotonic() - began
    finally:
        done.set()
        commands.join(30)
    assert took < 30, took
    for mac in macs[1:20:2]:
        switch(hook, mac)
        assert answers[mac] == [True], mac
    # Each relay call reached the device it was meant for: a device's neighbours, whose addresses
    # it held, had no commands before the last round, one each, answered true.
    now = rig.sim(cmd="state")["devices"]
    for i, mac in enumerate(macs):
        relayed = len([r for r in now[mac]["received"] if r.startswith("/relay")])
        sent = answers.get(mac, [])
        assert sent.count(True) <= relayed <= len(sent), (mac, relayed, sent)
        if i % 2 or i >= 20:
            assert relayed == sent.count(True) == len(sent), (mac, relayed, sent)
