#!/usr/bin/python3
"""Hundreds of silent devices beside the working ones, through the whole program, each figure against
idle in the same run. The home of tests/system/test_zigbee_busy_devices.py (both servers, the coordinator
simulator with a maker dimmer and switch, a Shelly switch beyond a veth pair, a virtual endpoint)
and N maker switches that hear their commands and answer none:

  storm    each silent switch is sent C SwitchEndpoint commands (on, off, ... from one thread, every
           command on a connection of its own, at most 2,000 at once): the others (the maker switch,
           the Shelly switch, the virtual endpoint, a mobile long poll that answers at once,
           GetDevices), one after another in three rounds, against the same before; the processor
           share of NCDBServer and NCServer from the first second until the commands end; NCServer's
           peak memory, and its memory 30 s after; how the silent devices' commands ended.
  toggles  T toggles at once to the maker dimmer, which answers each: how they ended, and when.
  chatter  K maker switches send F ACKs a second each, nobody asked for, while M other silent maker
           switches are sent a command each (so M commands wait, each for frames of its own device):
           the others against the same before, both servers' processor share meanwhile, and the
           frames a second the coordinator sent.

Run as root, with the RelWithDebInfo build:
    NC_PROGRAM_DIR=$PWD/build/plain/Server tests/system/nsrun tests/system/zbrig \\
        /usr/bin/python3 bench/silent_devices_load.py [silent devices] [commands each] [toggles] \\
        [chattering devices] [their frames a second each] [commands beside them]
A count of 0 leaves its part out.
With NC_BENCH_CORES=0-3 the two servers run on those cores, this script and the simulators on the
others.
"""
import collections
import json
import os
import resource
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program  # noqa: E402
from test_zigbee_busy_devices import (CONTROL, DIMMER, MOBILE, NOTHING_SEEN, SERVICE, cpu_seconds,  # noqa: E402
                                      open_home, server_pid, silent_maker_switches, timed_calls)

MOST_AT_ONCE = 2000


class Calls(threading.Thread):
    """POSTs to port 8001 from one thread, each on a connection of its own, at most MOST_AT_ONCE open:
    answers[key] = (seconds from its start, status, answer)."""

    def __init__(self, calls):
        super().__init__(daemon=True)
        self.calls = collections.deque(calls)
        self.answers = {}
        self.selector = selectors.DefaultSelector()

    def open(self, key, url, body):
        path = url.split("8001", 1)[1]
        data = json.dumps(body).encode()
        request = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nContent-Type: application/json\r\n"
                   f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n").encode() + data
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", 8001))
        self.selector.register(s, selectors.EVENT_WRITE, [key, request, b"", time.monotonic()])

    def run(self):
        while self.calls or self.selector.get_map():
            while self.calls and len(self.selector.get_map()) < MOST_AT_ONCE:
                self.open(*self.calls.popleft())
            for key, events in self.selector.select(1):
                s, state = key.fileobj, key.data
                if events & selectors.EVENT_WRITE:
                    sent = s.send(state[1])
                    state[1] = state[1][sent:]
                    if not state[1]:
                        self.selector.modify(s, selectors.EVENT_READ, state)
                    continue
                chunk = s.recv(65536)
                if chunk:
                    state[2] += chunk
                    continue
                self.selector.unregister(s)
                s.close()
                head, _, body = state[2].partition(b"\r\n\r\n")
                status = int(head.split()[1]) if head else 0
                try:
                    answer = json.loads(body)
                except ValueError:
                    answer = body.decode(errors="replace")
                self.answers[state[0]] = (time.monotonic() - state[3], status, answer)


def outcome(answer):
    status, body = answer[1], answer[2]
    if status == 200 and isinstance(body, dict) and "Result" in body:
        return f"answered {body['Result']}"
    if isinstance(body, dict) and "Exception" in body:
        message = body["Exception"]["Message"]
        return "Cannot connect ..." if message.startswith("Cannot connect") else message
    return f"status {status}"


def memory(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def others(r, on):
    figures = timed_calls([("maker switch", CONTROL, "SwitchEndpoint", {"EndpointID": r.switch, "TurnOn": on}),
                           ("shelly", CONTROL, "SwitchEndpoint", {"EndpointID": r.shelly, "TurnOn": on}),
                           ("virtual", CONTROL, "SwitchEndpoint", {"EndpointID": r.virtual, "TurnOn": on}),
                           ("mobile poll", MOBILE, "GetDataPacket2", {"Serials": NOTHING_SEEN, "Timeout": 1000}),
                           ("GetDevices", SERVICE, "GetDevices", {})])
    return {name: f[0] for name, f in figures.items()}


def rounds(r):
    times = [others(r, k % 2 == 0) for k in range(3)]
    return {name: sorted(t[name] for t in times)[1] for name in times[0]}


def main():
    devices = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    each = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    toggles = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    chattering = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    rate = int(sys.argv[5]) if len(sys.argv) > 5 else 150
    beside = int(sys.argv[6]) if len(sys.argv) > 6 else 80
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"load average at the start: {os.getloadavg()}")
    started = []

    def start(name, *args, data_dir=None, env=None, cwd=None, output=None, wrapper=()):
        p = Program(name, data_dir or (tmp / "Data"), args, env, output, cwd=cwd, wrapper=wrapper)
        started.append(p)
        return p

    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        try:
            with open_home(start, tmp) as r:
                run(r, devices, each, toggles, chattering, rate, beside)
        finally:
            for p in started:
                p.kill()
    print(f"load average at the end: {os.getloadavg()}")


