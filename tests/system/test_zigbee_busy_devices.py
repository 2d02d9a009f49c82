# rig: zbrig
"""Busy and silent ZigBee devices beside working ones, in the rig of test_zigbee_devices.py: silent
devices under floods of commands, hundreds of them at once, unplugged lamps in a quiet home, a burst
to a dimmer that answers late, a slider beside silent switches, a chattering dimmer and a coordinator
that hangs. Another device, a Shelly switch, a virtual endpoint and the mobile API are answered
meanwhile, and neither server keeps a core busy."""
import concurrent.futures
import contextlib
import os
import socket
import subprocess
import sys
import threading
import time

import pytest
import requests

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import read_logs, wait_for  # noqa: E402
from test_zigbee import EventLog, Simulator, start_servers  # noqa: E402
from test_zigbee_devices import (CONTROL, DIMMER, MOBILE, SERVICE, SWITCH, Rig, acks_logged, call,  # noqa: E402,F401
                                 heard, in_threads, ok, rig, store_device, value)


class Home(Rig):
    """The rig with a Shelly switch too, beyond a veth pair: a home with devices of both kinds."""

    def shelly_on(self):
        return self.shelly_sim(cmd="state")["devices"][self.shelly_mac]["status"]["relays"][0]["ison"]


@pytest.fixture
def home(start, tmp_path):
    with open_home(start, tmp_path) as r:
        yield r


@contextlib.contextmanager
def open_home(start, tmp_path):
    """A home: both servers, the coordinator simulator with the maker dimmer and switch, a Shelly
    switch and a virtual endpoint (the fixture `home`, and the benchmark's)."""
    from test_nidoraip import RIG, Simulator as DeviceSimulator
    events = EventLog()
    sim = Simulator("--link", "/dev/ttyUSB0")
    for kind, address in (("maker_dimmer", DIMMER), ("maker_switch", SWITCH)):
        sim(cmd="device", kind=kind, src64=address)
    shelly = DeviceSimulator(1, "shellysim.py")
    try:
        subprocess.run([RIG, "up", str(shelly.proc.pid)], check=True)
        shelly(cmd="start")
        [(mac, state)] = shelly(cmd="state")["devices"].items()
        assert state["model"] == "SHSW-1"
        r = Home()

        def store_shelly(_server_dir):
            device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "relay", "DeviceModel": "SHSW-1",
                      "Description": "relay", "Technology": 21, "Managed": True, "Address": mac, "IsOnline": False,
                      "Parameters": []}
            device_id = ok("StoreDevice", Device=device)
            endpoint = {"EndpointID": 0, "ScriptObjectID": "relay1", "DeviceID": device_id, "DeviceAddress": "",
                        "DeviceModel": "", "Description": "relay", "Address": "1", "EndpointType": 1,
                        "Functional": True, "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png",
                        "OnUpImageFormat": "png", "Parameters": []}
            r.shelly = ok("StoreEndpoint", Endpoint=endpoint)
        db, ctl = start_servers(start, tmp_path, before_control=store_shelly)
        wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(ctl.data_dir), 30,
                 what="the coordinator's set-up")

        def learnt():
            shelly(cmd="announce")
            cache = tmp_path / "Data" / "ShellyCache.ini"
            return cache.exists() and f"[{mac}]" in cache.read_text()
        wait_for(learnt, timeout=60, interval=0.5, what="the Shelly switch in ShellyCache.ini")
        r.sim, r.db, r.ctl, r.server_dir = sim, db, ctl, tmp_path / "Server"
        r.shelly_sim, r.shelly_mac = shelly, mac
        r.dimmer = store_device("dimmer", 4, DIMMER, 2, 0x3)
        r.switch = store_device("switch", 4, SWITCH, 1, 0x1)
        r.virtual = store_device("virtual", 100, "", 1, 0x1)
        yield r
        assert ctl.stop()[0] == 0
    finally:
        shelly.close()
        subprocess.run([RIG, "down"], check=False)
        sim.close()
        events.close()


