"""The maker IP interface in the rig: NCDBServer and NCServer on one side of a veth pair, the device
simulator (tests/system/nidoraipsim.py) in a network namespace of its own on the other."""
import os
import re
import socket
import sqlite3
import struct
import subprocess
import sys

import pytest
import requests
from hypothesis import HealthCheck, given, settings, strategies as st

from ncsystem import LinePeer, ServiceStatus, control_packets, read_logs, wait_for, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))
RIG = os.path.join(HERE, "iprig")
sys.path.insert(0, HERE)
import nidoraipsim as sim  # noqa: E402

SERVICE = "http://127.0.0.1:8001/json/DBService/"
DEVICES = sim.five_devices()
MAC = {kind: mac for kind, mac in DEVICES}
SIZE = 600


def ok(operation, **body):
    r = requests.post(SERVICE + operation, json=body, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


class Simulator(LinePeer):
    """A device simulator in a network namespace of its own (count None: the script's own default set)."""

    def __init__(self, count=5, script="nidoraipsim.py"):
        args = [] if count is None else [str(count)]
        super().__init__(["unshare", "--net", "/usr/bin/python3", os.path.join(HERE, script), *args])
        assert self.ready == {"ready": True}


class Rig:
    def __init__(self, tmp_path, db, ctl, device):
        self.tmp_path, self.db, self.ctl, self.sim = tmp_path, db, ctl, device
        self.endpoints = {}

    def client(self):
        s = socket.create_connection(("127.0.0.1", 9000), timeout=10)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def logs(self):
        return read_logs(self.ctl.data_dir)


def command(dst, seq, ep, cmd, data=b""):
    packet = sim.header(b"\0" * 6, dst, seq, 0, ep, cmd) + data
    return bytes([2]) + struct.pack("<i", len(packet)) + packet.ljust(454, b"\0") + bytes(SIZE - 459)


def notifications(client, until, timeout=10.0):
    """Maker IP packets passed to the client, until until(packets) holds."""
    def maker_ip(record):
        return record[5:5 + struct.unpack_from("<i", record, 1)[0]] if record[0] == 2 else None
    return control_packets(client, until, maker_ip, timeout=timeout)


def store_device(name, kind, mac):
    """A maker IP device with its endpoint "1"; the endpoint's ID."""
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": "NCX", "Description": kind,
              "Technology": 7, "Managed": True, "Address": mac.hex().upper(), "IsOnline": False, "Parameters": []}
    device_id = ok("StoreDevice", Device=device)
    endpoint = {"EndpointID": 0, "ScriptObjectID": name + "1", "DeviceID": device_id, "DeviceAddress": "",
                "DeviceModel": "", "Description": kind, "Address": "1", "EndpointType": 2, "Functional": True,
                "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
                "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


def open_rig(start, tmp_path, devices=DEVICES, check_seconds=1, dbserver="NCDBServer", setup="", unstored=(),
             control_host="127.0.0.1"):
    """NCDBServer (dbserver: the program, by name or path) with the devices stored (one endpoint "1"
    each) but those of the kinds unstored, the simulator of as many devices beyond the veth pair,
    and NCServer once its enumeration has reached every device. The rig's status tells what
    NCDBServer last said to the service manager (how many long polls wait). setup: more lines of
    Setup.ini; control_host: where NCServer's port 9000 is to be found."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(f"[Nidora IP]\r\nInterfaceCheckSeconds={check_seconds}\r\n{setup}")
    server_dir = tmp_path / "Server"
    server_dir.mkdir()
    status = ServiceStatus(tmp_path, "Running; 0 long polls waiting")
    db = start(dbserver, env={"NC_SYSTEMCTL": "/bin/true", **status.env})
    wait_port(8001)
    endpoints = {}
    for kind, mac in devices:
        name = kind if devices is DEVICES else mac.hex().upper()
        if kind not in unstored:
            endpoints[name] = store_device(name, kind, mac)
    device = Simulator(len(devices))
    subprocess.run([RIG, "up", str(device.proc.pid)], check=True)
    ctl = None
    try:
        ctl = start("NCServer", env={"NC_SERVER_DIR": str(server_dir)})
        wait_port(9000, control_host)
        ctl.wait_log("Nidora IP: - 10.77.0.1/255.255.255.0")
        # The server's enumeration at start reaches every simulated device.
        wait_for(lambda: len({m for m, command, _ in device(cmd="state")["received"] if command == sim.JOIN})
                 == len(devices), what="the enumeration at start")
        r = Rig(tmp_path, db, ctl, device)
        r.endpoints = endpoints
        r.status = status
        yield r
        assert ctl.stop()[0] == 0
        assert db.stop()[0] == 0
    finally:
        device.close()
        subprocess.run([RIG, "down"], check=False)
        status.close()


@pytest.fixture
def rig(start, tmp_path):
    yield from open_rig(start, tmp_path)


def enumerate_through_port_9000(rig, seq):
    """The devices whose answer to a client's enumeration (sequence seq) reached the client."""
    with rig.client() as c:
        c.sendall(command(sim.BROADCAST, seq, 0, sim.JOIN, bytes([sim.ENUMERATE_ALL])))

        def responses(packets):
            return {p[1:7] for p in packets if p[16] == sim.JOIN and p[17] == sim.ENUMERATE_RESPONSE and p[13] == seq}
        return responses(notifications(c, lambda ps: len(responses(ps)) == len(DEVICES)))


def test_enumeration_through_port_9000_finds_the_five_devices(rig):
    assert enumerate_through_port_9000(rig, 0x31) == {mac for _, mac in DEVICES}
    assert "JOIN: SubCommand=4 (ENUMERATE_ALL)" in rig.logs()


def test_a_device_not_in_the_database_answers_a_clients_enumeration(start, tmp_path):
    """A new device (the meter, not stored) reaches a client that enumerates, which can then store
    it; the server itself does nothing with it."""
    for rig in open_rig(start, tmp_path, unstored=("meter",)):
        assert enumerate_through_port_9000(rig, 0x32) == {mac for _, mac in DEVICES}
        assert "[IN] from address=" + MAC["meter"].hex().upper() not in rig.logs()


def test_a_switch_command_travels_both_ways_and_its_state_is_stored(rig):
    switch = MAC["switch"]
    with rig.client() as c:
        c.sendall(command(switch, 77, 1, sim.TURN_ON))
        got = [p for p in notifications(c, lambda ps: any(p[16] == sim.STATUS and p[1:7] == switch for p in ps))
               if p[1:7] == switch]
    ack = [p for p in got if p[16] == sim.ACK]
    assert ack and ack[0][13] == 77
    status = [p for p in got if p[16] == sim.STATUS][0]
    assert status[1:7] == switch and status[17:19] == bytes([1, 1])
    assert rig.sim(cmd="state")["devices"][switch.hex().upper()]["on"] is True
    wait_for(lambda: ok("GetEndpointValueStr", EndpointID=rig.endpoints["switch"], ValueType="evtOn") == "1",
             what="the stored switch state")


def test_meter_samples_are_acknowledged_once_registered(rig):
    meter = MAC["meter"].hex().upper()
    rig.sim(cmd="report", mac=meter, kind="meter", count=3)
    wait_for(lambda: rig.sim(cmd="state")["devices"][meter]["acked"] == [1, 2, 3],
             what="the samples to be registered")
    with sqlite3.connect(rig.tmp_path / "Data" / "NCMetering.sqlite") as db:
        assert db.execute("SELECT COUNT(*) FROM RawMeteringSamples").fetchone()[0] == 3


def test_a_version_report_lands_in_the_firmware_bookkeeping(rig):
    dimmer = MAC["dimmer"].hex().upper()
    rig.sim(cmd="report", mac=dimmer, kind="version", version="7.6.5")
    ini = rig.tmp_path / "Data" / "AppMgr.ini"
    wait_for(lambda: ini.exists() and "AppVersion=7.6.5" in ini.read_text(), what="AppMgr.ini")
    assert dimmer in ini.read_text()


def test_repeated_reports_reach_the_client_once(rig):
    rig.sim(cmd="misbehave", mode="duplicate")
    with rig.client() as c:
        c.sendall(command(MAC["curtain"], 5, 1, 39, bytes([60])))
        got = notifications(c, lambda ps: any(p[16] == sim.STATUS for p in ps))
        c.sendall(command(MAC["switch"], 6, 1, sim.TOGGLE))
        got += notifications(c, lambda ps: any(p[16] == sim.STATUS and p[1:7] == MAC["switch"] for p in ps))
    curtain = [p[16] for p in got if p[1:7] == MAC["curtain"] and p[16] != sim.JOIN]
    assert curtain == [sim.ACK, sim.STATUS]


def test_a_burst_of_reports_is_passed_on_whole_and_stored_in_order(rig):
    dimmer = MAC["dimmer"]
    levels = list(range(1, 41))
    with rig.client() as c:
        for seq, level in enumerate(levels):
            packet = sim.header(dimmer, b"\0" * 6, seq, 1, 0, sim.STATUS) + bytes([1, 1, level])
            rig.sim(cmd="report", kind="raw", data=packet.hex())

        def reported(ps):
            return [p[19] for p in ps if p[1:7] == dimmer and p[16] == sim.STATUS]
        assert reported(notifications(c, lambda ps: len(reported(ps)) == len(levels))) == levels
    # The stores go out after the packets, in the order the device reported.
    wait_for(lambda: ok("GetEndpointValueStr", EndpointID=rig.endpoints["dimmer"], ValueType="evtDim") == "40",
             what="the last level stored")
    assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["dimmer"], ValueType="evtOn") == "1"
    assert "Nidora IP: storing value" not in rig.logs()


