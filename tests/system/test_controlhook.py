"""The control client, its four channel hooks and the switching, dimming, colour and curtain routines
against a fake device control server: a Python listener that records every 600-byte packet the
client sends and answers with canned channel 0-3 notifications.

The client is driven through tests/nc_controlhook with --virtual-time: a wait that hears nothing
jumps to its deadline, so the answers tell how long the waits would have taken without taking it.
"""
import itertools
import json
import os
import socket
import struct
import subprocess
import sys
import threading

import pytest
import zigpy.types as zt
from zigpy.zcl import foundation
from zigpy.zcl.clusters import closures, general

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import helper_program, read_logs, wait_for  # noqa: E402

SIZE = 600
ZB_ADDR = "0013A20040A1B2C3"
ZB = bytes.fromhex(ZB_ADDR)
MAC_TEXT = "0A1B2C3D4E01"
MAC = bytes.fromhex(MAC_TEXT)
OTHER_MAC = bytes.fromhex("0A1B2C3D4E02")
ACK, NAK = 128, 129
# A maker ZigBee answer is taken once the device has sent no other for this long after it, and a try
# follows answers that were more than the tries only once the device has been quiet as long
# (THook_ZigBee::AnswerQuietMs).
QUIET = 200


# ---- the wire records, as the device control server sees them ---------------------------------------

def channel_packet(channel, body):
    return bytes([channel]) + body.ljust(SIZE - 1, b"\0")


def zigbee_packet(addr, src_ep, dst_ep, cluster, profile, payload):
    body = addr + struct.pack("<HBBHHBB", 0x1234, src_ep, dst_ep, cluster, profile, 0, len(payload))
    return channel_packet(0, body + payload.ljust(145, b"\0"))


def parse_zigbee(p):
    addr = p[1:9]
    _, src_ep, dst_ep, cluster, profile, options, length = struct.unpack_from("<HBBHHBB", p, 9)
    return {"addr": addr, "src_ep": src_ep, "dst_ep": dst_ep, "cluster": cluster, "profile": profile,
            "payload": p[19:19 + length]}


def nidora_zb_answer(addr, seq, command, data=b"", src_ep=1):
    return zigbee_packet(addr, src_ep, 0, 0x0021, 0xFACE, bytes([seq, command]) + data)


def ip_packet(src, dst, seq, src_ep, dst_ep, command, data=b""):
    command_bytes = bytes([0]) + src + dst + bytes([seq, src_ep, dst_ep, command]) + data
    return channel_packet(2, struct.pack("<i", len(command_bytes)) + command_bytes.ljust(454, b"\0"))


def parse_ip(p):
    length = struct.unpack_from("<i", p, 1)[0]
    c = p[5:5 + length]
    return {"len": length, "src": c[1:7], "dst": c[7:13], "seq": c[13], "src_ep": c[14], "dst_ep": c[15],
            "cmd": c[16], "data": c[17:]}


def ip_answer(request, command=ACK, src=None, src_ep=None, seq=None, data=b""):
    return ip_packet(src or request["dst"], b"\0" * 6, request["seq"] if seq is None else seq,
                     request["dst_ep"] if src_ep is None else src_ep, 0, command, data)


def parse_shelly(p):
    seq, = struct.unpack_from("<i", p, 1)
    return {"seq": seq, "mac": p[5:11], "ep": p[11], "type": p[12], "arm": p[13:]}


def shelly_answer(request, response_type=3, mac=None, seq=None, arm=b""):
    body = struct.pack("<i", request["seq"] if seq is None else seq) + (mac or request["mac"]) + \
        bytes([request["ep"], response_type]) + arm
    return channel_packet(3, body)


def parse_generic(p):
    seq, endpoint, request_type, thermostat_type = struct.unpack_from("<BiBB", p, 1)
    return {"seq": seq, "endpoint": endpoint, "type": request_type, "thermostat": thermostat_type, "value": p[8:16]}


def generic_answer(request, response_type=0, message=b""):
    return channel_packet(1, struct.pack("<BiB", request["seq"], request["endpoint"], response_type) + message)


# ---- the fake device control server -------------------------------------------------------------------

class FakeServer:
    """Records what the clients send; answer(packet, conn) returns the packets to send back, or the
    string "close" to drop the connection. Every answer goes to every connected client, as the
    device control server passes notifications to all of them."""

    def __init__(self, port=0):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.requests, self.connections, self.answer = [], [], lambda packet: []
        self.on_connect = None  # called with nothing once a client has connected
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections.append(conn)
            if self.on_connect:
                self.on_connect()
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        data = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            data += chunk
            while len(data) >= SIZE:
                packet, data = data[:SIZE], data[SIZE:]
                with self.lock:
                    self.requests.append(packet)
                replies = self.answer(packet)
                if replies == "close":
                    conn.close()
                    break
                for reply in replies:
                    self.send_all(reply)
        with self.lock:
            if conn in self.connections:
                self.connections.remove(conn)

    def drop_all(self):
        """Closes every connection, as a server that restarts does."""
        with self.lock:
            conns, self.connections = self.connections, []
        for c in conns:
            c.shutdown(socket.SHUT_RDWR)
            c.close()

    def send_all(self, data):
        with self.lock:
            conns = list(self.connections)
        for c in conns:
            try:
                if isinstance(data, list):  # pieces: the stream cuts a packet anywhere
                    for piece in data:
                        c.sendall(piece)
                else:
                    c.sendall(data)
            except OSError:
                pass

    def take(self, count=0):
        """The requests so far, once at least count have arrived (those sent without a wait may
        still be on their way)."""
        wait_for(lambda: len(self.requests) >= count, timeout=5, what=f"{count} requests")
        with self.lock:
            taken, self.requests = self.requests, []
        return taken

    def close(self):
        self.listener.close()


