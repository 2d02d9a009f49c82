#!/usr/bin/python3
"""Load on the maker IP interface: N simulated devices (one simulator) each report their state once a
second; a port-9000 client measures the delay from a report's send to its receipt, and the CPU use
of the interface thread, of the thread that stores the reports, of the whole NCServer and of
NCDBServer is read from /proc. Meanwhile a second port-9000 client sends a command to a device every
10 ms and measures the delay from its packet's send to the datagram's arrival at the device. The
reference is the same simulator's own round trip of one datagram through the kernel (a UDP echo on
the device side), measured in the same run.

Run as root inside a namespace of its own:
    tests/system/nsrun /usr/bin/python3 bench/nidoraip_load.py [devices] [seconds] [--cold]
with NC_PROGRAM_DIR pointing at the programs (default build/ci/Server).
"""
import os
import pickle
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import nidoraipsim as sim  # noqa: E402
from ncsystem import Program, wait_port  # noqa: E402
import requests  # noqa: E402

RIG = os.path.join(HERE, "../tests/system/iprig")


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def cpu_seconds(stat_path):
    fields = open(stat_path).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_counters(ctl_pid, db_pid, prefix="Nidora IP"):
    """CPU seconds so far: NCServer, NCDBServer and NCServer's threads by name (those whose name
    begins with the prefix)."""
    counters = {"NCServer": cpu_seconds(f"/proc/{ctl_pid}/stat"), "NCDBServer": cpu_seconds(f"/proc/{db_pid}/stat")}
    for tid in os.listdir(f"/proc/{ctl_pid}/task"):
        try:
            name = open(f"/proc/{ctl_pid}/task/{tid}/comm").read().strip()
            if name.startswith(prefix):
                counters[name] = counters.get(name, 0) + cpu_seconds(f"/proc/{ctl_pid}/task/{tid}/stat")
        except OSError:
            pass
    return counters


def receiver(ready, stop, result):
    """The port-9000 client, in a process of its own so that a burst being sent never delays the
    receipt of what already came back: notes when each report (device and sequence number) arrived."""
    client = socket.create_connection(("10.77.0.1", 9000), timeout=10)
    os.write(ready, b"x")
    got, buffered = {}, b""
    while True:
        r, _, _ = select.select([client, stop], [], [])
        if stop in r:
            break
        chunk = client.recv(1 << 20)
        now = time.monotonic()
        if not chunk:
            break
        buffered += chunk
        whole = len(buffered) // 600
        for k in range(whole):
            record = buffered[k * 600:(k + 1) * 600]
            if record[0] == 2:
                got.setdefault((record[6:12], record[18]), now)
        buffered = buffered[whole * 600:]
    with os.fdopen(result, "wb") as f:
        pickle.dump(got, f)


def command_packet(mac, seq):
    """A client's TURN_ON for the device's endpoint 1 on channel 2."""
    packet = sim.header(b"\0" * 6, mac, seq, 0, 1, sim.TURN_ON)
    return bytes([2]) + struct.pack("<i", len(packet)) + packet.ljust(454, b"\0") + bytes(600 - 459)


def commander(macs, device_sock, ready, stop, result):
    """The second client, in a process of its own: a command every 10 ms, each timed until its
    datagram reaches the devices' socket (inherited from the simulator, which only sends on it). It
    takes the notifications every client gets too, or the server would disconnect it."""
    client = socket.create_connection(("10.77.0.1", 9000), timeout=10)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    client.setblocking(False)
    os.write(ready, b"x")
    delays, lost, k = [], 0, 0

    def wait(until, want_device):
        """Takes notifications until the device socket is readable (True) or the time is up."""
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return False
            readable = select.select([device_sock, client] if want_device else [client, stop], [], [], left)[0]
            if client in readable:
                try:
                    client.recv(1 << 20)
                except BlockingIOError:
                    pass
            if want_device and device_sock in readable:
                return True
            if not want_device and stop in readable:
                return True

    while not wait(time.monotonic() + 0.01, False):
        k += 1
        mac, seq = macs[k % len(macs)], k & 0xFF
        sent = time.monotonic()
        client.sendall(command_packet(mac, seq))
        deadline = sent + 0.5
        while True:
            if not wait(deadline, True):
                lost += 1
                break
            packet = device_sock.recv(2048)
            if len(packet) >= 17 and packet[16] == sim.TURN_ON and packet[7:13] == mac and packet[13] == seq:
                delays.append(time.monotonic() - sent)
                break
    with os.fdopen(result, "wb") as f:
        pickle.dump((delays, lost), f)


