"""The device control server's port 9000, driven by Python clients through the loop-back interface."""
import os
import re
import socket
import struct
import subprocess
import time

import pytest
import requests

from ncsystem import control_packets, program, read_logs, wait_port
from test_nidoraip import MAC, open_rig

PORT = 9000
SIZE = 600
LOOPBACK = 0xFF


def packet(channel, tag, kind=0):
    """A control packet whose bytes 2 to 5 carry a tag to recognise its echo by."""
    body = bytes([channel, kind]) + struct.pack("<I", tag)
    return body + bytes(SIZE - len(body))


def tag_of(p):
    return struct.unpack_from("<I", p, 2)[0]


def connect():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def receive(s, count, timeout=10.0):
    return control_packets(s, count=count, timeout=timeout)


def nothing_waiting(s, wait=0.3):
    s.settimeout(wait)
    try:
        return s.recv(1) == b"" and False
    except socket.timeout:
        return True


@pytest.fixture
def server(start, tmp_path):
    s = start("NCServer", env={"NC_CONTROL_LOOPBACK": "1"})
    wait_port(PORT)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


@pytest.mark.parametrize("sends", [
    pytest.param(lambda a, b: [a + b], id="two packets in one send"),
    pytest.param(lambda a, b: [a[:599], a[599:], b], id="599 bytes then 1"),
    pytest.param(lambda a, b: [a[:100], a[100:350], a[350:] + b[:10], b[10:]], id="split over several sends"),
])
def test_packets_are_reassembled_from_the_stream(server, sends):
    with connect() as c:
        for piece in sends(packet(LOOPBACK, 1), packet(LOOPBACK, 2)):
            c.sendall(piece)
            time.sleep(0.05)
        got = receive(c, 2)
        assert [tag_of(p) for p in got] == [1, 2]
        assert got[0] == packet(LOOPBACK, 1)


@pytest.mark.parametrize("channel", [4, 2], ids=["unknown channel", "maker IP of a bad length"])
def test_a_packet_no_interface_takes_is_dropped(server, channel):
    with connect() as c:
        c.sendall(packet(channel, 7) + packet(LOOPBACK, 8))
        assert [tag_of(p) for p in receive(c, 1)] == [8]
        assert nothing_waiting(c)


def test_a_zigbee_packet_without_a_coordinator_comes_back_in_a_notice(server):
    """No coordinator is set up: the ZigBee packet is not sent, and its client hears so at once, in a
    notice (channel 4) that holds the packet as it was sent and the state "not ready" (2)."""
    sent = packet(0, 7)
    with connect() as c:
        c.sendall(sent + packet(LOOPBACK, 8))
        got = receive(c, 2)
        [notice] = [p for p in got if p[0] == 4]
        assert [tag_of(p) for p in got if p[0] == LOOPBACK] == [8]
        assert notice[1] == 2 and struct.unpack_from("<I", notice, 2)[0] == 0
        assert notice[6:6 + 163] == sent[1:1 + 163] and notice[6 + 163:] == bytes(SIZE - 6 - 163)
        assert nothing_waiting(c)


def test_a_generic_request_for_an_endpoint_without_extension_is_refused_at_once(server):
    with connect() as c:
        c.sendall(packet(1, 7))  # sequence 0, endpoint 7
        [answer] = receive(c, 1, timeout=2)
        assert answer[:7] == bytes([1, 0]) + struct.pack("<i", 7) + bytes([1])  # grsError
        assert answer[7:].split(b"\0")[0] == b"No control extension serves endpoint 7"


def test_the_shelly_channel_is_taken(server):
    """An all-zero request on the Shelly channel asks for the device list: with no device heard yet,
    the answer is an empty list under the request's sequence."""
    with connect() as c:
        c.sendall(packet(3, 7))
        reply = receive(c, 1)[0]
        sequence, mac, kind = struct.unpack_from("<i6sxB", reply, 1)
        assert (reply[0], sequence, mac, kind) == (3, 7 << 8, bytes(6), 0)
        assert reply[13:13 + 26] == bytes(26)
        assert nothing_waiting(c)


def test_every_client_receives_every_notification_in_order(server):
    with connect() as a, connect() as b:
        # Both must be accepted before the first notification is taken.
        a.sendall(packet(LOOPBACK, 0))
        receive(a, 1), receive(b, 1)
        count = 500
        a.sendall(b"".join(packet(LOOPBACK, i) for i in range(1, count + 1)))
        for client in (a, b):
            assert [tag_of(p) for p in receive(client, count)] == list(range(1, count + 1))


def test_a_client_that_stops_reading_is_disconnected_and_the_others_go_on(server):
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled.connect(("127.0.0.1", PORT))
    with stalled, connect() as sender, connect() as reader:
        sender.sendall(packet(LOOPBACK, 0))
        for s in (sender, reader, stalled):
            receive(s, 1)
        # Far more than the stalled client's buffers and its queue on the server hold.
        total = 8000
        received = 0
        for batch in range(0, total, 500):
            sender.sendall(b"".join(packet(LOOPBACK, i) for i in range(batch, batch + 500)))
            got = receive(reader, 500)
            assert [tag_of(p) for p in got] == list(range(batch, batch + 500))
            received += len(receive(sender, 500))
        assert received == total
        server.wait_log("client disconnected", timeout=10)
        # The stalled client's stream ends; what it got before was whole packets only up to the cut.
        stalled.settimeout(10)
        data = b""
        while chunk := stalled.recv(65536):
            data += chunk
        assert data[:SIZE] == packet(LOOPBACK, 0)