class Driver:
    def __init__(self, port, data_dir):
        self.data_dir = data_dir
        env = dict(os.environ, NC_DATA_DIR=str(data_dir))
        self.proc = subprocess.Popen([helper_program("nc_controlhook"), "--port", str(port), "--virtual-time"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    def __call__(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def hook(self, op, *args):
        return self(cmd="hook", op=op, args=list(args))

    def routine(self, name, args, technology, address="1", device_address=None, values=None, model="",
                endpoint_type=1, capabilities=0, endpoint_id=None, **home):
        """A routine on an endpoint in memory; home adds its device, other endpoints, scenes, the
        enabled interfaces or a video feed."""
        if device_address is None:
            device_address = ZB_ADDR if technology in (3, 4) else MAC_TEXT
        endpoint = {"EndpointID": args[0] if endpoint_id is None else endpoint_id, "Technology": technology,
                    "DeviceAddress": device_address, "Address": address, "DeviceModel": model,
                    "EndpointType": endpoint_type, "Capabilities": capabilities}
        return self(cmd="routine", name=name, args=args, endpoint=endpoint, values=values or {}, **home)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


@pytest.fixture(scope="module")
def server():
    s = FakeServer()
    yield s
    s.close()


@pytest.fixture(scope="module")
def driver(server, tmp_path_factory):
    d = Driver(server.port, tmp_path_factory.mktemp("Data"))
    yield d
    d.close()


@pytest.fixture(autouse=True)
def forget(driver):
    """Each test's commands start afresh: no device's turn waits for late answers to an earlier test."""
    driver(cmd="forget")


@pytest.fixture
def fake(server):
    server.take()
    server.answer = lambda packet: []
    yield server
    server.answer = lambda packet: []
    server.on_connect = None


def acknowledging_ip(packet):
    return [ip_answer(parse_ip(packet))] if packet[0] == 2 else []


def acknowledging_zb(packet):
    if packet[0] != 0:
        return []
    p = parse_zigbee(packet)
    return [nidora_zb_answer(p["addr"], p["payload"][0], ACK)]


# Clusters whose commands get a response of their own (the same identifier, server to client).
OWN_RESPONSES = {0x0004, 0x0005, 0x0101}


def answering_zcl(status=0, command=None, extra=b""):
    """Answers each ZCL request as a device does, with its sequence, from the addressed endpoint, server
    to client: profile-wide requests with their response (command), cluster commands with their own
    response where the cluster has one, else with a Default Response; status opens the payload."""
    def answer(packet):
        p = parse_zigbee(packet)
        control, tsn, request = p["payload"][:3]
        if control & 0x03 == 0:
            reply = bytes([0x18, tsn, {0: 1, 2: 4, 6: 7}[request] if command is None else command, status]) + extra
        elif p["cluster"] in OWN_RESPONSES:
            reply = bytes([0x19, tsn, request, status]) + extra
        else:
            reply = bytes([0x18, tsn, 0x0B, request, status])
        return [zigbee_packet(p["addr"], p["dst_ep"], 1, p["cluster"], p["profile"], reply)]
    return answer


# ---- maker IP ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("op,args,cmd,data", [
    ("ip.SwitchOn", [1], 1, b""),
    ("ip.Dim", [2, 55], 3, bytes([55])),
    ("ip.Dim", [2, 150], 3, bytes([100])),           # clamped to what the device takes
    ("ip.CurtainStep", [1, -5], 38, bytes([5])),
    ("ip.CurtainStep", [1, 0], 37, bytes([0])),
    ("ip.SetAutoOff", [1, 300], 178, bytes([0x2C, 0x01])),
    ("ip.ThermostatSet", [1, 2, 3, 21.5, 0x1FF], 97, bytes([2, 2, 0xFF, 0x66, 0x08, 0, 0, 0, 0])),
    ("ip.ThermostatSet", [1, 1, 1, -32768, 0], 97, bytes([254, 254, 0, 0x00, 0x80, 0, 0, 0, 0])),
    ("ip.CustomCommand", [0, 9, "0102"], 162, bytes([9, 1, 2])),
])
def test_maker_ip_requests_are_built_to_the_wire_record_and_acknowledged(driver, fake, op, args, cmd, data):
    fake.answer = acknowledging_ip
    answer = driver.hook(op, MAC_TEXT, *args)
    assert answer["result"] is True and answer["elapsed"] == 0, answer
    [request] = [parse_ip(p) for p in fake.take()]
    assert (request["cmd"], request["data"], request["len"]) == (cmd, data, 17 + len(data))
    assert request["dst"] == MAC and request["src"] == bytes(6) and request["dst_ep"] == (args[0] if args else 0)


def test_maker_ip_scenes_keep_sixteen_and_the_record_length(driver, fake):
    fake.answer = acknowledging_ip
    assert driver.hook("ip.ScenesSetLight", MAC_TEXT, 1, 20)["result"] is True
    [request] = [parse_ip(p) for p in fake.take()]
    assert request["len"] == 17 + 146 and request["data"][:2] == bytes([1, 16])
    assert request["data"][2:7] == struct.pack("<IB", 1000, 0)


def test_maker_ip_three_tries_with_one_sequence_then_false(driver, fake):
    answer = driver.hook("ip.SwitchOn", MAC_TEXT, 1)
    assert answer["result"] is False and answer["elapsed"] == 3000 + 3000 + 4000
    seqs = [parse_ip(p)["seq"] for p in fake.take()]
    assert len(seqs) == 3 and len(set(seqs)) == 1


def test_maker_ip_ignores_foreign_late_and_other_endpoint_answers(driver, fake):
    def answer(packet):
        r = parse_ip(packet)
        return [ip_answer(r, src=OTHER_MAC),                  # another device
                ip_answer(r, seq=(r["seq"] - 1) % 256),      # a late answer to an earlier request
                ip_answer(r, src_ep=r["dst_ep"] + 1),        # another endpoint of the same device
                ip_answer(r, command=ACK), ip_answer(r, command=NAK)]   # the answer, then a duplicate
    fake.answer = answer
    result = driver.hook("ip.SwitchOn", MAC_TEXT, 1)
    assert result["result"] is True and result["elapsed"] == 0
    assert len(fake.take()) == 1


def test_maker_ip_nak_ends_the_tries_at_once(driver, fake):
    fake.answer = lambda p: [ip_answer(parse_ip(p), command=NAK)]
    result = driver.hook("ip.SwitchOn", MAC_TEXT, 1)
    assert result["result"] is False and result["elapsed"] == 0 and len(fake.take()) == 1


def test_maker_ip_version_and_over_long_data_refused(driver, fake):
    fake.answer = lambda p: [ip_answer(parse_ip(p), command=241, data=b"2.1.7\0junk")]
    answer = driver.hook("ip.GetFirmwareVersion", MAC_TEXT)
    assert answer["result"] is True and answer["version"] == "2.1.7"
    fake.take()
    fake.answer = lambda packet: []
    assert "longer than 436 bytes" in driver.hook("ip.CustomCommand", MAC_TEXT, 0, 1, "00" * 437)["error"]
    assert driver.hook("ip.CustomCommand", MAC_TEXT, 0, 1, "00" * 436)["result"] is False  # sent, unanswered
    assert "longer than 437 characters" in driver.hook("ip.UpdateFirmware", MAC_TEXT, "h" * 438)["error"]
    assert len(fake.take()) == 3


def test_maker_ip_scene_activation_is_sent_twice_without_waiting(driver, fake):
    answer = driver.hook("ip.ScenesActivate", 0x01020304)
    assert answer["result"] is True and answer["elapsed"] == 0
    first, second = [parse_ip(p) for p in fake.take(2)]
    assert first["dst"] == b"\xff" * 6 and first["seq"] == second["seq"] and first["data"] == bytes([4, 3, 2, 1, 1])


# ---- maker ZigBee -----------------------------------------------------------------------------------

@pytest.mark.parametrize("op,args,ep,cmd,data", [
    ("zb.Turn", [3, True], 3, 1, b""),
    ("zb.Dim", [1, 80], 1, 3, bytes([80])),
    ("zb.DimStep", [1, 0], 1, 11, bytes([0])),
    ("zb.DimStep", [1, 7], 1, 10, bytes([7])),
    ("zb.MoveCurtainStep", [2, 0], 2, 38, bytes([0])),
    ("zb.HSVSet", [1, 200, 90], 1, 13, bytes([200, 90])),
    ("zb.SetAutoOff", [1, 300], 1, 178, bytes([0x01, 0x2C])),
    ("zb.SetDimRate", [1, 2.5], 1, 177, bytes([25])),
    ("zb.PartitionArm", [4, 2, "1234", True], 4, 112, bytes([3, 2]) + b"1234".ljust(20, b"\0")),
    ("zb.ConfigureDevice", [0x0102, "AABB"], 0, 162, bytes([1, 2, 0xAA, 0xBB])),
])
def test_maker_zigbee_requests_are_built_to_the_wire_record(driver, fake, op, args, ep, cmd, data):
    fake.answer = acknowledging_zb
    answer = driver.hook(op, ZB_ADDR, *args)
    assert answer["result"] is True and answer["elapsed"] == QUIET, answer
    [request] = [parse_zigbee(p) for p in fake.take()]
    assert (request["profile"], request["cluster"], request["src_ep"], request["dst_ep"]) == (0xFACE, 0x21, 0, ep)
    assert request["addr"] == ZB and request["payload"][1:] == bytes([cmd]) + data


def test_maker_zigbee_two_rounds_of_three_tries_then_false(driver, fake):
    answer = driver.hook("zb.Turn", ZB_ADDR, 1, False)
    assert answer["result"] is False and answer["elapsed"] == 6 * 2000
    seqs = [parse_zigbee(p)["payload"][0] for p in fake.take()]
    assert len(seqs) == 6 and seqs[0] == seqs[1] == seqs[2] and seqs[3] == seqs[4] == seqs[5] and seqs[0] != seqs[3]


SCENE = {"op": "zb.SendActivateScene", "args": [1]}


def zigbee_numbered(driver, fake, sequence, call, every_device):
    """Runs the maker ZigBee call as the command numbered sequence: broadcast scene activations, sent
    without a wait, each take a number until then. every_device: on the client that sent them (at
    least one), which from then on hears every ZigBee device; else on a client of its own, which hears
    only the device it calls. Returns what the call answered."""
    driver(cmd="sequence", calls=[SCENE])
    [last] = fake.take(1)
    steps = (sequence - parse_zigbee(last)["payload"][0] - 1) % 256
    if every_device:
        return driver(cmd="sequence", calls=[SCENE] * (steps or 256) + [call])["results"][-1]
    if steps:
        driver(cmd="sequence", calls=[SCENE] * steps)
    return driver.hook(call["op"], *call["args"])


# Where the device's own numbers wrap (after the command's 178 its ACK is number 0, after 179 its
# report) and where the command's do (255, 0).
@pytest.mark.parametrize("every_device", [False, True])
@pytest.mark.parametrize("sequence", [178, 179, 255, 0])
def test_maker_zigbee_answers_match_address_and_command_whatever_their_number(driver, fake, sequence, every_device):
    def answer(packet):
        p = parse_zigbee(packet)
        if p["addr"] != ZB:
            return []
        own = (p["payload"][0] + 77) % 256  # the device numbers its answers itself
        return [nidora_zb_answer(bytes(8), own, NAK),                 # another device
                nidora_zb_answer(p["addr"], own, 245, b"\x01\x01"),  # a status report, not an answer
                nidora_zb_answer(p["addr"], (own + 1) % 256, ACK)]
    fake.answer = answer
    result = zigbee_numbered(driver, fake, sequence, {"op": "zb.Turn", "args": [ZB_ADDR, 1, True]}, every_device)
    assert [p["payload"][0] for p in map(parse_zigbee, fake.take()) if p["addr"] == ZB] == [sequence]
    assert result["result"] is True and result["elapsed"] == QUIET, result
    fake.answer = lambda packet: [nidora_zb_answer(ZB, 3, 241, b"4.3\0")]
    assert driver.hook("zb.GetFirmwareVersion", ZB_ADDR)["version"] == "4.3"


def test_maker_zigbee_a_late_ack_answers_no_later_command(driver, fake):
    """The device gets none of the frames of two commands; the ACK it sends once the first has given up
    (its answer to one of the first's tries) comes as the second begins, as soon as the connection,
    which the server closed meanwhile, is made again."""
    first = driver.hook("zb.Turn", ZB_ADDR, 1, True)
    assert first["result"] is False and len(fake.take()) == 6
    fake.on_connect = lambda: fake.send_all(nidora_zb_answer(ZB, 9, ACK))
    fake.drop_all()
    second = driver.hook("zb.Turn", ZB_ADDR, 1, False)
    assert second["result"] is False and second["elapsed"] >= 6 * 2000, second
    assert [parse_zigbee(p)["payload"][1] for p in fake.take(6)] == [2] * 6


def test_maker_zigbee_acks_that_arrived_before_a_command_answer_none(driver, fake):
    """Unasked ACKs on the connection as the command starts answer none of its tries: it sends once the
    device has been quiet a moment (the ACKs may also come right behind its first try, which then
    proves nothing) and takes the answer that follows, a NAK. ACKs that come behind its first try
    outnumber its tries: the device is then judged by its state, which no report shows within the
    try's two seconds."""
    numbers = itertools.count(100)
    fake.on_connect = lambda: fake.send_all(b"".join(nidora_zb_answer(ZB, n, ACK) for n in range(20)))
    fake.answer = lambda packet: [nidora_zb_answer(ZB, next(numbers), NAK)]
    result = driver.hook("zb.Turn", ZB_ADDR, 1, True)
    assert result["result"] is False and result["elapsed"] <= 2 * QUIET + 2000, result
    assert {parse_zigbee(p)["payload"][1] for p in fake.take(1)} == {1}


@pytest.mark.parametrize("reports,expected,elapsed", [(True, True, 3 * 2000), (False, False, 6 * 2000)])
def test_maker_zigbee_a_device_that_restarted_its_numbering_is_judged_by_its_state(driver, fake, reports, expected,
                                                                                 elapsed):
    """The device answers a command with its number 42, then restarts (it hears nothing for three tries)
    and numbers from where it started again: its ACK 42 to the fourth try, six seconds after the first,
    may be its own or a late copy of the one heard before, which the number cannot tell. The light's
    status report behind it, off as asked, proves the command at once; without one nothing does."""
    tries = itertools.count()

    def answer(packet):
        n = next(tries)
        if n == 0:
            return [nidora_zb_answer(ZB, 42, ACK)]
        if n == 4:
            return [nidora_zb_answer(ZB, 42, ACK) + (nidora_zb_answer(ZB, 43, 0xF5, b"\x00\x00") if reports else b"")]
        return []
    fake.answer = answer
    calls = [{"op": "zb.Turn", "args": [ZB_ADDR, 1, True]}, {"op": "zb.Turn", "args": [ZB_ADDR, 1, False]}]
    first, second = driver(cmd="sequence", calls=calls)["results"]
    assert first["result"] is True and second["result"] is expected, (first, second)
    assert second["elapsed"] == elapsed, second
    assert [parse_zigbee(p)["payload"][1] for p in fake.take()] == [1, 2, 2, 2, 2] + ([] if reports else [2, 2])


@pytest.mark.parametrize("op,args,status,expected,elapsed", [
    # ACKs that prove nothing (two to each try), then the light's status: it shows the command
    # carried out, or it shows it not, and then nothing proves it by the last try.
    ("zb.Turn", [1, True], b"\xf5\x01\x28", True, 0),
    ("zb.Turn", [1, False], b"\xf5\x01\x28", False, 6 * 2000),
    ("zb.Dim", [1, 40], b"\xf5\x01\x28", True, 0),
    ("zb.Dim", [1, 41], b"\xf5\x01\x28", False, 6 * 2000),
    ("zb.HSVSet", [1, 10, 20], b"\xf7\x01\x0a\x14\x28", True, 0),
    ("zb.HSVSet", [1, 10, 21], b"\xf7\x01\x0a\x14\x28", False, 6 * 2000),
    # Another endpoint's status is not this one's.
    ("zb.Turn", [1, True], b"\xf5\x01\x28", False, 6 * 2000),
    # A step's effect no status tells for certain: as before, nothing proves it.
    ("zb.DimStep", [1, 5], b"\xf5\x01\x28", False, 5 * QUIET),
])
def test_maker_zigbee_a_device_that_sends_unasked_acks_is_judged_by_its_state(driver, fake, op, args, status, expected,
                                                                              elapsed):
    numbers = itertools.count(43)
    other_endpoint = expected is False and op == "zb.Turn" and args[1] is True
    fake.answer = lambda packet: [b"".join(nidora_zb_answer(ZB, next(numbers), ACK) for _ in range(2)) +
                                  nidora_zb_answer(ZB, next(numbers), status[0], status[1:],
                                                   src_ep=2 if other_endpoint else 1)]
    result = driver.hook(op, ZB_ADDR, *args)
    assert result["result"] is expected and result["elapsed"] == elapsed, result


@pytest.mark.parametrize("second,one_client,expected,elapsed", [
    # A copy of the ACK that answered the first command, its number again, to the same client or
    # another: the second command gets no answer of its own.
    ("copy", True, False, 6 * 2000),
    ("copy", False, False, 6 * 2000),
    # Two ACKs of new numbers to each try: one of them is no answer, so neither proves anything;
    # each try waits for a status report that shows the command carried out, which never comes.
    ("two new", True, False, 6 * 2000),
    # What a device that numbers its answers does: a new number each time.
    ("new", True, True, QUIET),
])
def test_maker_zigbee_answers_prove_a_command_only_when_they_can_be_its_own(driver, fake, second, one_client,
                                                                            expected, elapsed):
    numbers = itertools.count(43)

    def answer(packet):
        if parse_zigbee(packet)["payload"][1] == 1 or second == "copy":
            acks = [42]
        else:
            acks = [next(numbers) for _ in range(2 if second == "two new" else 1)]
        return [b"".join(nidora_zb_answer(ZB, n, ACK) for n in acks)]
    fake.answer = answer
    calls = [{"op": "zb.Turn", "args": [ZB_ADDR, 1, True]}, {"op": "zb.Turn", "args": [ZB_ADDR, 1, False]}]
    if one_client:
        first, second = driver(cmd="sequence", calls=calls)["results"]
    else:
        first, second = [driver.hook(c["op"], *c["args"]) for c in calls]
    assert second["result"] is expected and second["elapsed"] == elapsed, second
    assert first["result"] is True and first["elapsed"] == QUIET, first
    sent = [parse_zigbee(p)["payload"][1] for p in fake.take()]
    assert sent == [1] + [2] * (1 if expected else 6), sent


def test_maker_zigbee_commands_to_one_device_take_turns(driver, fake):
    """The device acknowledges a TURN_ON and refuses a TURN_OFF, both with a number of its own: sent
    together, each would take the first answer; one after the other, each gets its own."""
    both = threading.Event()
    seen = []

    def answer(packet):
        p = parse_zigbee(packet)
        if p["addr"] == ZB:
            seen.append(p["payload"][1])
            if len(seen) == 1:
                both.wait(0.2)  # the first answer waits a moment for a second command
            else:
                both.set()
        return [nidora_zb_answer(p["addr"], 200, ACK if p["payload"][1] == 1 else NAK)]
    fake.answer = answer
    other = "0013A20040A1B2C4"
    answers = driver(cmd="parallel", calls=[{"op": "zb.Turn", "args": [ZB_ADDR, 1, True]},
                                            {"op": "zb.Turn", "args": [ZB_ADDR, 1, False]},
                                            {"op": "zb.Turn", "args": [other, 1, True]}])["results"]
    assert [a["result"] for a in answers] == [True, False, True], answers
    requests = [parse_zigbee(p) for p in fake.take()]
    to_device = [r["payload"][1] for r in requests if r["addr"] == ZB]
    assert sorted(to_device) == [1, 2], to_device


def test_maker_zigbee_nak_is_not_retried_and_queries_read_their_answers(driver, fake):
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], NAK)]
    result = driver.hook("zb.Dim", ZB_ADDR, 1, 10)
    assert result["result"] is False and len(fake.take()) == 1
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], 241, b"4.2\0zz")]
    assert driver.hook("zb.GetFirmwareVersion", ZB_ADDR)["version"] == "4.2"
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], 243, bytes([37]))]
    assert driver.hook("zb.GetSignal", ZB_ADDR)["attenuation"] == -37
    fake.answer = lambda packet: []
    unanswered = driver.hook("zb.GetSignal", ZB_ADDR)
    assert unanswered["result"] is False and unanswered["elapsed"] == 300 + 600 + 1000
    assert "longer than 20" in driver.hook("zb.PartitionArm", ZB_ADDR, 1, 1, "1" * 21, False)["error"]