def test_a_silent_device_holds_up_no_other_device_and_no_app(rig):
    """Sixty toggles at once to a maker switch that has stopped answering (toggles, which take no
    other's place): one goes to it, and when its first try goes unanswered four keep their place in
    line and the rest are refused. Another maker device, a virtual endpoint and a mobile app's long
    poll are answered meanwhile, before any command that went to the switch or waited for it has
    ended."""
    sim = rig.sim
    virtual = store_device("virtual", 100, "", 1, 0x1)
    nothing_seen = {"Endpoints": 0, "EndpointValues": 0, "Macros": 0, "Scenes": 0}
    serials = requests.post(MOBILE + "GetDataPacket2", json={"Serials": nothing_seen, "Timeout": 0},
                            timeout=60).json()["NewSerials"]
    sim(cmd="mute", src64=SWITCH, on=True)
    ended = {}

    def timed(name, url, operation, body):
        r = requests.post(url + operation, json=body, timeout=120)
        ended[name] = (time.monotonic(), r.status_code, r.json())

    def start(name, url, operation, **body):
        t = threading.Thread(target=timed, args=(name, url, operation, body))
        t.start()
        return t

    flood = [start(i, CONTROL, "ToggleEndpoint", EndpointID=rig.switch) for i in range(60)]
    wait_for(lambda: heard(sim, SWITCH), what="the first command at the switch")
    others = [start("dimmer", CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=True),
              start("virtual", CONTROL, "SwitchEndpoint", EndpointID=virtual, TurnOn=True),
              start("poll", MOBILE, "GetDataPacket2", Serials=serials, Timeout=1000)]
    for t in others + flood:
        t.join(120)
    busy = [ended[i] for i in range(60) if ended[i][1] == 500]
    sent = [ended[i] for i in range(60) if ended[i][1] == 200]
    first_ended = min(at for at, _, _ in sent)
    assert [name for name in ("dimmer", "virtual", "poll") if ended[name][0] > first_ended] == []
    assert (ended["dimmer"][1:], ended["virtual"][1:]) == ((200, {"Result": True}), (200, {"Result": True}))
    assert ended["poll"][1] == 200
    assert {b["Exception"]["Message"] for _, _, b in busy} == {f"busy: 4 commands are waiting for device {SWITCH}"}
    assert len(busy) == 55 and [b for _, _, b in sent] == [{"Result": False}] * 5, sent
    assert max(at for at, _, _ in busy) < first_ended
    assert value(rig.dimmer, "Boolean", "evtOn") is True and value(rig.switch, "Boolean", "evtOn") is False


NOTHING_SEEN = {"Endpoints": 0, "EndpointValues": 0, "Macros": 0, "Scenes": 0}


class PortClient(threading.Thread):
    """Another local client of port 9000 beside the database server: the ZigBee addresses of the
    packets it is sent."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", 9000), timeout=10)
        self.sock.settimeout(None)
        self.addresses = []
        self.start()

    def run(self):
        data = b""
        while chunk := self.sock.recv(65536):
            data += chunk
            while len(data) >= 600:
                packet, data = data[:600], data[600:]
                if packet[0] == 0:
                    self.addresses.append(packet[1:9].hex().upper())

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.join(10)


def server_pid(program):
    """The server's process: the child of the wrapper that started it, if one did."""
    pid = program.proc.pid
    for _ in range(3):
        if open(f"/proc/{pid}/comm").read().strip().startswith("NC"):
            return pid
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
        if not children:
            break
        pid = int(children[0])
    return pid