def pin(r, servers):
    """The servers on NC_BENCH_CORES, every thread; this script and the simulators on the others."""
    cores = os.environ.get("NC_BENCH_CORES")
    if not cores:
        return
    for pid in servers.values():
        subprocess.run(["taskset", "-a", "-p", "-c", cores, str(pid)], check=True, stdout=subprocess.DEVNULL)
    others = sorted(set(range(os.cpu_count())) - os.sched_getaffinity(servers["NCServer"]))
    for pid in (os.getpid(), r.sim.proc.pid, r.shelly_sim.proc.pid):
        subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, others)), str(pid)], check=True,
                       stdout=subprocess.DEVNULL)


def run(r, devices, each, toggles, chattering, rate, beside):
    servers = {"NCDBServer": server_pid(r.db), "NCServer": server_pid(r.ctl)}
    pin(r, servers)
    if devices:
        storm(r, servers, devices, each)
    if chattering:
        chatter(r, servers, chattering, rate, beside)
    if toggles:
        burst_of_toggles(r, toggles)


def print_against_idle(idle, loaded):
    for name in idle:
        print(f"  {name:12} idle {idle[name] * 1000:7.1f} ms, loaded {loaded[name] * 1000:7.1f} ms, "
              f"{loaded[name] - idle[name]:+.3f} s (target at most +0.5), ratio {loaded[name] / idle[name]:.2f}")


def storm(r, servers, devices, each):
    _, endpoints = silent_maker_switches(r, devices)
    idle = rounds(r)
    rss_idle = memory(servers["NCServer"], "VmRSS")

    calls = Calls([((i, k), CONTROL + "SwitchEndpoint", {"EndpointID": e, "TurnOn": k % 2 == 0})
                   for k in range(each) for i, e in enumerate(endpoints)])
    t0 = time.monotonic()
    calls.start()
    time.sleep(1)
    cpu0, t1 = {n: cpu_seconds(p) for n, p in servers.items()}, time.monotonic()
    loaded = rounds(r)
    calls.join()
    t2 = time.monotonic()
    cpu = {n: (cpu_seconds(p) - cpu0[n]) / (t2 - t1) for n, p in servers.items()}
    peak = memory(servers["NCServer"], "VmHWM")
    time.sleep(30)
    after = memory(servers["NCServer"], "VmRSS")

    print(f"storm: {devices} silent maker switches x {each} commands, ended {t2 - t0:.1f} s after the first")
    print_against_idle(idle, loaded)
    for name, share in cpu.items():
        print(f"  {name}: {share * 100:.1f}% of a core from the first second to the last command's end "
              "(target under 20%)")
    print(f"  NCServer memory: {rss_idle:.1f} MB before, peak {peak:.1f} MB (target under 64), "
          f"{after:.1f} MB 30 s after (target under 32)")
    print("  the silent devices' commands:", dict(collections.Counter(outcome(a) for a in calls.answers.values())))


def chatter(r, servers, chattering, rate, beside):
    addresses, _ = silent_maker_switches(r, chattering, first=0x900)
    _, endpoints = silent_maker_switches(r, beside, first=0xA00)
    idle = rounds(r)
    gap_ms = 1000 / rate  # the mean of the simulator's uniform spread
    for i, address in enumerate(addresses):
        r.sim(cmd="chatter", src64=address, on=True, min_ms=gap_ms / 2, max_ms=gap_ms * 1.5, seed=i + 1)
    try:
        calls = Calls([(i, CONTROL + "SwitchEndpoint", {"EndpointID": e, "TurnOn": True})
                       for i, e in enumerate(endpoints)])
        t0 = time.monotonic()
        calls.start()
        time.sleep(1)
        cpu0, sent0, t1 = {n: cpu_seconds(p) for n, p in servers.items()}, r.sim(cmd="state")["sent"], time.monotonic()
        loaded = rounds(r)
        time.sleep(max(0.0, t1 + 10 - time.monotonic()))  # a window of 10 s at least
        t2 = time.monotonic()
        cpu = {n: (cpu_seconds(p) - cpu0[n]) / (t2 - t1) for n, p in servers.items()}
        sent = (r.sim(cmd="state")["sent"] - sent0) / (t2 - t1)
    finally:
        for address in addresses:
            r.sim(cmd="chatter", src64=address, on=False)
    calls.join()
    last = max(a[0] for a in calls.answers.values())
    print(f"chatter: {chattering} maker switches, {rate} unasked ACKs a second each, beside "
          f"{len(calls.answers)} commands to as many silent maker switches (the last ended {last:.1f} s after the first was sent, the "
          f"window {t2 - t0:.1f} s); the coordinator sent {sent:.0f} frames a second meanwhile")
    print_against_idle(idle, loaded)
    for name, share in cpu.items():
        print(f"  {name}: {share * 100:.1f}% of a core from the first second on, for 10 s")
    print("  the silent devices' commands:",
          dict(collections.Counter(outcome(a) for a in calls.answers.values())))


def burst_of_toggles(r, toggles):
    before = r.sim(cmd="maker_state", src64=DIMMER)["on"]
    burst = Calls([(i, CONTROL + "ToggleEndpoint", {"EndpointID": r.dimmer}) for i in range(toggles)])
    t0 = time.monotonic()
    burst.start()
    burst.join()
    ends = sorted(a[0] for a in burst.answers.values())
    where = r.sim(cmd="maker_state", src64=DIMMER)["on"] == (before ^ (toggles % 2 == 1))
    print(f"toggles: {toggles} at once to the maker dimmer, which answers; the last ended "
          f"{time.monotonic() - t0:.1f} s after the first was sent")
    print("  ", dict(collections.Counter(outcome(a) for a in burst.answers.values())))
    print(f"   each took: first {ends[0]:.2f} s, median {ends[len(ends) // 2]:.2f} s, last {ends[-1]:.2f} s; "
          f"the dimmer {'ends' if where else 'does not end'} where the toggles leave it")


if __name__ == "__main__":
    main()