# ---- ZigBee HA and ZDO ------------------------------------------------------------------------------

def zcl_frame(cluster, command_id, **kwargs):
    schema = cluster.server_commands[command_id].schema
    return foundation.ZCLHeader.cluster(0, command_id).serialize()[:1], schema(**kwargs).serialize()


@pytest.mark.parametrize("op,args,cluster,frame", [
    ("ha.TurnOn", [1], 0x0006, zcl_frame(general.OnOff, 0x01)),
    ("ha.Dim", [1, 127, 0xFFFF], 0x0008,
     zcl_frame(general.LevelControl, 0x04, level=127, transition_time=0xFFFF)),
    ("ha.AddGroup", [1, 0x0001], 0x0004, zcl_frame(general.Groups, 0x00, group_id=1, group_name="")),
    ("ha.DoorLockPinCodeSet", [1, 3, 1, "1234"], 0x0101,
     zcl_frame(closures.DoorLock, 0x05, user_id=3, user_status=1, user_type=2, pin_code="1234")),
])
def test_zcl_frames_match_zigpy(driver, fake, op, args, cluster, frame):
    fake.answer = answering_zcl()
    answer = driver.hook(op, ZB_ADDR, *args)
    assert answer["result"] is True, answer
    [request] = [parse_zigbee(p) for p in fake.take()]
    header, body = frame
    command_id = {"ha.TurnOn": 1, "ha.Dim": 4, "ha.AddGroup": 0, "ha.DoorLockPinCodeSet": 5}[op]
    assert (request["profile"], request["cluster"], request["src_ep"]) == (0x0104, cluster, 1)
    payload = request["payload"]
    assert payload[0:1] == header and payload[2] == command_id and payload[3:] == body
    hdr, rest = foundation.ZCLHeader.deserialize(payload)
    assert hdr.tsn == payload[1] and hdr.command_id == command_id