def wal_commits(database):
    """The commits in the write-ahead log of database since it last started over."""
    data = (database.parent / (database.name + "-wal")).read_bytes()
    if len(data) < 32:
        return 0
    page_size, salts = struct.unpack_from(">I", data, 8)[0], struct.unpack_from(">2I", data, 16)
    commits, at = 0, 32
    while at + 24 + page_size <= len(data):
        size_after_commit, salt1, salt2 = struct.unpack_from(">3I", data, at + 4)
        if (salt1, salt2) != salts:
            break
        commits += size_after_commit != 0
        at += 24 + page_size
    return commits


def test_the_values_of_a_status_reach_the_database_as_one_commit(rig):
    thermostat = MAC["thermostat"]
    database = rig.tmp_path / "Data" / "NidoraCore.sqlite"

    def report(seq, mode, fan, measured, desired, detailed):
        packet = sim.header(thermostat, b"\0" * 6, seq, 1, 0, sim.STATUS) + bytes(
            [6, mode, fan, 0]) + struct.pack("<hh", measured, desired) + bytes(4) + struct.pack("<i", detailed)
        rig.sim(cmd="report", kind="raw", data=packet.hex())
        wait_for(lambda: ok("GetEndpointValueStr", EndpointID=rig.endpoints["thermostat"],
                            ValueType="evtThermostatDetailedStatus") == str(detailed), what="the status stored")

    # Numbers the device has not answered with: a packet that repeats its previous number is dropped.
    used = {seq for mac, _, seq in rig.sim(cmd="state")["received"] if mac == thermostat.hex().upper()}
    first, second = [seq for seq in range(1, 256) if seq not in used][:2]
    report(first, 2, 3, 2250, 2000, 3)  # the device's first word also sets it online: a store of its own
    wait_for(lambda: [d["IsOnline"] for d in ok("GetDevices") if d["Address"] == thermostat.hex().upper()] == [True],
             what="the thermostat online")
    before = wal_commits(database)
    report(second, 1, 1, 1900, 2100, 9)  # every value changes
    assert wal_commits(database) - before == 1
    assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["thermostat"], ValueType="evtThermostatDesiredTempC") == "21"


