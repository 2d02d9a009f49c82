"""GetDevices on port 8001 while other clients do their worst, against GetDevices on the idle server
in the same run, and the database server's RSS growth meanwhile.

  tests/system/nsrun /usr/bin/python3 bench/responsive_load.py [seconds]

Runs in the test rig (root, a namespace of its own). Point NC_PROGRAM_DIR at a Release build
(build/bench/Server) for figures that mean something; the sanitizer build shows the worst case.
Two loads, each for the given seconds (default 10):
  uploads  50 clients announce 64 MiB bodies and send 64 KiB every 50 ms;
  peer     61 calls of BL_GetConfiguration wait on an appliance service that accepts and never
           answers (the gateway edition);
  flood    one client (this machine, from 127.0.0.2) keeps 1,100 connections sending variable
           changes together, in a process of its own; another client, a host beyond a veth pair
           (10.77.0.2, tests/system/iprig; every address of this machine is one client), is timed
           there: GetDevices, a lone reader's VariableGetAsString and a lone writer's
           VariableSetAsString of other names, each against its own idle figures from that host.
  socket   (only this one with `socket` after the seconds) this machine from 16 addresses
           (127.0.0.2 to .17, one client) keeps 300 connections on each sending changes of 64
           variables; the suite's own VariableSetAsString on the server's socket, of a name of its
           own and of a flooded one, against its idle figures. The server admits one client's share
           of the 4,800 connections and refuses the others at once (503); the flood counts them
           and goes on with those admitted.
For figures on a machine with other work, pin the server and the load apart (and, for `socket`, the
probe away from its 16 flooding processes):
  NC_BENCH_SERVER_CPUS=0-3 NC_BENCH_LOAD_CPUS=4-7 tests/system/nsrun ...
  NC_BENCH_SERVER_CPUS=0-2 NC_BENCH_PROBE_CPUS=3 NC_BENCH_LOAD_CPUS=4-7 tests/system/nsrun ... socket
"""
import http.client
import json
import multiprocessing
import os
import re
import resource
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/system"))
from ncsystem import Flood, Program, far_host, silent_appliance, wait_port  # noqa: E402

HOST = "127.0.0.1"  # where the server is reached; the far host reaches it at 10.77.0.1


def timed(operation, body=b"{}", conn=None):
    started = time.monotonic()
    fresh = conn is None
    if fresh:
        conn = http.client.HTTPConnection(HOST, 8001, timeout=60)
    conn.request("POST", "/json/DBService/" + operation, body=body)
    reply = conn.getresponse()
    reply.read()
    if fresh:
        conn.close()
    assert reply.status == 200, (operation, reply.status)
    return time.monotonic() - started


def get_devices():
    return timed("GetDevices")


class KeptClient:
    """One kept-alive connection of its own, as an app's: a read and a change of names nobody else uses."""

    def __init__(self):
        self.conn = http.client.HTTPConnection(HOST, 8001, timeout=60)
        self.n = 0

    def read(self):
        return timed("VariableGetAsString", b'{"VariableName":"lone"}', self.conn)

    def write(self):
        self.n += 1
        return timed("VariableSetAsString", b'{"VariableName":"lone","Value":"%d"}' % self.n, self.conn)


def probe(seconds):
    """GetDevices from new connections, a lone reader's and a lone writer's calls on kept ones."""
    reader, writer = KeptClient(), KeptClient()
    writer.write()
    figures = {"GetDevices": [], "VariableGetAsString": [], "VariableSetAsString": []}
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        figures["GetDevices"].append(get_devices())
        figures["VariableGetAsString"].append(reader.read())
        figures["VariableSetAsString"].append(writer.write())
        time.sleep(0.02)
    for v in figures.values():
        v.sort()
    return figures