def test_zcl_statuses_and_attribute_reads(driver, fake):
    fake.answer = answering_zcl(status=0x8A)
    assert driver.hook("ha.AddGroup", ZB_ADDR, 1, 5)["result"] is True     # already a member
    fake.answer = answering_zcl(status=0x01)
    assert driver.hook("ha.AddSceneOnOff", ZB_ADDR, 1, 5, True)["result"] is False
    # Read Attributes Response: identifier, status 0, type 0x21, value.
    fake.answer = answering_zcl(command=0x01, status=0x05, extra=bytes([0x00, 0x00, 0x21, 0x34, 0x12]))
    read = driver.hook("ha.ReadAttributeUInt16", ZB_ADDR, 1, 0x0008, 0x0005)
    assert read["result"] == 0 and read["value"] == str(0x1234), read
    fake.answer = answering_zcl(command=0x01, status=0x05, extra=bytes([0x00, 0x00, 0x21, 0x34, 0x12, 0x56]))
    assert driver.hook("ha.ReadAttributeUInt16", ZB_ADDR, 1, 0x0008, 0x0005)["result"] == 255
    fake.answer = answering_zcl(command=0x01, status=0x06, extra=bytes([0x00, 0x00, 0x21, 0x34, 0x12]))
    assert driver.hook("ha.ReadAttributeUInt16", ZB_ADDR, 1, 0x0008, 0x0005)["result"] == 255   # other attribute
    fake.answer = answering_zcl(command=0x04, status=0x00)
    assert driver.hook("ha.SetOnOffTransitionTime", ZB_ADDR, 1, 25)["result"] is True
    write = [parse_zigbee(p) for p in fake.take()][-1]
    hdr, rest = foundation.ZCLHeader.deserialize(write["payload"])
    records, _ = foundation.GENERAL_COMMANDS[0x02].schema.deserialize(rest)
    assert hdr.frame_control.frame_type == foundation.FrameType.GLOBAL_COMMAND
    assert records.attributes[0].attrid == 0x0010 and records.attributes[0].value.value == 25
    fake.answer = answering_zcl(command=0x07, status=0x00)
    assert driver.hook("ha.ConfigureLevelControlReporting", ZB_ADDR, 1)["result"] is True
    configure = [parse_zigbee(p) for p in fake.take()][-1]
    _, rest = foundation.ZCLHeader.deserialize(configure["payload"])
    config, _ = foundation.GENERAL_COMMANDS[0x06].schema.deserialize(rest)
    c = config.config_records[0]
    assert (c.attrid, c.datatype, c.min_interval, c.max_interval, c.reportable_change) == (0, 0x20, 1, 60, 1)


@pytest.mark.parametrize("mask,start,minutes,expected", [
    (0x40, 8 * 60, 60, bytes([0x01, 8, 0, 9, 0])),
    (0x01, 0, 1440, bytes([0x40, 0, 0, 23, 59])),
    (0x7F, 23 * 60, 90, bytes([0x7F, 23, 0, 0, 30])),
])
def test_week_day_schedules(driver, fake, mask, start, minutes, expected):
    fake.answer = answering_zcl()
    answer = driver.hook("ha.DoorLockSetWeekDaySchedule", ZB_ADDR, 1, 7, 2, mask, start, minutes)
    assert answer["result"] is True and answer["code"] == 0
    [request] = [parse_zigbee(p) for p in fake.take()]
    assert request["payload"][3:] == bytes([2, 7, 0]) + expected


def test_zcl_two_tries_one_sequence_and_requests_without_answers(driver, fake):
    answer = driver.hook("ha.TurnOn", ZB_ADDR, 1)
    assert answer["result"] is False and answer["elapsed"] == 20000
    first, second = [parse_zigbee(p)["payload"] for p in fake.take()]
    assert first == second
    recall = driver.hook("ha.SendRecallScene", 9)
    assert recall["result"] is True and recall["elapsed"] == 0
    [r] = [parse_zigbee(p) for p in fake.take(1)]
    assert r["addr"] == bytes(6) + b"\xff\xff" and r["dst_ep"] == 255 and r["payload"][3:] == bytes([1, 0, 9])
    assert "longer than 10" in driver.hook("ha.DoorLockPinCodeSet", ZB_ADDR, 1, 1, 1, "12345678901")["error"]
    assert fake.take() == []


# The frame control's direction bit set: a frame from the device's server side.
FROM_SERVER = foundation.Direction(1)


def reports(attribute, data_type, value, tsns):
    """A device's Report Attributes of one on/off attribute, server to client, under each sequence."""
    body = foundation.GENERAL_COMMANDS[foundation.GeneralCommand.Report_Attributes].schema(
        attribute_reports=[foundation.Attribute(attribute, foundation.TypeValue(
            data_type, foundation.DATA_TYPES[data_type][1](value)))]).serialize()
    frames = []
    for tsn in tsns:
        header = foundation.ZCLHeader.general(tsn, foundation.GeneralCommand.Report_Attributes, direction=FROM_SERVER)
        frames.append(header.serialize() + body)
    return frames


def default_response(tsn, command, status=0):
    header = foundation.ZCLHeader.general(tsn, foundation.GeneralCommand.Default_Response, direction=FROM_SERVER)
    return header.serialize() + foundation.GENERAL_COMMANDS[foundation.GeneralCommand.Default_Response].schema(
        command_id=command, status=status).serialize()


# What the addressed device sends that answers no On command of sequence tsn to endpoint 1 of the
# On/Off cluster: (payload, source endpoint, cluster) of each packet.
NO_ANSWERS = {
    "its reports of on/off under every number": lambda tsn: [(f, 1, 6) for f in reports(0x0000, 0x10, True, range(256))],
    "its reports of an attribute whose first byte reads as a failure":
        lambda tsn: [(f, 1, 6) for f in reports(0x4003, 0x30, 1, range(256))],
    "a Default Response to another command": lambda tsn: [(default_response(tsn, 0x00), 1, 6)],
    "a Default Response of another cluster": lambda tsn: [(default_response(tsn, 0x01), 1, 8)],
    "a Default Response from another endpoint": lambda tsn: [(default_response(tsn, 0x01), 2, 6)],
    "the device's own On command, client to server": lambda tsn: [(bytes([0x01, tsn, 0x01]), 1, 6)],
}


@pytest.mark.parametrize("case", NO_ANSWERS)
@pytest.mark.parametrize("answered", [False, True])
def test_zcl_only_the_commands_own_answer_ends_it(driver, fake, case, answered):
    """Whatever else the device sends meanwhile, only its Default Response to the On command (or no
    answer at all) decides it."""
    def answer(packet):
        p = parse_zigbee(packet)
        tsn = p["payload"][1]
        sent = [zigbee_packet(ZB, src_ep, 1, cluster, 0x0104, payload) for payload, src_ep, cluster in NO_ANSWERS[case](tsn)]
        if answered:
            sent.append(zigbee_packet(ZB, 1, 1, 6, 0x0104, default_response(tsn, 0x01)))
        return [b"".join(sent)]
    fake.answer = answer
    result = driver.hook("ha.TurnOn", ZB_ADDR, 1)
    assert result["result"] is answered and result["elapsed"] == (0 if answered else 20000), result
    assert len(fake.take()) == (1 if answered else 2)


def test_zdo_bind_and_simple_descriptor(driver, fake):
    other = "00124B0001020304"

    def answer(packet):
        p = parse_zigbee(packet)
        tsn = p["payload"][0]
        if p["cluster"] == 0x0021:
            return [zigbee_packet(p["addr"], 0, 0, 0x8021, 0, bytes([tsn, 0]))]
        desc = bytes([tsn, 0]) + struct.pack("<HBBHHB", 0x1234, 12, 1, 0x0104, 0x0100, 1) + \
            bytes([2, 6, 0, 8, 0, 1, 0x19, 0])
        return [zigbee_packet(bytes(8), 0, 0, 0x8004, 0, desc),          # another device
                zigbee_packet(p["addr"], 0, 0, 0x8004, 0, desc)]
    fake.answer = answer
    assert driver.hook("zdo.Bind", ZB_ADDR, 1, 6, other, 1)["result"] is True
    [bind] = [parse_zigbee(p) for p in fake.take()]
    assert bind["profile"] == 0 and bind["cluster"] == 0x0021
    src, src_ep, cluster, mode, dst, dst_ep = struct.unpack("<8sBHB8sB", bind["payload"][1:])
    assert zt.EUI64.deserialize(src)[0] == zt.EUI64.convert("00:13:a2:00:40:a1:b2:c3")
    assert zt.EUI64.deserialize(dst)[0] == zt.EUI64.convert("00:12:4b:00:01:02:03:04")
    assert (src_ep, cluster, mode, dst_ep) == (1, 6, 3, 1)
    desc = driver.hook("zdo.GetSimpleDescriptor", ZB_ADDR, 0x1234, 1)
    assert desc["result"] == 0 and desc["in"] == [6, 8] and desc["out"] == [0x19] and desc["profile"] == 0x0104


