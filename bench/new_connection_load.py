#!/usr/bin/python3
"""GetDevice on 127.0.0.1:8001 from wrk, against another build of NCDBServer in the same run:

  fresh  every request on a new TCP connection (Connection: close), so each one costs the server
         an accept and whatever it asks the kernel about the connection;
  kept   the same requests on kept-alive connections.

Each server runs as root with a home of its own holding one device, so its loopback clients are
taken by LAN trust. In each round the NCDBServers of both program folders start afresh, side by
side, each in a network, mount and IPC namespace of its own (so no server meets the sockets
another left in TIME_WAIT), pinned to the same cores; then, per mode, they take turns of 2 s
under wrk, A B, B A, ..., so that what else the machine does weighs on both alike. The result is,
per round and mode, the first folder's mean requests a second over the second's, then the min,
median and max of those ratios. Each round says what other programs used of the machine meanwhile
(in cores) and what its host took (steal): a round in which they took much is no result.

Run as root inside a namespace of its own, with Release builds:
    tests/system/nsrun /usr/bin/python3 bench/new_connection_load.py \\
        build/bench/Server /path/to/reference/build/bench/Server [rounds] [turns]
Defaults: 5 rounds of 10 turns per mode and server. The servers run on NC_BENCH_SERVER_CPUS
(default 0-1), wrk on NC_BENCH_LOAD_CPUS (default 4-7), one process per core with
NC_BENCH_CONNECTIONS (default 16) connections each.
"""
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, wait_for, wait_port  # noqa: E402

MODES = ("fresh", "kept")
URL = "http://127.0.0.1:8001/json/DBService/GetDevice"
TURN_SECONDS = 2


def cpus(variable, default):
    """The cores an environment variable names ("0-3,6"), else those of default."""
    chosen = set()
    for part in os.environ.get(variable, default).split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return sorted(chosen)


def call(operation, body):
    conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=30)
    try:
        conn.request("POST", "/json/DBService/" + operation, body=json.dumps(body).encode(),
                     headers={"Content-Type": "application/json"})
        reply = conn.getresponse()
        text = reply.read()
    finally:
        conn.close()
    assert reply.status == 200, (operation, reply.status, text)
    return json.loads(text)["Result"]


def store_device():
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "kitchen", "DeviceModel": "NCX-2000",
              "Description": "Kitchen", "Technology": 7, "Managed": True, "Address": "0A1B2C3D4E5F",
              "IsOnline": False, "Parameters": [{"Name": "Speed", "Value": "2"}, {"Name": "Mode", "Value": "eco"}]}
    device_id = call("StoreDevice", {"Device": device})
    assert call("GetDevice", {"DeviceID": device_id})["Description"] == "Kitchen"
    return device_id