def device_side(count, seconds, out):
    """Runs in the device namespace (a child forked into it): the simulator and the client."""
    devices = [(sim.KINDS[i % 2], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(count)]
    s = sim.Simulator(devices, controller="10.77.0.1")
    ready_r, ready_w = os.pipe()
    stop_r, stop_w = os.pipe()
    result_r, result_w = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(stop_w)
            os.close(result_r)
            receiver(ready_w, stop_r, result_w)
        finally:
            os._exit(0)
    os.close(result_w)
    os.read(ready_r, 1)
    # The commands go to devices the server has heard from: the first report round comes first.
    commands_r, commands_w = os.pipe()
    commander_pid = None
    sent = {}
    stop = time.monotonic() + seconds

    def wait_until(t):
        left = t - time.monotonic()
        if left > 0:
            time.sleep(left)

    devs = list(s.devices.values())
    first_round = True
    while time.monotonic() < stop:
        second = time.monotonic()
        for i, d in enumerate(devs):
            d.on = not d.on
            status = d.status()
            packet = sim.header(d.mac, b"\0" * 6, d.next_seq(), 1, 0, sim.STATUS) + status
            sent[(d.mac, d.seq)] = time.monotonic()
            s.sock.sendto(packet, ("10.77.0.1", sim.NOTIFY_PORT))
            if i % 50 == 49:
                wait_until(second + (i + 1) / len(devs))
        if first_round:
            first_round = False
            commander_pid = os.fork()
            if commander_pid == 0:
                try:
                    os.close(commands_r)
                    commander([d.mac for d in devs], s.sock, ready_w, stop_r, commands_w)
                except BaseException:
                    traceback.print_exc()
                finally:
                    os._exit(0)
            os.close(commands_w)
            os.read(ready_r, 1)
        wait_until(second + 1.0)
    time.sleep(1.0)
    os.write(stop_w, b"x")
    with os.fdopen(commands_r, "rb") as f:
        command_delays, commands_lost = pickle.load(f)
    os.waitpid(commander_pid, 0)
    with os.fdopen(result_r, "rb") as f:
        got = pickle.load(f)
    os.waitpid(child, 0)
    delays = [got[key] - t for key, t in sent.items() if key in got]
    lost = sum(1 for key in sent if key not in got)
    # Reference: one datagram through the kernel and back on this side.
    echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    echo.bind(("10.77.0.2", 0))
    ref = []
    for _ in range(2000):
        t = time.monotonic()
        s.sock.sendto(b"x" * 22, echo.getsockname())
        echo.recvfrom(100)
        ref.append(time.monotonic() - t)
    out.write(f"{len(delays)} {lost} {percentile(delays, 0.5)} {percentile(delays, 0.99)} "
              f"{percentile(ref, 0.5)} {percentile(ref, 0.99)} {len(command_delays)} {commands_lost} "
              f"{percentile(command_delays, 0.5)} {percentile(command_delays, 0.99)}\n")


def main():
    cold = "--cold" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--cold"]
    count = int(args[0]) if len(args) > 0 else 1000
    seconds = int(args[1]) if len(args) > 1 else 10
    if len(sys.argv) > 3 and sys.argv[3] == "--device-side":
        device_side(count, seconds, sys.stdout)
        return
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        os.mkdir(data)
        with open(os.path.join(data, "Setup.ini"), "w") as f:
            f.write("[Control Server]\r\nListenAddress=0.0.0.0\r\n")
        # The servers echo every log line (one per packet) to their output, which nobody reads here.
        db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        ctl = None
        try:
            wait_port(8001)
            service = "http://127.0.0.1:8001/json/DBService/"
            for i in range(count):
                mac = (0x0A1B2C000000 + i + 1).to_bytes(6, "big").hex().upper()
                d = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "NCX", "Description": mac,
                     "Technology": 7, "Managed": True, "Address": mac, "IsOnline": True, "Parameters": []}
                device_id = requests.post(service + "StoreDevice", json={"Device": d}, timeout=30).json()["Result"]
                # Online already, as in a home that runs: the load measured is the reports', not a
                # thousand devices coming online at once (--cold leaves them offline).
                if not cold:
                    requests.post(service + "SetDeviceOnlineStatus", json={"DeviceID": device_id, "IsOnline": True},
                                  timeout=30).raise_for_status()
                e = {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "",
                     "DeviceModel": "", "Description": mac, "Address": "1", "EndpointType": 2, "Functional": True,
                     "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
                     "Parameters": []}
                requests.post(service + "StoreEndpoint", json={"Endpoint": e}, timeout=30)
            side = subprocess.Popen(["unshare", "--net", "/usr/bin/python3", __file__, str(count), str(seconds),
                                     "--device-side"], stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
            subprocess.run([RIG, "up", str(side.pid)], check=True)
            ctl = Program("NCServer", data, env={"NC_SERVER_DIR": tmp}, output=subprocess.DEVNULL)
            wait_port(9000)
            time.sleep(1)
            cpu0, t0 = cpu_counters(ctl.proc.pid, db.proc.pid), time.monotonic()
            side.stdin.write("go\n")
            side.stdin.flush()
            line = side.stdout.readline().split()
            cpu1, t1 = cpu_counters(ctl.proc.pid, db.proc.pid), time.monotonic()
            side.wait()
            got, lost, p50, p99, r50, r99 = int(line[0]), int(line[1]), *map(float, line[2:6])
            commands, commands_lost, c50, c99 = int(line[6]), int(line[7]), *map(float, line[8:10])
            print(f"devices={count}{' (offline at start)' if cold else ''} reports received={got} not received={lost}")
            print(f"report to client: p50={p50 * 1e3:.2f} ms ({p50 / r50:.1f}x reference), "
                  f"p99={p99 * 1e3:.2f} ms ({p99 / r99:.1f}x reference p99 {r99 * 1e3:.3f} ms)")
            print(f"client command to device ({commands} sent, {commands_lost} not seen): p50={c50 * 1e3:.3f} ms "
                  f"({c50 / r50:.1f}x reference), p99={c99 * 1e3:.3f} ms ({c99 / r99:.1f}x reference)")
            for name in sorted(cpu1):
                print(f"{name} CPU: {(cpu1[name] - cpu0.get(name, 0)) / (t1 - t0) * 100:.1f}% of one core")
        finally:
            if ctl:
                ctl.stop()
            db.stop()
            subprocess.run([RIG, "down"], check=False)


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[3] == "--device-side":
        # Waits for the rig before sending anything.
        deadline = time.monotonic() + 30
        while not os.path.exists("/sys/class/net/nc1") and time.monotonic() < deadline:
            time.sleep(0.05)
        sys.stdin.readline()
    main()