# ---- Shelly and generic -----------------------------------------------------------------------------

def test_shelly_switch_matches_mac_and_sequence(driver, fake):
    def answer(packet):
        r = parse_shelly(packet)
        return [shelly_answer(r, mac=OTHER_MAC), shelly_answer(r, seq=r["seq"] + 1), shelly_answer(r)]
    fake.answer = answer
    result = driver.hook("shelly.Switch", MAC_TEXT, 2, True)
    assert result["result"] is True and result["elapsed"] == 0
    [r] = [parse_shelly(p) for p in fake.take()]
    assert (r["mac"], r["ep"], r["type"]) == (MAC, 2, 5) and 1 <= r["seq"] <= 2147483646
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet), mac=OTHER_MAC)]
    silent = driver.hook("shelly.Switch", MAC_TEXT, 2, False)
    assert silent["result"] is False and silent["elapsed"] == 5000


def test_shelly_requests_and_lists(driver, fake):
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet))]
    assert driver.hook("shelly.Dim", MAC_TEXT, 0, 250)["result"] is True
    assert driver.hook("shelly.SetDimRate", MAC_TEXT, 0, 1.5)["result"] is True
    dim, rate = [parse_shelly(p) for p in fake.take()]
    assert dim["type"] == 14 and struct.unpack_from("<i", dim["arm"])[0] == 100
    assert rate["type"] == 15 and struct.unpack_from("<d", rate["arm"])[0] == 1.5
    entries = b"".join(bytes.fromhex(m) + model.ljust(20, b"\0")
                       for m, model in (("A1A2A3A4A5A6", b"SHSW-1"), ("B1B2B3B4B5B6", b"SHDM-2"),
                                        ("C1C2C3C4C5C6", b"SHSW-25")))
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet), response_type=0, arm=entries)]
    listed = driver.hook("shelly.EnumerateDevices", True, 60)
    assert listed["result"] is True and listed["devices"] == [["A1A2A3A4A5A6", "SHSW-1"], ["B1B2B3B4B5B6", "SHDM-2"],
                                                              ["C1C2C3C4C5C6", "SHSW-25"]]
    [r] = [parse_shelly(p) for p in fake.take()]
    assert r["mac"] == bytes(6) and struct.unpack_from("<iB", r["arm"]) == (60, 1)
    fake.answer = lambda packet: []
    nothing = driver.hook("shelly.EnumerateDevices", False, 10)
    assert nothing["result"] is False and nothing["elapsed"] == 2000
    fake.take()
    assert driver.hook("shelly.CustomCommand", MAC_TEXT, "41" * 502)["result"] is False
    assert fake.take() == []
    assert driver.hook("shelly.CustomCommand", MAC_TEXT, "41" * 501)["result"] is False
    assert len(fake.take()) == 1
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet), response_type=1, arm=b"1.9.2\0".ljust(102, b"\0"))]
    assert driver.hook("shelly.GetFirmwareVersion", MAC_TEXT)["version"] == "1.9.2"


def test_generic_answers_by_endpoint_and_sequence(driver, fake):
    def answer(packet):
        r = parse_generic(packet)
        other = dict(r, endpoint=r["endpoint"] + 1)
        return [generic_answer(other), generic_answer(r, response_type=1, message=b"refused")]
    fake.answer = answer
    result = driver.hook("generic.ThermostatSetDesiredTemp", 41, 22.5)
    assert result["result"] is False and result["elapsed"] == 0    # the error ends the wait at once
    [r] = [parse_generic(p) for p in fake.take()]
    assert (r["endpoint"], r["type"], r["thermostat"]) == (41, 0, 2) and struct.unpack("<d", r["value"])[0] == 22.5
    assert 1 <= r["seq"] <= 255
    fake.answer = lambda packet: [generic_answer(parse_generic(packet))]
    assert driver.hook("generic.ThermostatSetMode", 41, 3)["result"] is True


# ---- the client ---------------------------------------------------------------------------------------

def test_packets_in_pieces_together_and_on_other_channels(driver, fake):
    def answer(packet):
        reply = ip_answer(parse_ip(packet))
        noise = channel_packet(7, b"x") + zigbee_packet(ZB, 1, 0, 6, 0x104, b"\x18\x01\x0b")
        return [[noise + reply[:1], reply[1:250], reply[250:]]]
    fake.answer = answer
    result = driver.hook("ip.SwitchOn", MAC_TEXT, 1)
    assert result["result"] is True and result["elapsed"] == 0


def test_a_connection_lost_during_a_wait_is_made_again(driver, fake):
    calls = []

    def answer(packet):
        calls.append(packet)
        return "close" if len(calls) == 1 else [ip_answer(parse_ip(packet))]
    fake.answer = answer
    result = driver.hook("ip.SwitchOn", MAC_TEXT, 1)
    assert result["result"] is True and len(calls) == 2


def test_without_a_server_operations_fail_at_once_and_log_once(tmp_path):
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    d = Driver(port, tmp_path)
    try:
        for op, args in (("ip.SwitchOn", [MAC_TEXT, 1]), ("zb.Turn", [ZB_ADDR, 1, True]),
                         ("ha.TurnOn", [ZB_ADDR, 1]), ("shelly.Switch", [MAC_TEXT, 1, True])):
            answer = d.hook(op, *args)
            assert answer["result"] is False and answer["elapsed"] == 0 and answer["real_us"] < 1_000_000, answer
        switched = d.routine("SwitchEndpoint", [5, True], 7)
        assert switched["result"] is False and switched["stored"] == []
    finally:
        d.close()
    assert read_logs(tmp_path).count("is not reachable") == 1


# ---- the routines -----------------------------------------------------------------------------------

def test_virtual_endpoints_keep_their_values(driver, fake):
    on = driver.routine("SwitchEndpoint", [5, True], 100, values={"evtAutoOff": 300})
    assert on["result"] is True and [s[0] for s in on["stored"]] == ["evtOffTimeout", "evtOn"]
    assert abs(on["stored"][0][1] - 300) <= 2 and on["stored"][1] == ["evtOn", True]
    off = driver.routine("SwitchEndpoint", [5, False], 100, values={"evtAutoOff": 300})
    assert off["stored"] == [["evtOn", False]]
    toggled = driver.routine("ToggleEndpoint", [5], 100, values={"evtOn": 0})
    assert toggled["result"] is True and toggled["stored"] == [["evtOn", True]]
    dimmed = driver.routine("DimEndpoint", [5, 150], 100)
    assert dimmed["stored"] == [["evtOn", True], ["evtDim", 100]]
    for at, delta, expected in ((90, 20, 100), (10, -20, 0), (40, 5, 45)):
        step = driver.routine("StepCurtain", [5, delta], 100, values={"evtPosition": at})
        assert step["stored"] == [["evtPosition", expected]]
    assert driver.routine("MoveCurtainToPosition", [5, 120], 100)["stored"] == [["evtPosition", 100]]
    assert driver.routine("SetEndpointColor", [5, 10, 20], 100)["stored"] == [["evtOn", True]]
    assert fake.take() == []


@pytest.mark.parametrize("name,args,technology,expected", [
    ("SetDimRate", [5, 1.0], 100, "raise"),
    ("SetAutoOff", [5, 10], 3, "raise"),
    ("SwitchEndpoint", [5, True], 99, "raise"),
    ("MoveCurtain", [5, True], 5, "raise"),
    ("StopCurtain", [5], 99, False),
    ("StepCurtain", [5, 1], 21, False),
    ("SetEndpointColor", [5, 1, 2], 7, False),
    ("DimStartEndEndpoint", [5, True], 3, False),
    ("MoveCurtain", [5, True], 3, False),
])
def test_technologies_a_routine_does_not_serve(driver, fake, name, args, technology, expected):
    answer = driver.routine(name, args, technology)
    if expected == "raise":
        assert answer["error"] == "The command is not valid for the specified device technology"
    else:
        assert answer["result"] is expected and answer["stored"] == []
    assert fake.take() == []