def cpu_seconds(pid):
    """The processor time the process has used so far."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed_calls(calls):
    """Each call in turn: how long it took (s) and when it ended."""
    figures = {}
    for name, url, operation, body in calls:
        t0 = time.monotonic()
        r = requests.post(url + operation, json=body, timeout=120)
        assert r.status_code == 200, (name, r.text)
        figures[name] = (time.monotonic() - t0, time.monotonic())
    return figures


def silent_maker_switches(r, count, first=0x100):
    """Maker switches that hear their commands and answer none, as unplugged lamps do not."""
    addresses = [f"0013A2004000{i:04X}" for i in range(first, first + count)]
    for address in addresses:
        r.sim(cmd="device", kind="maker_switch", src64=address)
        r.sim(cmd="mute", src64=address, on=True)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        endpoints = list(pool.map(lambda i: store_device(f"silent{first + i:X}", 4, addresses[i], 1, 0x1),
                                  range(count)))
    return addresses, endpoints


DEAD_LIGHT = "0013A200400000DE"  # an HA light's address no device answers


def to_dead_light(sim):
    return [f for f in sim.state()["frames"] if f["dst64"] == DEAD_LIGHT]


@pytest.mark.parametrize("silent", ["one HA light, 60 commands", "20 maker switches, 5 commands each",
                                    "300 maker switches, 1 command each"])
def test_silent_devices_hold_up_no_other_device_and_no_app(home, silent):
    """Part of the mesh goes down: one HA light that no device answers is sent sixty commands at once,
    or twenty maker switches stop answering and are sent five each, or a large lighting circuit of
    three hundred maker switches is switched at once (more than the device control server has
    connections). Another maker device, a Shelly switch, a virtual endpoint and the mobile API take no
    more than half a second longer than they took before in the same run (the median of three rounds
    each), and are answered before any command that went to a silent device has ended; meanwhile
    neither server keeps a core busy.
    The silent devices' commands end false, or give their place to a newer one: none is refused, and
    none is told that the device control server cannot be reached."""
    r = home
    on = [False]

    def others():
        """The others one after the other; the long poll (1 s) has seen nothing and answers at once."""
        on[0] = not on[0]
        figures = timed_calls([("dimmer", CONTROL, "SwitchEndpoint", {"EndpointID": r.dimmer, "TurnOn": on[0]}),
                               ("shelly", CONTROL, "SwitchEndpoint", {"EndpointID": r.shelly, "TurnOn": on[0]}),
                               ("virtual", CONTROL, "SwitchEndpoint", {"EndpointID": r.virtual, "TurnOn": on[0]}),
                               ("poll", MOBILE, "GetDataPacket2", {"Serials": NOTHING_SEEN, "Timeout": 1000}),
                               ("devices", SERVICE, "GetDevices", {})])
        assert r.shelly_on() is on[0]
        return figures

    def rounds():
        """Three rounds of the others: each one's median time, and when the last round ended."""
        times = [others() for _ in range(3)]
        return {name: (sorted(t[name][0] for t in times)[1], times[-1][name][1]) for name in times[0]}

    idle = rounds()
    if silent.startswith("one HA light"):
        light = store_device("deadlight", 3, DEAD_LIGHT, 2, 0x3)
        threads, ended = in_threads([(k, CONTROL, "SwitchEndpoint", {"EndpointID": light, "TurnOn": k % 2 == 0})
                                     for k in range(60)])
        wait_for(lambda: to_dead_light(r.sim), what="the first command at the light")
    else:
        count, each = (20, 5) if silent.startswith("20 ") else (300, 1)
        silent_addresses, endpoints = silent_maker_switches(r, count)
        threads, ended = in_threads([((i, k), CONTROL, "SwitchEndpoint", {"EndpointID": e, "TurnOn": k % 2 == 0})
                                     for k in range(each) for i, e in enumerate(endpoints)])
        # A command that could not be sent ends at once: then its switch hears nothing.
        wait_for(lambda: all((i, 0) in ended or heard(r.sim, a) for i, a in enumerate(silent_addresses)), 60,
                 what="a command at each silent switch")
    watcher = PortClient()
    loaded = rounds()
    watcher.close()
    # Two seconds with nothing but the commands waiting: a server that reconnects in a loop keeps a
    # core busy.
    servers = {"NCDBServer": server_pid(r.db), "NCServer": server_pid(r.ctl)}
    before, t0 = {n: cpu_seconds(pid) for n, pid in servers.items()}, time.monotonic()
    time.sleep(2)
    cores = {n: round((cpu_seconds(pid) - before[n]) / (time.monotonic() - t0), 2) for n, pid in servers.items()}
    assert watcher.addresses.count(DIMMER) >= 3, "each client of port 9000 is sent every notification"
    for t in threads:
        t.join(120)
    print("idle", {n: round(f[0], 3) for n, f in idle.items()}, "loaded", {n: round(f[0], 3) for n, f in loaded.items()},
          "cores busy while the commands wait", cores)
    if not silent.startswith("one HA light"):
        assert [a for a in silent_addresses if not heard(r.sim, a)] == [], "a command that was never sent"
    slower = {name: round(loaded[name][0] - idle[name][0], 2) for name in idle}
    assert all(d <= 0.5 for d in slower.values()), (slower, idle, loaded)
    assert all(share < 0.5 for share in cores.values()), cores
    unanswered = [at for at, status, answer in ended.values() if answer == {"Result": False}]
    assert unanswered and max(at for _, at in loaded.values()) < min(unanswered)
    refusals = {answer["Exception"]["Message"] for _, status, answer in ended.values() if status != 200}
    assert refusals <= {"superseded by a newer command"}, refusals
    assert not [a for _, _, a in ended.values() if a == {"Result": True}]
    assert value(r.dimmer, "Boolean", "evtOn") is on[0] and value(r.virtual, "Boolean", "evtOn") is on[0]
    assert value(r.shelly, "Boolean", "evtOn") is on[0]