@st.composite
def garbage(draw):
    tail = draw(st.binary(max_size=520))
    if draw(st.booleans()):
        # From a known device, so that the length checks are what stops it.
        return sim.header(MAC["thermostat"], bytes(6), draw(st.integers(0, 255)), 1, 0, draw(st.sampled_from(
            [66, 96, 232, 233, 241, 242, 244, 251, 252, 253, 255]))) + tail
    return tail


def test_garbage_datagrams_are_counted_and_never_hurt(rig):
    @settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(packet=garbage())
    def send(packet):
        if packet:
            rig.sim(cmd="report", kind="raw", data=packet.hex())
    send()
    rig.sim(cmd="report", kind="raw", data="")
    rig.sim(cmd="report", kind="raw", data=(sim.header(MAC["switch"], bytes(6), 1, 1, 0, 253) + bytes([6, 1])).hex())
    rig.ctl.wait_log("dropped malformed packet")
    test_a_switch_command_travels_both_ways_and_its_state_is_stored(rig)
    assert rig.ctl.proc.poll() is None


def test_an_address_added_and_removed_is_picked_up_without_a_restart(rig):
    subprocess.run([RIG, "addr", "add", "10.88.0.1/24"], check=True)
    rig.ctl.wait_log("Nidora IP: - 10.88.0.1/255.255.255.0")
    before = rig.logs().count("Retrieving local IP addresses.")
    subprocess.run([RIG, "addr", "del", "10.88.0.1/24"], check=True)

    def dropped():
        text = rig.logs()
        last = text.rsplit("Retrieving local IP addresses.", 1)[1]
        return text.count("Retrieving local IP addresses.") > before and "10.88.0.1" not in last \
            and "10.77.0.1" in last
    wait_for(dropped, what="the address to go")
    # Devices are still reached after the change.
    test_a_switch_command_travels_both_ways_and_its_state_is_stored(rig)