def test_routines_store_only_what_the_device_acknowledged(driver, fake):
    fake.answer = acknowledging_ip
    switched = driver.routine("SwitchEndpoint", [5, True], 7)
    assert switched["result"] is True and switched["stored"] == [["evtOn", True]]
    dimmed = driver.routine("DimEndpoint", [5, 60], 7)
    assert dimmed["stored"] == [["evtOn", True]]
    moved = driver.routine("MoveCurtainToPosition", [5, 30], 7, address="x")    # lenient: endpoint 0
    assert moved["result"] is True and moved["stored"] == []
    requests = [parse_ip(p) for p in fake.take()]
    assert [(r["cmd"], r["dst_ep"], r["data"]) for r in requests] == [(1, 1, b""), (3, 1, bytes([60])), (39, 0, bytes([30]))]
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], NAK)]
    refused = driver.routine("DimEndpoint", [5, 40], 4)
    assert refused["result"] is False and refused["stored"] == []
    fake.answer = acknowledging_zb
    stopped = driver.routine("MoveCurtainStop", [5, True], 4)
    assert stopped["result"] is True and stopped["stored"] == [["evtOn", False]]
    coloured = driver.routine("SetEndpointColor", [5, 300, -4], 4)
    assert coloured["stored"] == [["evtOn", True]]
    assert parse_zigbee(fake.take()[-1])["payload"][1:] == bytes([13, 255, 0])


def test_routine_addresses_and_numbers(driver, fake):
    for address in ("0013A20040A1B2C", "0013A20040A1B2CZ", ""):
        answer = driver.routine("SwitchEndpoint", [5, True], 3, device_address=address)
        assert answer["result"] is False and answer["stored"] == []
    assert driver.routine("SwitchEndpoint", [5, True], 7, device_address="0A:1B:2C:3D:4E:01")["result"] is False
    bad = driver.routine("SwitchEndpoint", [5, True], 7, address="one")
    assert bad["class"] == "EConvertError" and bad["error"] == "'one' is not a valid integer value"
    assert fake.take() == []
    assert driver.routine("DimUpDownEndpoint", [12345, 0], 4)["result"] is True     # nothing read or sent


def test_routine_requests_by_technology(driver, fake):
    fake.answer = answering_zcl()
    for value, level in ((50, 127), (100, 254), (-3, 0)):
        assert driver.routine("DimEndpoint", [5, value], 3)["stored"] == [["evtOn", True]]
        payload = parse_zigbee(fake.take()[-1])["payload"]
        assert payload[2:] == bytes([4, level, 0xFF, 0xFF])
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet))]
    assert driver.routine("MoveCurtainToPosition", [5, 9999], 21)["result"] is True
    assert driver.routine("MoveCurtainStop", [5, True], 21, values={"evtOn": 1})["result"] is True
    assert driver.routine("MoveCurtainStop", [5, False], 21, values={"evtOn": 0})["result"] is True
    assert [parse_shelly(p)["type"] for p in fake.take()] == [13, 11, 10]
    fake.answer = acknowledging_ip
    assert driver.routine("SetDimRate", [5, 1.25], 7)["result"] is True
    assert driver.routine("StepCurtain", [5, -150], 7)["result"] is True
    assert [(r["cmd"], r["data"]) for r in map(parse_ip, fake.take())] == [(177, bytes([12])), (38, bytes([100]))]


# ---- thermostats ----------------------------------------------------------------------------------------

def test_virtual_thermostats_keep_their_values(driver, fake):
    unchanged = driver.routine("ThermostatSet", [5, 255, 255, -32768.4, 0], 100)
    assert unchanged["result"] is True and unchanged["stored"] == []
    heat = driver.routine("ThermostatSet", [5, 2, 255, 22.5, 0], 100)
    assert heat["result"] is True and heat["stored"] == [["evtThermostatMode", 2], ["evtThermostatDesiredTempC", 22.5]]
    # Never turned on: a thermostat that cannot cool heats, one that can cools.
    for capabilities, mode in ((0x800, 2), (0x400 | 0x800, 3)):
        on = driver.routine("ThermostatTurnOn", [5], 100, capabilities=capabilities, values={"evtThermostatLastMode": 0})
        assert on["stored"] == [["evtThermostatMode", mode]]
    again = driver.routine("ThermostatTurnOn", [5], 100, capabilities=0x400, values={"evtThermostatLastMode": 5})
    assert again["stored"] == [["evtThermostatMode", 5]]
    assert driver.routine("ThermostatSetMode", [5, 1], 21)["result"] is False      # no thermostat of that kind
    assert fake.take() == []


def test_a_generic_thermostat_that_refuses_its_mode_gets_nothing_more(driver, fake):
    fake.answer = lambda packet: [generic_answer(parse_generic(packet), response_type=1, message=b"no")]
    refused = driver.routine("ThermostatSet", [41, 3, 2, 21.0, 0], 5)
    assert refused["result"] is False and refused["stored"] == []
    [mode] = [parse_generic(p) for p in fake.take(1)]
    assert (mode["endpoint"], mode["thermostat"], struct.unpack("<i", mode["value"][:4])[0]) == (41, 0, 3)
    fake.answer = lambda packet: [generic_answer(parse_generic(packet))]
    assert driver.routine("ThermostatSet", [41, 3, 2, 21.0, 0], 5)["result"] is True
    assert [parse_generic(p)["thermostat"] for p in fake.take()] == [0, 1, 2]


def test_a_maker_ip_thermostat_takes_all_four_in_one_command_and_stores_nothing(driver, fake):
    fake.answer = acknowledging_ip
    answer = driver.routine("ThermostatSet", [5, 3, 255, -32768, 7], 7, address="x")     # lenient: endpoint 0
    assert answer["result"] is True and answer["stored"] == []
    [request] = [parse_ip(p) for p in fake.take()]
    assert (request["cmd"], request["dst_ep"], request["data"]) == (97, 0, bytes([1, 255, 7, 0x00, 0x80, 0, 0, 0, 0]))
    assert driver.routine("ThermostatSetFanMode", [5, 4], 7)["stored"] == []
    assert parse_ip(fake.take()[0])["data"][:5] == bytes([255, 3, 255, 0x00, 0x80])


# ---- scenes ---------------------------------------------------------------------------------------------

def scene(scene_id, *entries, address=None, enabled=True):
    return {"SceneID": scene_id, "NidoraAddress": scene_id % 256 if address is None else address, "Enabled": enabled,
            "Endpoints": [dict(EndpointID=e, On_=on, DimOrPosition=level, Hue=hue, Saturation=sat, HueDelay=delay)
                          for e, on, level, hue, sat, delay in entries]}


SCENES = [scene(11, (5, True, 60, 0, 0, 0)), scene(12, (5, False, 60, 0, 0, 0)),
          scene(13, (5, True, 90, 0, 0, 0), enabled=False), scene(14, (6, True, 30, 0, 0, 0))]


def test_programming_a_maker_zigbee_curtain_writes_position_zero_for_an_entry_that_is_off(driver, fake):
    fake.answer = acknowledging_zb
    answer = driver.routine("ProgramScenes", [5], 4, endpoint_type=10, address="x", scenes=SCENES)
    assert answer["result"] is True and answer["calls"] == [["UnscheduleEndpointSceneProgramming", 5]]
    commands = [parse_zigbee(p) for p in fake.take()]
    assert [(c["dst_ep"], c["payload"][1:]) for c in commands] == [(0, bytes([231])), (0, bytes([234, 11, 60])),
                                                                    (0, bytes([234, 12, 0]))]
    colour = scene(11, (5, True, 70, 200, 100, 3))
    fake.answer = acknowledging_zb
    assert driver.routine("ProgramScenes", [5], 4, endpoint_type=7, scenes=[colour, scene(12, (5, False, 9, 9, 9, 9))])[
        "result"] is True
    assert [parse_zigbee(p)["payload"][1:] for p in fake.take()][1:] == [bytes([235, 11, 200, 100, 70, 3]),
                                                                          bytes([235, 12, 0, 0, 0, 0])]
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], NAK)]
    refused = driver.routine("ProgramScenes", [5], 4, endpoint_type=2, scenes=SCENES)
    assert refused["result"] is False and refused["calls"] == [] and len(fake.take()) == 1


def test_programming_a_maker_ip_curtain_writes_its_positions_and_clears_the_schedules(driver, fake):
    fake.answer = acknowledging_ip
    device = {"DeviceID": 1, "Technology": 7, "Address": MAC_TEXT, "Managed": True}
    answer = driver.routine("ProgramScenes", [5], 7, endpoint_type=10, device_address="ignored", scenes=SCENES,
                            device=device)
    assert answer["result"] is True and answer["calls"] == [["UnscheduleEndpointSceneProgramming", 5]]
    table, schedules = [parse_ip(p) for p in fake.take()]
    assert table["dst"] == MAC and table["cmd"] == 229 and table["len"] == 17 + 146
    assert table["data"][:12] == bytes([3, 2]) + struct.pack("<IBIB", 11, 60, 12, 60)
    assert schedules["cmd"] == 230 and schedules["len"] == 17 + 145 and schedules["data"][0] == 0
    # A light of the same device: an entry that is off holds 0.
    answer = driver.routine("ProgramScenes", [5], 7, endpoint_type=2, scenes=SCENES, device=device)
    assert parse_ip(fake.take()[0])["data"][:12] == bytes([1, 2]) + struct.pack("<IBIB", 11, 60, 12, 0)
    # A device this server does not manage keeps its own scenes.
    unmanaged = driver.routine("ProgramScenes", [5], 7, endpoint_type=2, scenes=SCENES, device=dict(device, Managed=False))
    assert unmanaged["result"] is True and unmanaged["calls"] == [["UnscheduleEndpointSceneProgramming", 5]]
    assert fake.take() == []