def test_unplugged_lamps_leave_the_coordinator_answering(rig):
    """A scene switches five unplugged lamps at once; nothing else is heard for six seconds (a quiet
    home); one of them is tapped again, and a second later a working lamp is tapped once a second. It
    answers every tap: the coordinator answered all along, whatever the lamps did not."""
    sim = rig.sim
    addresses, endpoints = silent_maker_switches(rig, 5, first=0x300)
    threads, ended = in_threads([(i, CONTROL, "SwitchEndpoint", {"EndpointID": e, "TurnOn": True})
                                 for i, e in enumerate(endpoints)])
    wait_for(lambda: all(heard(sim, a) for a in addresses), what="a command at each unplugged lamp")
    time.sleep(6)
    again, _ = in_threads([("again", CONTROL, "SwitchEndpoint", {"EndpointID": endpoints[0], "TurnOn": False})])
    time.sleep(1)
    taps = []
    for k in range(20):
        t0 = time.monotonic()
        r = requests.post(CONTROL + "SwitchEndpoint", json={"EndpointID": rig.switch, "TurnOn": k % 2 == 0}, timeout=60)
        taps.append((r.status_code, r.json()))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - t0)))
    assert taps == [(200, {"Result": True})] * 20, taps
    for t in threads + again:
        t.join(120)
    assert [ended[i][2] for i in range(5)] == [{"Result": False}] * 5


def test_a_burst_of_toggles_to_a_dimmer_that_answers_is_refused_nothing(rig):
    """An app sends twenty toggles to the maker dimmer at once; the dimmer is far across the mesh and
    answers each a third of a second after it came, so all twenty wait before it has answered any.
    None is refused (the dimmer has not been found silent), each is carried out in its turn, and the
    dimmer ends where it began."""
    sim = rig.sim
    sim(cmd="latency", src64=DIMMER, ms=300)
    before = sim(cmd="maker_state", src64=DIMMER)["on"]
    threads, ended = in_threads([(i, CONTROL, "ToggleEndpoint", {"EndpointID": rig.dimmer}) for i in range(20)])
    for t in threads:
        t.join(120)
    assert [ended[i][1:] for i in range(20)] == [(200, {"Result": True})] * 20, ended
    assert [h["command"] for h in heard(sim, DIMMER)] == [7] * 20
    assert sim(cmd="maker_state", src64=DIMMER)["on"] is before


@pytest.mark.parametrize("beside", ["nothing", "ten silent switches"])
def test_a_sliders_run_of_dims_is_refused_nothing_and_ends_at_its_last_level(rig, beside):
    """An app's slider sends twenty levels to the maker dimmer, which answers, twenty a second, without
    waiting for their answers; beside it, ten maker switches may not answer, each sent two commands (a
    macro's "all on" run twice). None is refused: the levels still waiting for the dimmer when a newer
    one comes give their place to it, and the dimmer and its stored level end at the last one sent,
    one that no earlier level had."""
    sim = rig.sim
    threads, ended = [], {}
    if beside != "nothing":
        addresses, endpoints = silent_maker_switches(rig, 10)
        threads, ended = in_threads([((i, k), CONTROL, "SwitchEndpoint", {"EndpointID": e, "TurnOn": True})
                                     for k in range(2) for i, e in enumerate(endpoints)])
        wait_for(lambda: all(heard(sim, a) for a in addresses), what="a command at each silent switch")
    levels = [5 + (i * 37) % 90 for i in range(19)] + [93]
    assert levels.count(93) == 1, "the last level is one no earlier dim set"
    started = time.monotonic()
    slider, dims = in_threads([(i, CONTROL, "DimEndpoint", {"EndpointID": rig.dimmer, "DimValue": level})
                               for i, level in enumerate(levels)], every=0.05)
    for t in slider:
        t.join(120)
    answers = [(status, answer.get("Result", answer.get("Exception", {}).get("Message")))
               for _, status, answer in (dims[i] for i in range(len(levels)))]
    assert answers[-1] == (200, True), answers
    assert [a for a in answers if a not in ((200, True), (500, "superseded by a newer command"))] == [], answers
    assert sim(cmd="maker_state", src64=DIMMER)["level"] == 93
    assert value(rig.dimmer, "Integer", "evtDim") == 93
    sent = [int(h["data"], 16) for h in heard(sim, DIMMER) if h["command"] == 3]
    assert sent[-1] == 93 and len(sent) < len(levels), sent
    print(f"{len(sent)} of {len(levels)} dims sent, the last answered {dims[len(levels) - 1][0] - started:.2f} s "
          "after the first was sent")
    for t in threads:
        t.join(120)
    assert {answer.get("Result", answer.get("Exception", {}).get("Message")) for _, _, answer in ended.values()} <= \
        {False, "superseded by a newer command"}


