# rig: zbrig
"""The ZigBee coordinator interface in the ZigBee rig (tests/system/zbrig): NCDBServer, whose serial
ports come from umockdev (one USB adapter, ttyUSB0), NCServer, and the coordinator simulator
(tests/system/xbeesim.py) plugged in as /dev/ttyUSB0. The event log is caught on /dev/log. The
networked appliance's forms run in the maker IP rig (tests/system/iprig) as well."""
import fcntl
import os
import socket
import struct
import subprocess
import threading
import time

import pytest
import requests

from ncsystem import (AccountListener, LinePeer, accounts_with, clear_shared_memory, control_packets, in_accounts,
                      place_program, read_logs, wait_for, wait_port)
from test_least_privilege import as_service

HERE = os.path.dirname(os.path.abspath(__file__))
RIG = os.path.join(HERE, "iprig")
SIM = os.path.join(HERE, "xbeesim.py")
SERVICE = "http://127.0.0.1:8001/json/DBService/"
SIZE = 600
USB_ADAPTER = """P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=0403
A: idProduct=6001

P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: DEVNAME=/dev/ttyUSB0
E: SUBSYSTEM=tty
"""


def ok(operation, **body):
    r = requests.post(SERVICE + operation, json=body, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


class Simulator(LinePeer):
    def __init__(self, *args, netns=False):
        command = ["/usr/bin/python3", SIM, *args]
        super().__init__(["unshare", "--net", *command] if netns else command)
        assert self.ready["ready"]

    def state(self):
        return self(cmd="state")

    def at(self):
        return [a[0] + ("=" + a[1] if a[1] else "") for a in self.state()["at"]]


class EventLog:
    """The system log's socket: what the programs write to their event log."""

    def __init__(self):
        if os.path.lexists("/dev/log"):
            os.unlink("/dev/log")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind("/dev/log")
        self.sock.settimeout(0.1)
        self.entries = []
        self.stopping = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while not self.stopping:
            try:
                self.entries.append(self.sock.recv(65536).decode(errors="replace"))
            except socket.timeout:
                pass

    def count(self, text):
        return sum(1 for e in list(self.entries) if e.endswith(text) or e.endswith(text + "\n"))

    def close(self):
        self.stopping = True
        self.thread.join()
        self.sock.close()


def channel0(address, payload, src_ep=1, dst_ep=1, cluster=6, profile=0x0104):
    packet = bytes.fromhex(address) + struct.pack("<HBBHHBB", 0, src_ep, dst_ep, cluster, profile, 0, len(payload))
    packet += payload.ljust(145, b"\0")
    return bytes([0]) + packet + bytes(SIZE - 1 - len(packet))


def receive_zigbee(client, until, timeout=10.0):
    return control_packets(client, until, lambda record: record[1:164] if record[0] == 0 else None, timeout=timeout)


def start_servers(start, tmp_path, port_setting="", umockdev=True, before_control=None, control_wrapper=None):
    """NCDBServer, then (once before_control(server folder) has run, if given) NCServer (run by the command
    line control_wrapper, if given)."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(f"[Nidora ZB Interface]\r\nEnabled=1\r\nComPort={port_setting}\r\n")
    server_dir = tmp_path / "Server"
    server_dir.mkdir()
    wrapper = ()
    env = {"NC_SYSTEMCTL": "/bin/true"}
    if umockdev:
        device = tmp_path / "usb.umockdev"
        device.write_text(USB_ADAPTER)
        wrapper = ("/usr/bin/umockdev-run", "--device", str(device), "--")
        # The sanitizers' run-time cannot come first when umockdev preloads its library.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    db = start("NCDBServer", env=env, **({"wrapper": wrapper} if wrapper else {}))
    wait_port(8001)
    if before_control:
        before_control(server_dir)
    ctl = start("NCServer", env={"NC_SERVER_DIR": str(server_dir)}, **({"wrapper": control_wrapper} if control_wrapper else {}))
    wait_port(9000)
    return db, ctl


@pytest.fixture
def rig(start, tmp_path):
    events = EventLog()
    sim = Simulator("--link", "/dev/ttyUSB0")
    db = ctl = None
    try:
        db, ctl = start_servers(start, tmp_path)
        wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(ctl.data_dir), 30,
                 what="the coordinator's set-up")
        yield sim, db, ctl, events
        assert ctl.stop()[0] == 0
    finally:
        sim.close()
        events.close()


def test_the_server_finds_the_usb_coordinator_programs_it_and_passes_packets_both_ways(rig):
    sim, db, ctl, events = rig
    logs = read_logs(ctl.data_dir)
    assert "Nidora ZB: Trying /dev/ttyUSB0 (USB Serial Port (/dev/ttyUSB0))..." in logs
    assert ok("GetNidoraZBInterfaceComPort") == "/dev/ttyUSB0"
    wait_for(lambda: events.count("ZigBee interface: port /dev/ttyUSB0 autodetected to be used with the interface"),
             what="the event log's entry")
    assert events.count("ZigBee interface: using interface attached to /dev/ttyUSB0") == 1
    state = sim.state()
    assert state["writes"] == 1
    assert state["termios"] == {"speed": 115200, "cs8": True, "cstopb": True, "parenb": False, "crtscts": False,
                                "raw": True}
    assert [a.split("=")[0] for a in sim.at()][:6] == ["SH", "SL", "ID", "II", "SC", "ZS"]
    # The interface's store thread stores it beside the set-up, not before the log line.
    wait_for(lambda: ok("GetNidoraZBInterfaceAddress") == "0013A20040A1B2C3", what="the coordinator's address stored")

    # The port is the server's alone, and no program it starts inherits it.
    with open("/dev/ttyUSB0", "rb", buffering=0) as other:
        with pytest.raises(BlockingIOError):
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
    slave = state["slave"]
    port_fds = [fd for fd in os.listdir(f"/proc/{ctl.proc.pid}/fd")
                if os.readlink(f"/proc/{ctl.proc.pid}/fd/{fd}") == slave]
    assert len(port_fds) == 1
    with open(f"/proc/{ctl.proc.pid}/fdinfo/{port_fds[0]}") as info:
        flags = int([line for line in info if line.startswith("flags:")][0].split()[1], 8)
    assert flags & os.O_CLOEXEC
    for child in subprocess.run(["pgrep", "-P", str(ctl.proc.pid)], capture_output=True, text=True).stdout.split():
        assert slave not in [os.readlink(f"/proc/{child}/fd/{fd}") for fd in os.listdir(f"/proc/{child}/fd")]

    with socket.create_connection(("127.0.0.1", 9000), timeout=10) as client:
        client.sendall(channel0("0013A20040000009", bytes([0x01, 0x42, 0x01]), dst_ep=2))
        def to_device():
            return [f for f in sim.state()["frames"] if f["dst64"] == "0013A20040000009"]
        frames = wait_for(to_device, what="the client's packet at the module")
        assert frames[0]["data"] == "014201" and frames[0]["dst16"] == 0xFFFE
        sim(cmd="explicit", src64="0013A20040000009", src16=0x5A5A, src_ep=2, dst_ep=1, cluster=6,
            profile=0x0104, data="08420B0100")
        got = receive_zigbee(client, lambda ps: any(p[:8] == bytes.fromhex("0013A20040000009") for p in ps))
    packet = [p for p in got if p[:8] == bytes.fromhex("0013A20040000009")][0]
    assert struct.unpack_from("<HBBHHBB", packet, 8) == (0x5A5A, 2, 1, 6, 0x0104, 0, 5)
    assert packet[18:23] == bytes.fromhex("08420B0100")


def test_misbehaviour_and_an_unplug_cost_only_what_they_touch(rig):
    sim, db, ctl, events = rig
    with socket.create_connection(("127.0.0.1", 9000), timeout=10) as client:
        seen = []
        for number, bad in enumerate([{"cmd": "explicit", "mode": "checksum"}, {"cmd": "explicit", "mode": "lenhigh"},
                                      {"cmd": "explicit", "mode": "garbage", "data": "00"}, {"cmd": "short"},
                                      {"cmd": "oversized"}, {"cmd": "explicit", "mode": "dribble", "data": "AA"}]):
            sim(**bad)
            marker = f"0013A200400001{number:02X}"
            sim(cmd="explicit", src64=marker, data="1801")
            seen += receive_zigbee(client, lambda ps: any(p[:8] == bytes.fromhex(marker) for p in ps + seen))
        logs = read_logs(ctl.data_dir)
        for text in ["XBee: bad checksum", "XBee: unexpected len", "XBee: unexpected char", "with 10 bytes dropped",
                     "with 218 bytes dropped"]:
            assert text in logs

        sim(cmd="clear")
        sim(cmd="unplug")
        unplugged = time.monotonic()
        wait_for(lambda: "Nidora ZB: ZigBee interface: port /dev/ttyUSB0 closed:" in read_logs(ctl.data_dir), 5,
                 what="the port to close")
        assert time.monotonic() - unplugged < 1.5
        sim(cmd="replug")
        wait_for(lambda: sim.state()["writes"] == 2, 15, what="the set-up after the re-plug")
        assert "ID" not in [a.split("=")[0] for a in sim.at()]
        sim(cmd="explicit", src64="0013A20040000200", data="1801")
        receive_zigbee(client, lambda ps: any(p[:8] == bytes.fromhex("0013A20040000200") for p in ps))
    assert read_logs(ctl.data_dir).count("ZigBee interface: port /dev/ttyUSB0 closed:") == 1


def test_a_port_set_through_the_data_service_is_followed(rig):
    sim, db, ctl, events = rig
    second = Simulator("--link", "/dev/ttyUSB1")
    try:
        ok("SetNidoraZBInterfaceComPort", Port="/dev/ttyUSB1")
        wait_for(lambda: second.state()["writes"] == 1, 15, what="the set-up on the new port")
        # The line is written once the set-up is answered, which may come after its first write.
        wait_for(lambda: "using interface attached to /dev/ttyUSB1" in read_logs(ctl.data_dir), 15,
                 what="the new port's log line")
        # A setting that is no serial port is refused with its reason and touches nothing.
        ok("SetNidoraZBInterfaceComPort", Port="/dev/null")
        wait_for(lambda: "port /dev/null could not be opened: not a serial port" in read_logs(ctl.data_dir), 15,
                 what="the refusal")
    finally:
        second.close()


@pytest.mark.parametrize("setting", ["serial : ABC123", "IP: 10.77.0.2"])
def test_a_networked_coordinator_is_found_and_reached_over_tcp(start, tmp_path, setting):
    appliance = Simulator("--network", "--serial", "abc123", netns=True)
    subprocess.run([RIG, "up", str(appliance.proc.pid)], check=True)
    try:
        db, ctl = start_servers(start, tmp_path, setting, umockdev=False)
        wait_for(lambda: appliance.state()["writes"] == 1, 30, what="the set-up over TCP")
        if setting.startswith("serial"):
            asked = [d for d in appliance.state()["discovery"] if d["command"] == "Discover"]
            assert {(d["from"], d["to"]) for d in asked} >= {("10.77.0.1", "10.77.0.255"),
                                                               ("10.77.0.1", "255.255.255.255")}
        assert ctl.stop()[0] == 0
    finally:
        appliance.close()
        subprocess.run([RIG, "down"], check=False)


def test_discovery_asks_through_every_interface_and_gives_up_after_five_seconds(start, tmp_path):
    appliance = Simulator("--network", "--serial", "other", netns=True)
    subprocess.run([RIG, "up", str(appliance.proc.pid)], check=True)
    subprocess.run([RIG, "addr", "add", "10.77.0.3/24"], check=True)
    try:
        db, ctl = start_servers(start, tmp_path, "serial:ABC123", umockdev=False)
        ctl.wait_log("could not be opened: Could not locate ethernet interface ABC123", 20)
        asked = [(d["from"], d["to"]) for d in appliance.state()["discovery"] if d["command"] == "Discover"]
        assert set(asked) == {("10.77.0.1", "10.77.0.255"), ("10.77.0.1", "255.255.255.255"),
                                 ("10.77.0.3", "10.77.0.255"), ("10.77.0.3", "255.255.255.255")}
        assert ctl.stop()[0] == 0
    finally:
        appliance.close()
        subprocess.run([RIG, "down"], check=False)


GUEST_UID = 54321
GUEST_ANSWER = "Command=Discover.Response\r\nServerType=Appliance\r\nServerSerialNumber=ABC123\r\n"


def on_road(start, tmp_path, road):
    """How the servers run: as root by hand, as op by hand, or as the services' units run them. The
    launcher, NCServer's wrapper and how the servers name guest (uid GUEST_UID)."""
    if road == "root":
        return (start, in_accounts(accounts_with(tmp_path, "guest", GUEST_UID, GUEST_UID, [])),
                f"guest (uid {GUEST_UID})")
    clear_shared_memory()  # an earlier server's table is root's: another account's server would not use it
    programs = tmp_path / "Programs"
    programs.mkdir()
    for name in ("NCDBServer", "NCServer"):
        place_program(name, programs)
    return as_service(start, tmp_path, programs, {}, uid=4271 if road == "op" else 4263), None, f"uid {GUEST_UID}"


@pytest.mark.parametrize("road", ["root", "op", "services"])
def test_another_account_answering_the_discovery_from_this_machine_gets_nothing_and_the_appliance_is_used(
        start, tmp_path, road):
    """guest answers the discovery with the appliance's serial number from the interface address, over and over
    (its answer waits when the search starts), and listens on that address's port 9000, which NCServer leaves
    free; the appliance answers later. The appliance is programmed, guest gets no byte, and the log names it:
    on every road."""
    launch, wrapper, guest_name = on_road(start, tmp_path, road)
    appliance = Simulator("--network", "--serial", "abc123", netns=True)
    appliance(cmd="discovery_delay", ms=300)
    subprocess.run([RIG, "up", str(appliance.proc.pid)], check=True)
    try:
        with AccountListener(GUEST_UID, 9000, "10.77.0.1", chatter=(GUEST_ANSWER, 8000)) as guest:
            db, ctl = start_servers(launch, tmp_path, "serial:ABC123", umockdev=False, control_wrapper=wrapper)
            wait_for(lambda: appliance.state()["writes"] == 1, 30, what="the set-up over TCP")
            ctl.wait_log("using interface attached to serial:ABC123")
            logs = read_logs(ctl.data_dir)
            held = f"10.77.0.1:9000 is held by {guest_name}, not by an account of the suite"
            assert logs.count("Nidora ZB: ZigBee interface: port serial:ABC123: connection not used: " + held) == 1
            assert "could not be opened" not in logs
            assert ctl.stop()[0] == 0
            assert guest.release() == ""
    finally:
        appliance.close()
        subprocess.run([RIG, "down"], check=False)


@pytest.mark.parametrize("road", ["root", "op", "services"])
@pytest.mark.parametrize("shape,failure", [("refuses", "Connection refused"), ("full", "time-out")])
def test_a_search_whose_only_answer_cannot_be_reached_is_told_readably_and_searched_again(
        start, tmp_path, road, shape, failure):
    """guest's answer is the search's only one, from the interface address, whose port 9000 refuses or lets
    a connection wait for its time-out. The search ends with a line that names the address and why, in the
    log and the event log; NCServer goes on, and searches again: the appliance that answers later is used."""
    launch, wrapper, _ = on_road(start, tmp_path, road)
    told = ("ZigBee interface: port serial:ABC123 could not be opened: Error connecting to port 9000 on 10.77.0.1: "
            + failure)
    events = EventLog()
    os.chmod("/dev/log", 0o666)  # the servers of the other roads write to it too
    appliance = Simulator("--network", "--serial", "abc123", netns=True)
    try:
        appliance(cmd="discovery_mute", on=True)
        subprocess.run([RIG, "up", str(appliance.proc.pid)], check=True)
        with AccountListener(GUEST_UID, 9000, "10.77.0.1", chatter=(GUEST_ANSWER, 8000), shape=shape) as guest:
            db, ctl = start_servers(launch, tmp_path, "serial:ABC123", umockdev=False, control_wrapper=wrapper)
            wait_for(lambda: ctl.proc.poll() is not None or "could not be opened" in read_logs(ctl.data_dir), 40,
                     what="the end of the search")
            if ctl.proc.poll() is not None:
                err = ctl.stop()[2]
                pytest.fail("NCServer ended: " + err[max(err.find("ERROR:"), 0):][:2000])
            lines = [line for line in read_logs(ctl.data_dir).splitlines() if "could not be opened" in line]
            assert lines and all(line.endswith("Nidora ZB: " + told) for line in lines), lines
            wait_for(lambda: events.count(told) == 1, 10, what="the event log's line")
            assert guest.release() == ""
        appliance(cmd="discovery_mute", on=False)
        wait_for(lambda: appliance.state()["writes"] == 1, 30, what="the set-up over TCP")
        ctl.wait_log("using interface attached to serial:ABC123")
        assert ctl.stop()[0] == 0
    finally:
        appliance.close()
        events.close()
        subprocess.run([RIG, "down"], check=False)


# ---- the coordinator judged by its own answers ---------------------------------------------------------

LIGHT = "0013A20040000031"
NOBODY = "0013A20040000099"


def toggle(address, sequence):
    """A client's On/Off toggle to endpoint 1, told apart by its ZCL sequence number."""
    return channel0(address, bytes([0x01, sequence, 0x02]))


def notices_and_packets(client, until, timeout=10.0):
    """What the connection receives: the coordinator's notices as (state, silent ms, the client packet
    they answer) and the ZigBee packets, until until(notices, packets) holds."""
    got = {4: [], 0: []}

    def pick(record):
        if record[0] == 4:
            got[4].append((record[1], struct.unpack_from("<I", record, 2)[0], record[6:169]))
        elif record[0] == 0:
            got[0].append(record[1:164])
        return record

    control_packets(client, lambda _: until(got[4], got[0]), pick, timeout=timeout)
    return got[4], got[0]


def frames_to(sim, address, sequence):
    return [f for f in sim.state()["frames"] if f["dst64"] == address and f["data"] == f"01{sequence:02X}02"]


def test_client_packets_ask_for_a_transmit_status_and_a_dead_device_never_silences_the_coordinator(rig):
    sim, db, ctl, events = rig
    sim(cmd="device", kind="ha_light", src64=LIGHT, src16=0x3131)
    with socket.create_connection(("127.0.0.1", 9000), timeout=10) as client:
        # A client retrying a dead device for longer than a late status would take to be questioned.
        began = time.monotonic()
        sequence = 0
        while time.monotonic() - began < 7:
            client.sendall(toggle(NOBODY, sequence))
            sequence = (sequence + 1) % 256
            time.sleep(0.25)
        client.sendall(toggle(LIGHT, 0xA1))
        notices, packets = notices_and_packets(client, lambda n, ps: any(p[:8] == bytes.fromhex(LIGHT) for p in ps))
    assert notices == []
    assert len(sim(cmd="heard", src64=LIGHT)["heard"]) == 1
    frames = [f for f in sim.state()["frames"] if f["dst64"] in (LIGHT, NOBODY)]
    assert len(frames) == sequence + 1 and all(f["frame_id"] != 0 for f in frames)
    assert len({f["frame_id"] for f in frames}) == len(frames)
    assert "AI" not in sim.at()
    logs = read_logs(ctl.data_dir)
    assert "Nidora ZB: Failed delivery to 0xFFFE. Status = Network ACK Failure" in logs
    assert "has not answered" not in logs


def test_a_module_that_hangs_has_its_clients_told_at_once_until_it_answers_again(rig):
    sim, db, ctl, events = rig
    sim(cmd="device", kind="ha_light", src64=LIGHT, src16=0x3131)
    with socket.create_connection(("127.0.0.1", 9000), timeout=10) as client:
        sim(cmd="hang", on=True)
        first = toggle(LIGHT, 1)
        sent = time.monotonic()
        client.sendall(first)
        notices, _ = notices_and_packets(client, lambda n, ps: n, timeout=15)
        # Its transmit status was awaited 4 s, then the module's answer to a local command 2 s.
        assert 5.9 <= time.monotonic() - sent < 10
        assert notices == [(1, notices[0][1], first[1:164])]
        assert notices[0][1] >= 6000
        assert "AI" in sim.at()
        assert read_logs(ctl.data_dir).count("Nidora ZB: ZigBee interface: the coordinator has not answered for") == 1

        # Now a packet is answered at once, and not sent.
        second = toggle(LIGHT, 2)
        sent = time.monotonic()
        client.sendall(second)
        notices, _ = notices_and_packets(client, lambda n, ps: n)
        assert time.monotonic() - sent < 2
        assert [(state, packet) for state, _, packet in notices] == [(1, second[1:164])]
        assert frames_to(sim, LIGHT, 2) == []

        # Its next answer ends that; the next packet reaches the light, which answers it.
        sim(cmd="hang", on=False)
        ctl.wait_log("Nidora ZB: ZigBee interface: the coordinator answers again after", 10)
        client.sendall(toggle(LIGHT, 3))
        notices, packets = notices_and_packets(client, lambda n, ps: any(p[:8] == bytes.fromhex(LIGHT) for p in ps))
        assert notices == []
    # The light heard only the last: the first went to a module that had hung, the second nowhere.
    assert len(sim(cmd="heard", src64=LIGHT)["heard"]) == 1
    assert [f["frame_id"] != 0 for f in frames_to(sim, LIGHT, 3)] == [True]


def test_a_client_packet_before_the_coordinator_is_set_up_is_answered_not_ready(start, tmp_path):
    db, ctl = start_servers(start, tmp_path, "/dev/ttyUSB5", umockdev=False)
    ctl.wait_log("ZigBee interface: port /dev/ttyUSB5 could not be opened", 20)
    with socket.create_connection(("127.0.0.1", 9000), timeout=10) as client:
        packet = toggle(LIGHT, 1)
        client.sendall(packet)
        notices, _ = notices_and_packets(client, lambda n, ps: n)
        assert notices == [(2, 0, packet[1:164])]
        assert "Nidora ZB: packet dropped: the coordinator is not ready" in read_logs(ctl.data_dir)
        # Once a coordinator is there, the packets go to it.
        sim = Simulator("--link", "/dev/ttyUSB5")
        try:
            ctl.wait_log("using interface attached to /dev/ttyUSB5", 20)
            client.sendall(toggle(LIGHT, 2))
            wait_for(lambda: frames_to(sim, LIGHT, 2), what="the packet at the coordinator")
            assert ctl.stop()[0] == 0
        finally:
            sim.close()