def test_a_maker_ip_device_holds_sixteen_scenes_and_the_rest_is_logged(driver, fake):
    fake.answer = acknowledging_ip
    device = {"DeviceID": 1, "Technology": 7, "Address": MAC_TEXT, "Managed": True}
    scenes = [scene(100 + i, (5, True, i, 0, 0, 0)) for i in range(20)]
    assert driver.routine("ProgramScenes", [5], 7, endpoint_type=2, scenes=scenes, device=device)["result"] is True
    table, _ = [parse_ip(p) for p in fake.take()]
    assert table["data"][:2] == bytes([1, 16]) and table["data"][2 + 15 * 5:2 + 16 * 5] == struct.pack("<IB", 115, 15)
    logs = read_logs(driver.data_dir)
    assert logs.count("endpoint 5 takes part in 20 scenes; its device holds 16") == 1


def test_programming_zigbee_ha_switches_only(driver, fake):
    fake.answer = answering_zcl()
    dimmer = driver.routine("ProgramScenes", [5], 3, endpoint_type=2, scenes=SCENES)
    assert dimmer["result"] is True and fake.take() == []
    switch = driver.routine("ProgramScenes", [5], 3, endpoint_type=1, scenes=SCENES)
    assert switch["result"] is True
    frames = [parse_zigbee(p) for p in fake.take()]
    assert [(f["cluster"], f["payload"][2]) for f in frames] == [(4, 0), (5, 3), (5, 0), (5, 0)]
    hdr, rest = foundation.ZCLHeader.deserialize(frames[2]["payload"])
    add, extension = general.Scenes.server_commands[0].schema.deserialize(rest)
    assert (add.group_id, add.scene_id, add.transition_time) == (1, 11, 0) and extension == bytes([6, 0, 1, 1])
    assert frames[3]["payload"][-1] == 0                                      # scene 12 is off
    assert "error" in driver.routine("ProgramScenes", [5], 100, scenes=SCENES)     # virtual: no device table


def test_starting_a_scene_without_the_maker_zigbee_technology(driver, fake):
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet))] if packet[0] == 3 else []
    lamp = {"EndpointID": 20, "Technology": 100, "EndpointType": 2, "Capabilities": 3}
    colour = {"EndpointID": 21, "Technology": 100, "EndpointType": 7, "Capabilities": 0x43}
    roller = {"EndpointID": 22, "Technology": 21, "EndpointType": 10, "DeviceAddress": MAC_TEXT, "Address": "1"}
    relay = {"EndpointID": 23, "Technology": 21, "EndpointType": 1, "DeviceAddress": "A1A2A3A4A5A6", "Address": "0"}
    start = scene(300, (20, False, 70, 0, 0, 0), (21, True, 40, 0, 0, 0), (22, True, 55, 0, 0, 0),
                  (23, True, 0, 0, 0, 0), (99, True, 0, 0, 0, 0), address=44)
    home = {"scenes": [start], "endpoints": [lamp, colour, roller, relay], "enabled": [3, 4]}
    answer = driver.routine("StartScene", [300, 4], 100, endpoint_id=1, **home)
    assert answer["result"] is True, answer
    # The virtual dimmer that is off keeps its dim value; the colour light takes its on state only.
    assert answer["stored"] == [["evtOn", False, 20], ["evtOn", True, 21]]
    assert answer["calls"] == [["ProcessMacroTriggersForScene", 300]]
    sent = fake.take(5)
    zigbee = [parse_zigbee(p) for p in sent if p[0] == 0]
    assert [(z["profile"], z["cluster"], z["dst_ep"], z["payload"][2:]) for z in zigbee] == [
        (0x0104, 5, 255, bytes([5, 1, 0, 44]))]                   # the HA recall only
    activations = [parse_ip(p) for p in sent if p[0] == 2]
    assert len(activations) == 2 and activations[0]["data"] == struct.pack("<IB", 44, 1)
    shelly = sorted((r["mac"].hex().upper(), r["type"]) for r in map(parse_shelly, (p for p in sent if p[0] == 3)))
    assert shelly == [("0A1B2C3D4E01", 12), ("A1A2A3A4A5A6", 5)]

    # The maker's ZigBee network not enabled: neither ZigBee broadcast goes out.
    answer = driver.routine("StartScene", [300, 0], 100, endpoint_id=1, **dict(home, enabled=[3]))
    assert answer["result"] is True
    assert [p for p in fake.take(4) if p[0] == 0] == []


def test_a_scene_start_waits_once_for_all_its_shelly_curtains(driver, fake):
    rollers = [{"EndpointID": 30 + i, "Technology": 21, "EndpointType": 10, "DeviceAddress": f"B0B0B0B0B0B{i}",
                "Address": "0"} for i in range(3)]
    start = scene(7, (30, True, 0, 0, 0, 0), (31, True, 100, 0, 0, 0), (32, True, 250, 0, 0, 0))
    answer = driver.routine("StartScene", [7, 0], 100, endpoint_id=1, scenes=[start], endpoints=rollers, enabled=[])
    assert answer["result"] is True and answer["elapsed"] == 5000        # not 5000 for each curtain
    assert [parse_shelly(p)["type"] for p in fake.take(5) if p[0] == 3] == [10, 9, 9]
    disabled = driver.routine("StartScene", [7, 0], 100, endpoint_id=1, scenes=[dict(start, Enabled=False)],
                              endpoints=rollers, enabled=[])
    assert disabled["result"] is True and [p for p in fake.take(2) if p[0] == 3] == []


# ---- device management --------------------------------------------------------------------------------

def test_device_commands_by_technology(driver, fake):
    fake.answer = lambda packet: acknowledging_zb(packet) + acknowledging_ip(packet)
    zb_device = {"DeviceID": 3, "Technology": 4, "Address": ZB_ADDR}
    ip_device = {"DeviceID": 3, "Technology": 7, "Address": MAC_TEXT}
    assert driver.routine("RestartDevice", [3], 4, device=zb_device)["result"] is True
    assert driver.routine("UnjoinDevice", [3], 4, device=zb_device)["result"] is True
    assert driver.routine("ConfigureDevice", [3, 9, 0x0203, "0A0B"], 4, device=zb_device)["result"] is True
    assert [parse_zigbee(p)["payload"][1:] for p in fake.take()] == [bytes([164]), bytes([175]),
                                                                    bytes([162, 2, 3, 10, 11])]
    assert driver.routine("ConfigureDevice", [3, 2, 0x0107, "0A"], 7, device=ip_device)["result"] is True
    assert driver.routine("NidoraIPUpdateFirmware", [3, "http://fw/x.bin"], 7, device=ip_device)["result"] is True
    sent = [parse_ip(p) for p in fake.take()]
    assert [(r["cmd"], r["dst_ep"], r["data"]) for r in sent] == [(162, 2, bytes([7, 10])), (165, 0, b"http://fw/x.bin")]
    for name, args in (("UnjoinDevice", [3]), ("NidoraIPUpdateFirmware", [3, "u"])):
        wrong = driver.routine(name, args, 21, device=dict(ip_device, Technology=21 if name == "UnjoinDevice" else 4))
        assert wrong["error"] == "The command is not valid for the specified device technology"
    assert driver.routine("RestartDevice", [3], 100, device=dict(ip_device, Technology=100))["error"] == \
        "The command is not valid for the specified device technology"
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet), response_type=2)]
    shelly = driver.routine("ConfigureDevice", [3, 0, 0, "2F73657474696E6773"], 21,
                            device=dict(ip_device, Technology=21))
    assert shelly["result"] is True
    [request] = [parse_shelly(p) for p in fake.take()]
    assert request["type"] == 4 and request["arm"][:9] == b"/settings"
    assert fake.take() == []


def test_custom_commands_to_a_device_or_one_of_its_endpoints(driver, fake):
    fake.answer = lambda packet: [ip_answer(parse_ip(packet), command=0x90)]     # any answer but a NAK
    device = {"DeviceID": 3, "Technology": 7, "Address": MAC_TEXT}
    assert driver.routine("NidoraIPCustomCommand", [3, 0, 9, "01"], 7, device=device)["result"] is True
    assert driver.routine("NidoraIPCustomCommand", [3, 5, 9, "01"], 7, endpoint_id=5, address="4", device=device)[
        "result"] is True
    assert [(r["dst_ep"], r["data"]) for r in map(parse_ip, fake.take())] == [(0, bytes([9, 1])), (4, bytes([9, 1]))]
    fake.answer = lambda packet: [ip_answer(parse_ip(packet), command=NAK)]
    assert driver.routine("NidoraIPCustomCommand", [3, 0, 9, ""], 7, device=device)["result"] is False
    bad = driver.routine("NidoraIPCustomCommand", [3, 5, 9, ""], 7, endpoint_id=5, address="one", device=device)
    assert bad["class"] == "EConvertError"
    assert driver.routine("NidoraIPCustomCommand", [3, 0, 9, ""], 21, device=dict(device, Technology=21))["error"] == \
        "The command is not valid for the specified device technology"
    fake.take()