def test_started_before_the_database_server_and_across_its_restart_switching_works(start, tmp_path):
    """NCServer started first waits for NCDBServer and then serves its devices; a restart of
    NCDBServer under it costs a moment, and what a device reported meanwhile is stored after."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Nidora IP]\r\nInterfaceCheckSeconds=1\r\n")
    server_dir = tmp_path / "Server"
    server_dir.mkdir()
    status = ServiceStatus(tmp_path, "Running; 0 long polls waiting")
    device = Simulator(1)
    switch = (0x0A1B2C000001).to_bytes(6, "big")  # the simulator's one device: a switch
    subprocess.run([RIG, "up", str(device.proc.pid)], check=True)
    control = "http://127.0.0.1:8001/json/ControlService/SwitchEndpoint"

    def switched(endpoint, on):
        try:
            r = requests.post(control, json={"EndpointID": endpoint, "TurnOn": on}, timeout=30)
        except requests.ConnectionError:
            return False
        return r.status_code == 200 and r.json().get("Result") is True
    try:
        ctl = start("NCServer", env={"NC_SERVER_DIR": str(server_dir)})
        wait_port(9000)
        db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true", **status.env})
        wait_port(8001)
        endpoint = store_device("switch", "switch", switch)
        wait_for(lambda: switched(endpoint, True), 15, what="switching after the late start")
        assert "Nidora IP: Nidora IP interface: interface started" in read_logs(data)

        assert db.stop()[0] == 0
        with socket.create_connection(("127.0.0.1", 9000), timeout=10) as c:
            c.sendall(command(switch, 0x42, 1, sim.TURN_OFF))
            notifications(c, lambda ps: any(p[16] == sim.STATUS and p[1:7] == switch for p in ps))
        db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true", **status.env})
        wait_port(8001)
        # The status the switch reported while the database server was away is stored.
        wait_for(lambda: ok("GetEndpointValueStr", EndpointID=endpoint, ValueType="evtOn") == "0", 15,
                 what="the status reported during the restart")
        wait_for(lambda: switched(endpoint, True), 15, what="switching after the restart")
        assert device(cmd="state")["devices"][switch.hex().upper()]["on"] is True
        assert ctl.stop()[0] == 0
        assert db.stop()[0] == 0
    finally:
        device.close()
        subprocess.run([RIG, "down"], check=False)
        status.close()