def far_probe(run, seconds):
    """probe() run on the far host, on the probe's cores if any are named."""
    probe_cpus = cpus("NC_BENCH_PROBE_CPUS")
    pin = (lambda: os.sched_setaffinity(0, probe_cpus)) if probe_cpus else None
    r = run(["/usr/bin/python3", os.path.abspath(__file__), str(seconds), "far-probe"],
            capture_output=True, text=True, timeout=seconds + 300, preexec_fn=pin)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def p99(latencies):
    return latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) / 1024


def measure(pid, seconds):
    latencies, peak = [], rss_mb(pid)
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        latencies.append(get_devices())
        peak = max(peak, rss_mb(pid))
        time.sleep(0.02)
    latencies.sort()
    return latencies, peak


def report(name, latencies, reference, before, peak):
    median = statistics.median(latencies)
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
    print(f"{name:8} GetDevices median {median * 1000:7.2f} ms ({median / reference:6.1f} x idle), "
          f"p99 {p99 * 1000:7.2f} ms, max {latencies[-1] * 1000:7.2f} ms ({len(latencies)} calls); "
          f"RSS {before:.0f} -> {peak:.0f} MB (+{peak - before:.0f})")


def uploads(stop, data):
    def one():
        s = socket.create_connection(("127.0.0.1", 8001))
        try:
            s.sendall(b"POST /json/DBService/StoreDevice HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
                      b"Content-Length: 67108864\r\n\r\n")
            while not stop.is_set():
                s.sendall(b"x" * 65536)
                stop.wait(0.05)
        except OSError:
            pass
        s.close()
    return [threading.Thread(target=one) for _ in range(50)]


def peer_calls(stop, data):
    listening = threading.Event()

    def peer():
        with silent_appliance(data):
            listening.set()
            stop.wait()

    def call():
        listening.wait()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=120)
            conn.request("POST", "/json/DBService/BL_GetConfiguration", body=b"{}")
            conn.getresponse().read()
        except OSError:
            pass
    return [threading.Thread(target=peer)] + [threading.Thread(target=call) for _ in range(61)]


def flooding(ready, stop, statuses):
    flood = Flood("127.0.0.2", 1100, 64)
    ready.set()
    stop.wait()
    flood.stop()
    statuses.put((flood.statuses, flood.closed))


def flood_run(run, seconds, reference):
    """The far host's figures while this machine floods, each against its idle p50 and p99."""
    context = multiprocessing.get_context("fork")
    ready, stop, statuses = context.Event(), context.Event(), context.Queue()
    flooder = context.Process(target=flooding, args=(ready, stop, statuses))
    flooder.start()
    try:
        ready.wait(60)
        time.sleep(2)  # the flood under way
        loaded = far_probe(run, seconds)
    finally:
        stop.set()
    counted, closed = statuses.get(timeout=120)
    flooder.join()
    for op, latencies in loaded.items():
        idle = reference[op]
        print(f"flood    far {op:20} median {statistics.median(latencies) * 1000:7.2f} ms "
              f"({statistics.median(latencies) / statistics.median(idle):5.1f} x idle), "
              f"p99 {p99(latencies) * 1000:7.2f} ms ({p99(latencies) / p99(idle):5.1f} x idle's "
              f"{p99(idle) * 1000:.2f} ms), {len(latencies)} calls")
    print(f"flood    its own answers: {dict(sorted(counted.items()))}; {closed} of its connections closed")


class SocketConnection(http.client.HTTPConnection):
    """A kept connection on the server's socket, as the suite's own programs call."""

    def __init__(self, path):
        super().__init__("127.0.0.1", timeout=60)
        self._path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self._path)


def socket_probe(conn, seconds):
    """Changes of a variable of the suite's own and of a flooded one, and a read that waits for no
    change (what the rest of the road costs), each on the socket."""
    figures = {"own": [], "flood0": [], "read": []}
    n = 0
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        for name in ("own", "flood0"):
            n += 1
            figures[name].append(timed("VariableSetAsString",
                                       b'{"VariableName":"%s","Value":"s%d"}' % (name.encode(), n), conn))
        figures["read"].append(timed("VariableGetAsString", b'{"VariableName":"own"}', conn))
        time.sleep(0.02)
    for v in figures.values():
        v.sort()
    return figures