def test_signal_and_firmware_of_devices(driver, fake):
    def answer(packet):
        p = parse_zigbee(packet)
        if p["payload"][1] == 227:
            return [nidora_zb_answer(ZB, p["payload"][0], 243, bytes([41]))]
        return [nidora_zb_answer(ZB, p["payload"][0], 241, b"5.0.1\0")]
    fake.answer = answer
    zb_device = {"DeviceID": 3, "Technology": 4, "Address": ZB_ADDR}
    signal = driver.routine("GetDeviceSignal", [3], 4, device=zb_device)
    assert (signal["result"], signal["attenuation"], signal["version"], signal["time"]) == (True, -41, "5.0.1", 0)
    assert driver.routine("GetDeviceFirmwareVersion", [3], 4, device=zb_device)["version"] == "5.0.1"
    fake.take()
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], 243, bytes([41]))]
    slow = driver.routine("GetDeviceSignal", [3], 4, device=zb_device)
    assert slow["result"] is False and slow["version"] == "" and slow["time"] == 0
    assert len(fake.take(4)) == 4          # the signal query and three tries of the version query
    # A maker IP device has no ZigBee address: false, whatever its technology; an HA device has one
    # but its technology has no signal query.
    ip = driver.routine("GetDeviceSignal", [3], 7, device={"DeviceID": 3, "Technology": 7, "Address": MAC_TEXT})
    assert ip["result"] is False and "error" not in ip
    ha = driver.routine("GetDeviceSignal", [3], 3, device=dict(zb_device, Technology=3))
    assert ha["error"] == "The command is not valid for the specified device technology"
    assert fake.take() == []


def test_unjoining_every_maker_zigbee_device_runs_out_its_tries_and_is_true(driver, fake):
    answer = driver.routine("UnjoinAllNidoraZBDevices", [], 100, endpoint_id=1)
    assert answer["result"] is True and answer["elapsed"] == 6 * 2000
    leaves = [parse_zigbee(p) for p in fake.take(6)]
    assert all(l["addr"] == bytes(6) + b"\xff\xff" and l["payload"][1] == 175 for l in leaves)


def test_shelly_discovery_without_an_answer_raises(driver, fake):
    answer = driver.routine("EnumShellyDevices", [True, 60], 100, endpoint_id=1)
    assert answer["error"] == "Shelly.EnumerateDevices() failed" and answer["elapsed"] == 2000
    entries = bytes.fromhex("A1A2A3A4A5A6") + b"SHSW-1".ljust(20, b"\0")
    fake.answer = lambda packet: [shelly_answer(parse_shelly(packet), response_type=0, arm=entries)]
    assert driver.routine("EnumShellyDevices", [True, 60], 100, endpoint_id=1)["result"] == [["A1A2A3A4A5A6", "SHSW-1"]]
    fake.take()


# ---- infrared, alarm partitions, door locks, media ----------------------------------------------------

def ir_status(status, endpoint=2, seq=99):
    return nidora_zb_answer(ZB, seq, 49, bytes([status, 3]), src_ep=endpoint)


def test_playing_an_infrared_code_waits_for_its_transceiver_to_finish(driver, fake):
    def finished(packet):
        seq = parse_zigbee(packet)["payload"][0]
        return [nidora_zb_answer(ZB, seq, ACK), ir_status(1), ir_status(0, endpoint=3), ir_status(0)]
    fake.answer = finished
    played = driver.routine("PlayIRCode", [5, 3], 4, address="2")
    assert played["result"] is True and played["elapsed"] == QUIET
    [request] = [parse_zigbee(p) for p in fake.take()]
    assert (request["dst_ep"], request["payload"][1:]) == (2, bytes([48, 1, 3, 0]))
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], ACK), ir_status(1)]
    playing = driver.routine("PlayIRCode", [5, 3], 4, address="2")
    assert playing["result"] is False and playing["elapsed"] >= 5000
    fake.take()
    assert driver.routine("PlayIRCode", [5, 3], 7)["result"] is False              # no transceiver of that kind
    assert driver.routine("PlayIRCode", [5, 3], 4, device_address="bad")["result"] is False
    assert fake.take() == []


def partition_report(sub, partition, value):
    return nidora_zb_answer(ZB, 77, 112, bytes([sub, partition, value]), src_ep=1)


def test_alarm_partitions(driver, fake):
    pin = "8642"
    values = {"evtAlarmPartitionNumber": 2}
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], ACK),
                                  partition_report(1, 1, 2), partition_report(5, 2, 3)]
    refused = driver.routine("ArmAlarmPartition", [5, pin, True], 4, endpoint_type=18, values=values)
    assert refused["result"] is True and refused["code"] == 3
    [arm] = [parse_zigbee(p) for p in fake.take()]
    assert (arm["dst_ep"], arm["payload"][1:4], arm["payload"][4:8]) == (1, bytes([112, 3, 2]), pin.encode())
    fake.answer = lambda packet: [nidora_zb_answer(ZB, parse_zigbee(packet)["payload"][0], ACK),
                                  partition_report(1, 2, 2), partition_report(1, 2, 0)]
    armed = driver.routine("ArmAlarmPartition", [5, pin, False], 4, endpoint_type=18, values=values)
    assert armed["result"] is True and armed["code"] == 0
    disarmed = driver.routine("DisarmAlarmPartition", [5, pin], 4, endpoint_type=18, values=values)
    assert disarmed["result"] is True and disarmed["code"] == 0
    assert [parse_zigbee(p)["payload"][2] for p in fake.take()] == [2, 4]
    wrong_type = driver.routine("ArmAlarmPartition", [5, pin, False], 99, endpoint_type=10)
    assert wrong_type["error"] == "Invalid endpoint type"
    assert driver.routine("ArmAlarmPartition", [5, pin, False], 7, endpoint_type=18)["error"] == \
        "The command is not valid for the specified device technology"
    too_long = driver.routine("ArmAlarmPartition", [5, "9" * 21, False], 4, endpoint_type=18, values=values)
    assert "9" * 21 not in json.dumps(too_long)
    assert fake.take() == []


def answering_zcl_with(status, default_response):
    """Answers a ZCL command as a device does: a Default Response naming the command, or the
    cluster's own response (a door lock's Lock/Unlock Door Response), with that status."""
    def answer(packet):
        p = parse_zigbee(packet)
        tsn, command = p["payload"][1], p["payload"][2]
        if default_response:
            reply = bytes([0x18, tsn, 0x0B, command, status])
        else:
            reply = bytes([0x19, tsn, command, status])
        return [zigbee_packet(p["addr"], p["dst_ep"], 1, p["cluster"], p["profile"], reply)]
    return answer


@pytest.mark.parametrize("name,args,endpoint_type,default_response,stored", [
    ("SwitchEndpoint", [5, True], 1, True, [["evtOn", True]]),
    ("SwitchEndpoint", [5, False], 1, True, [["evtOn", False]]),
    ("ToggleEndpoint", [5], 1, True, []),
    ("DimEndpoint", [5, 40], 2, True, [["evtOn", True]]),
    ("DoorClose", [5], 19, False, [["evtDoorLockState", 1]]),
    ("DoorOpen", [5], 19, False, [["evtDoorLockState", 2]]),
])
def test_zigbee_ha_failures_are_false_and_store_nothing(driver, fake, name, args, endpoint_type, default_response,
                                                        stored):
    for status, result in ((0x01, False), (0x00, True)):  # FAILURE (a jammed lock), SUCCESS
        fake.answer = answering_zcl_with(status, default_response)
        answer = driver.routine(name, args, 3, endpoint_type=endpoint_type)
        assert answer["result"] is result, (status, answer)
        assert answer["stored"] == (stored if result else []), (status, answer)
        assert len(fake.take()) == 1  # an answer, whatever it says, is not retried


def test_door_locks(driver, fake):
    assert driver.routine("DoorOpen", [5], 100)["stored"] == [["evtDoorLockState", 2]]
    fake.answer = answering_zcl()
    closed = driver.routine("DoorClose", [5], 3)
    assert closed["result"] is True and closed["stored"] == [["evtDoorLockState", 1]]
    assert [(f["cluster"], f["payload"][2]) for f in map(parse_zigbee, fake.take())] == [(0x0101, 0)]
    fake.answer = answering_zcl(status=1)
    reload = driver.routine("DoorReloadUsersAndSlots", [5], 3)
    assert reload["result"] is False and reload["calls"] == [["QueueAccessControlUpdates", 5]]
    assert [f["payload"][2] for f in map(parse_zigbee, fake.take())] == [8, 8]          # cleared twice
    fake.answer = answering_zcl(status=0)
    assert driver.routine("DoorReloadUsersAndSlots", [5], 3)["result"] is True
    assert len(fake.take()) == 1
    invalid = driver.routine("DoorReloadUsersAndSlots", [5], 3, device_address="nothing")
    assert invalid["result"] is False and invalid["calls"] == []
    assert driver.routine("DoorOpen", [5], 7)["error"] == "The command is not valid for the specified device technology"
    assert driver.routine("DoorReloadUsersAndSlots", [5], 100)["result"] is True
    assert fake.take() == []


def test_media_players_are_not_supported(driver, fake):
    answer = driver(cmd="media")
    assert answer == {"results": [False] * 14, "browsed": 0}, answer