def test_stop_ends_at_once_with_clients_connected(start):
    s = start("NCServer", env={"NC_CONTROL_LOOPBACK": "1"})
    wait_port(PORT)
    clients = [connect() for _ in range(5)]
    try:
        clients[0].sendall(packet(LOOPBACK, 1)[:300])
        began = time.monotonic()
        code, _, err = s.stop(timeout=10)
        assert code == 0, err
        assert time.monotonic() - began < 5
    finally:
        for c in clients:
            c.close()


def test_port_9000_listens_on_loopback_only_unless_widened(start, tmp_path):
    s = start("NCServer")
    wait_port(PORT)
    listening = open("/proc/net/tcp").read()
    assert ":2328 " in listening
    assert "0100007F:2328" in listening and "00000000:2328" not in listening
    s.stop()
    (tmp_path / "Data").mkdir(exist_ok=True)
    (tmp_path / "Data" / "Setup.ini").write_text("[Control Server]\r\nListenAddress=0.0.0.0\r\n")
    s = start("NCServer")
    wait_port(PORT)
    assert "00000000:2328" in open("/proc/net/tcp").read()
    s.stop()


@pytest.fixture
def interface_address():
    """An address of an interface of this machine besides loopback's, in the test's own network."""
    address = "10.88.0.1"
    subprocess.run(["ip", "address", "add", f"{address}/32", "dev", "lo"], check=True)
    yield address
    subprocess.run(["ip", "address", "del", f"{address}/32", "dev", "lo"], check=True)


def test_commands_reach_the_devices_where_listen_address_has_port_9000(start, tmp_path, interface_address):
    """ListenAddress naming one interface address: NCServer listens there alone, and the database
    server's link goes there too, as its start says, so a command still reaches a device."""
    for rig in open_rig(start, tmp_path, setup=f"[Control Server]\r\nListenAddress={interface_address}\r\n",
                        control_host=interface_address):
        rig.db.wait_log(f"Control: the device control server is reached at {interface_address}:9000")
        rig.ctl.wait_log(f"ControlServer: listening on {interface_address} port 9000")
        with pytest.raises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", PORT), timeout=10).close()
        r = requests.post("http://127.0.0.1:8001/json/ControlService/SwitchEndpoint",
                          json={"EndpointID": rig.endpoints["switch"], "TurnOn": True}, timeout=60)
        assert (r.status_code, r.json()) == (200, {"Result": True})
        assert rig.sim(cmd="state")["devices"][MAC["switch"].hex().upper()]["on"] is True
        assert "not reachable" not in read_logs(rig.db.data_dir)


def test_a_device_heard_from_is_set_online_through_the_data_service(start, tmp_path):
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    service = "http://127.0.0.1:8001/json/DBService/"
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "lamp", "DeviceModel": "NCX", "Description": "Lamp",
              "Technology": 7, "Managed": True, "Address": "0A1B2C3D4E5F", "IsOnline": False, "Parameters": []}
    device_id = requests.post(service + "StoreDevice", json={"Device": device}, timeout=30).json()["Result"]
    ctl = start("NCServer", env={"NC_CONTROL_LOOPBACK": "1"})
    wait_port(PORT)
    with connect() as c:
        c.sendall(packet(LOOPBACK, 0, kind=1)[:2] + struct.pack("<I", device_id) + bytes(SIZE - 6))
        receive(c, 1)
    stored = requests.post(service + "GetDevice", json={"DeviceID": device_id}, timeout=30).json()["Result"]
    assert stored["IsOnline"] is True
    ctl.wait_log("Loopback: reloaded device cache in")
    assert ctl.stop()[0] == 0
    assert db.stop()[0] == 0


def test_install_makes_a_unit_that_needs_the_database_server_and_restarts(tmp_path):
    root = tmp_path / "root"
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(tmp_path / "Data"))
    r = subprocess.run([program("NCServer"), "/Install"], env=env, capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    unit = (root / "etc/systemd/system/NidoraCoreControlServer.service").read_text()
    assert "Description=Pin Wheel Control Server" in unit
    assert "Requires=NidoraCoreDBServer.service\n" in unit
    assert re.search(r"^After=.*\bNidoraCoreDBServer.service$", unit, re.M)
    assert "Restart=on-failure" in unit
    assert not (tmp_path / "Data" / "Logs").exists()  # a one-shot command starts nothing
    assert subprocess.run([program("NCServer"), "-uninstall"], env=env, timeout=60).returncode == 0
    r = subprocess.run([program("NCServer"), "-uninstall"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0 and b"Error uninstalling the service:\r\n" in r.stderr
    r = subprocess.run([program("NCServer"), "-uninstall", "-silent"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0 and r.stderr == b""


def voluntary_switches(pid):
    """Voluntary context switches so far of each thread of the process: how often each went to sleep."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[tid] = int(line.split()[1])
        except OSError:
            pass
    return counts


def test_an_idle_server_wakes_at_most_five_times_a_second(start):
    """The maker IP interface running, no device and no client: nothing polls. Each wake-up of a thread
    ends in a voluntary switch when it sleeps again; they are counted over five seconds."""
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    ctl = start("NCServer")
    wait_port(PORT)
    ctl.wait_log("Nidora IP: Retrieving local IP addresses.")
    time.sleep(1)  # the start's own work is done
    before = voluntary_switches(ctl.proc.pid)
    seconds = 5
    time.sleep(seconds)
    after = voluntary_switches(ctl.proc.pid)
    wakeups = sum(count - before.get(tid, 0) for tid, count in after.items())
    assert wakeups / seconds <= 5, (before, after)
    assert ctl.stop()[0] == 0
    assert db.stop()[0] == 0