def address_flood(address, ready, stop, statuses):
    flood = Flood(address, 300, 64)
    ready.release()
    stop.wait()
    flood.stop()
    statuses.put((flood.statuses, flood.closed))


def socket_flood_run(data, seconds):
    """The suite's changes on the socket while 16 clients flood, against its idle figures."""
    conn = SocketConnection(os.path.join(data, "NCDBServer.sock"))
    idle = socket_probe(conn, min(seconds, 5))
    context = multiprocessing.get_context("fork")
    ready, stop, statuses = context.Semaphore(0), context.Event(), context.Queue()
    flooders = [context.Process(target=address_flood, args=(f"127.0.0.{2 + i}", ready, stop, statuses))
                for i in range(16)]
    for f in flooders:
        f.start()
    probe_cpus = cpus("NC_BENCH_PROBE_CPUS")
    if probe_cpus:
        os.sched_setaffinity(0, probe_cpus)  # the flooders keep the load's
    try:
        for _ in flooders:
            ready.acquire(timeout=120)
        time.sleep(2)  # the flood under way
        loaded = socket_probe(conn, seconds)
    finally:
        stop.set()
    counted, closed = {}, 0
    for _ in flooders:
        answers, gone = statuses.get(timeout=120)
        closed += gone
        for status, count in answers.items():
            counted[status] = counted.get(status, 0) + count
    for f in flooders:
        f.join()
    for name in idle:
        operation = "VariableGetAsString of own   " if name == "read" else f"VariableSetAsString of {name:6}"
        print(f"socket   {operation} idle median {statistics.median(idle[name]) * 1000:7.2f} ms, "
              f"p99 {p99(idle[name]) * 1000:7.2f} ms; flood median {statistics.median(loaded[name]) * 1000:7.2f} ms, "
              f"p99 {p99(loaded[name]) * 1000:7.2f} ms, max {loaded[name][-1] * 1000:7.2f} ms "
              f"({len(loaded[name])} calls)")
    print(f"socket   the flood's answers: {dict(sorted(counted.items()))}; {closed} of its connections closed")


def cpus(variable):
    """The cores an environment variable names ("0-3,6"), or None."""
    text = os.environ.get(variable)
    if not text:
        return None
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    if sys.argv[2:] == ["far-probe"]:
        global HOST
        HOST = "10.77.0.1"
        print(json.dumps(probe(seconds)))
        return
    only_socket = sys.argv[2:] == ["socket"]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(soft, 16384), hard), hard))
    data = os.path.join(tempfile.mkdtemp(), "Data")
    server_cpus, load_cpus = cpus("NC_BENCH_SERVER_CPUS"), cpus("NC_BENCH_LOAD_CPUS")
    if server_cpus:
        os.sched_setaffinity(0, server_cpus)  # the server inherits them
    server = Program("NCDBServer", data)
    if load_cpus:
        os.sched_setaffinity(0, load_cpus)
    try:
        wait_port(8001)
        if only_socket:
            socket_flood_run(data, seconds)
            return
        pid = server.proc.pid
        for _ in range(20):
            get_devices()
        idle, _ = measure(pid, 2)
        reference = statistics.median(idle)
        print(f"idle     GetDevices median {reference * 1000:7.2f} ms")
        timed("SetLANNetworks", b'{"Value":"127.0.0.0/8; 10.77.0.0/24"}')  # the far host is a LAN client
        for name, load in (("uploads", uploads), ("peer", peer_calls)):
            before = rss_mb(pid)
            stop = threading.Event()
            threads = load(stop, data)
            for t in threads:
                t.start()
            latencies, peak = measure(pid, seconds)
            stop.set()
            for t in threads:
                t.join(timeout=180)
            report(name, latencies, reference, before, peak)
        with far_host() as run:
            flood_run(run, seconds, far_probe(run, min(seconds, 5)))
    finally:
        server.kill()


if __name__ == "__main__":
    main()