def wrk(script, load_cpus, connections, seconds):
    """Requests a second of one wrk process per load core, together, and the requests made in all;
    fails on any error or other status."""
    runs = [subprocess.Popen(["taskset", "-c", str(core), "wrk", "-t1", f"-c{connections}", f"-d{seconds}s",
                              "-s", script, URL], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for core in load_cpus]
    rate, requests = 0.0, 0
    for run in runs:
        out, _ = run.communicate(timeout=seconds + 60)
        assert run.returncode == 0, out
        assert "Non-2xx" not in out and "Socket errors" not in out, out
        rate += float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        requests += int(re.search(r"(\d+) requests in", out).group(1))
    return rate, requests


def accepted():
    """The TCP connections accepted so far in this network."""
    with open("/proc/net/snmp") as f:
        names, values = [line.split() for line in f if line.startswith("Tcp:")]
    return int(values[names.index("PassiveOpens")])


class Side:
    """The NCDBServer of one program folder with a home of its own, in a network, mount and IPC
    namespace of its own (so two run at once, and no run meets the sockets another left in
    TIME_WAIT), and the wrk runs against it: a process spoken to in JSON lines."""

    def __init__(self, folder):
        env = {k: v for k, v in os.environ.items() if k != "NC_IN_NAMESPACE"}
        self.proc = subprocess.Popen([os.path.join(HERE, "../tests/system/nsrun"), "/usr/bin/python3",
                                      os.path.abspath(__file__), "--side", os.path.abspath(folder)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        assert json.loads(self.proc.stdout.readline()) == "ready"

    def run(self, mode, seconds):
        self.proc.stdin.write(json.dumps([mode, seconds]) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        assert answer, "the side ended"
        return json.loads(answer)

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0


def side(folder):
    """The inside of a Side: starts the server, then runs wrk as told on standard input."""
    # Room for the fresh connections' ports; TIME_WAIT ports on loopback are taken again.
    with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as f:
        f.write("1024 65535")
    server_cpus = cpus("NC_BENCH_SERVER_CPUS", "0-1")
    load_cpus = cpus("NC_BENCH_LOAD_CPUS", "4-7")
    connections = int(os.environ.get("NC_BENCH_CONNECTIONS", "16"))
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        os.mkdir(data)
        os.sched_setaffinity(0, server_cpus)  # the server inherits them
        server = Program(os.path.join(folder, "NCDBServer"), data, env={"NC_SYSTEMCTL": "/bin/true"},
                         output=subprocess.DEVNULL)
        os.sched_setaffinity(0, load_cpus)
        try:
            wait_port(8001)
            device_id = wait_for(store_device, 20, what="the device stored")
            for mode in MODES:
                with open(os.path.join(tmp, f"{mode}.lua"), "w") as f:
                    f.write('wrk.method = "POST"\n'
                            f'wrk.body = \'{{"DeviceID":{device_id}}}\'\n'
                            'wrk.headers["Content-Type"] = "application/json"\n')
                    if mode == "fresh":
                        f.write('wrk.headers["Connection"] = "close"\n')
            print(json.dumps("ready"), flush=True)
            for line in sys.stdin:
                mode, seconds = json.loads(line)
                before = accepted()
                rate, requests = wrk(os.path.join(tmp, f"{mode}.lua"), load_cpus, connections, seconds)
                opened = accepted() - before
                # Each mode is what it says: a connection per request, or a few kept for all (and
                # the one each wrk opens first to try the address).
                if mode == "fresh":
                    assert opened >= requests, (opened, requests)
                else:
                    assert opened <= len(load_cpus) * (connections + 1), (opened, requests)
                print(json.dumps(rate), flush=True)
        finally:
            server.kill()


def load_average():
    """The machine's load over 1, 5 and 15 minutes: figures taken while it was busy are no result."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def processor_seconds():
    """What the machine's processors spent on all programs so far, what this process and those it
    waited for spent, and what the host took from the machine (steal)."""
    with open("/proc/stat") as f:
        ticks = [int(v) for v in f.readline().split()[1:]]
    hz = os.sysconf("SC_CLK_TCK")
    t = os.times()
    # A process's system time holds the interrupts it served (loopback's softirqs among them): the
    # machine's total must too.
    return (sum(ticks[0:3]) + ticks[5] + ticks[6]) / hz, t.user + t.system + t.children_user + t.children_system, \
        ticks[7] / hz


def main():
    if sys.argv[1] == "--side":
        side(sys.argv[2])
        return
    folders = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    turns = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    print(f"load average at the start: {load_average()}")
    ratios = {mode: [] for mode in MODES}
    for n in range(1, rounds + 1):
        started, before = time.monotonic(), processor_seconds()
        sides = [Side(folder) for folder in folders]
        line = []
        for mode in MODES:
            for s in sides:
                s.run(mode, 1)  # warm-up
            # Short turns, the first side first in one and second in the next, so that what else
            # the machine does weighs on both alike.
            rates = [[], []]
            for turn in range(turns):
                for i in (0, 1) if turn % 2 == 0 else (1, 0):
                    rates[i].append(sides[i].run(mode, TURN_SECONDS))
            a, b = (statistics.mean(r) for r in rates)
            ratios[mode].append(a / b)
            line.append(f"{mode} {a:9.0f} / {b:9.0f} req/s = {ratios[mode][-1]:.3f}")
        for s in sides:
            s.close()
        # The others' share: a round in which other programs took more than a little is no result.
        spent = [after - earlier for after, earlier in zip(processor_seconds(), before)]
        took = time.monotonic() - started
        print(f"round {n}: " + "; ".join(line) + f"; other programs {(spent[0] - spent[1]) / took:.2f} cores, "
              f"steal {spent[2] / took:.2f}, load {load_average()}", flush=True)
    for mode in MODES:
        r = ratios[mode]
        print(f"{mode:5} ours/reference: min {min(r):.3f}, median {statistics.median(r):.3f}, max {max(r):.3f}")
    print(f"load average at the end: {load_average()}")


if __name__ == "__main__":
    main()