def test_a_device_that_chatters_acks_is_judged_by_its_state(rig):
    """The maker dimmer sends an ACK nobody asked for every 50 to 300 ms. On, off, on, off answer true,
    as the dimmer carried each out (its status reports show it); muted, still chattering, it carries
    out nothing, and a command to it answers false."""
    sim = rig.sim
    sim(cmd="chatter", src64=DIMMER, on=True, min_ms=50, max_ms=300, seed=93)
    try:
        wait_for(lambda: len(acks_logged(rig, DIMMER)) >= 5, what="the chatter under way")
        answers, times = [], []
        for on in (True, False, True, False):
            t0 = time.monotonic()
            answers.append(call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=on))
            times.append(round(time.monotonic() - t0, 2))
        assert answers == [True] * 4
        assert [h["command"] for h in heard(sim, DIMMER) if h["command"] != 251][:4] == [1, 2, 1, 2]
        print("chattering: on/off took", times)
        assert value(rig.dimmer, "Boolean", "evtOn") is False
        sim(cmd="clear")
        sim(cmd="mute", src64=DIMMER, on=True)
        assert call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=True) is False
        assert {h["command"] for h in heard(sim, DIMMER)} == {1}
        assert sim(cmd="maker_state", src64=DIMMER)["on"] == 0
        assert value(rig.dimmer, "Boolean", "evtOn") is False
    finally:
        sim(cmd="chatter", src64=DIMMER, on=False)


def test_a_coordinator_that_stopped_answering_refuses_commands_at_once_until_it_answers_again(rig):
    """The coordinator module itself stops answering (it reads what it is sent and answers nothing,
    neither transmit statuses nor local commands). The device control server finds out from its own
    frames: a command then fails with "the ZigBee coordinator does not answer", the next ones at once,
    while a virtual endpoint is served as ever; once the module answers again, so do the commands."""
    sim = rig.sim
    sim(cmd="hang", on=True)
    try:
        r = requests.post(CONTROL + "SwitchEndpoint", json={"EndpointID": rig.dimmer, "TurnOn": True}, timeout=60)
        assert r.status_code == 500, r.text
        assert r.json()["Exception"]["Message"].startswith("the ZigBee coordinator does not answer: "), r.text
        for on in (False, True):
            t0 = time.monotonic()
            r = requests.post(CONTROL + "SwitchEndpoint", json={"EndpointID": rig.switch, "TurnOn": on}, timeout=60)
            assert r.status_code == 500 and time.monotonic() - t0 < 1.0, r.text
            assert r.json()["Exception"]["Message"].startswith("the ZigBee coordinator does not answer: "), r.text
        virtual = store_device("virtual", 100, "", 1, 0x1)
        assert call(CONTROL, "SwitchEndpoint", EndpointID=virtual, TurnOn=True) is True
    finally:
        sim(cmd="hang", on=False)
    wait_for(lambda: call(CONTROL, "SwitchEndpoint", EndpointID=rig.dimmer, TurnOn=True), 30,
             what="the coordinator answering again")
    assert value(rig.dimmer, "Boolean", "evtOn") is True
