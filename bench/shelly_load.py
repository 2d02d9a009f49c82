#!/usr/bin/python3
"""Load on the Shelly interface in the rig: NCDBServer and NCServer on this side of the veth pair, N
simulated devices (tests/system/shellysim.py, 200 by default, each at an address of its own) beyond
it. Three phases, each against a reference measured in the same run:

1. Switch round trips: 50 port-9000 clients, each sending a TURN_ON on channel 3 every 100 ms to the
   devices in turn and timing it until its answer; reference: 50 clients sending the same
   GET relay/0?turn=on straight to the devices.
2. Changes: every device's relay changes once every 2 s (a new CoIoT serial each time); the delay from
   the device's change to the new evtOn in NCDBServer's database (read every 5 ms), and the CPU of
   NCServer's threads; reference: the bench's own GET of a device's status followed by the
   SetEndpointValueBoolean call, one after the other.
3. Hostile: 5 devices hang (one client each keeps commanding them), 5000 datagrams/s of unknown ids,
   45 clients switch the healthy devices; their round trips' p99 (target under 50 ms) and NCServer's
   memory through the phase.

Run as root inside a namespace of its own:
    NC_PROGRAM_DIR=build/bench/Server tests/system/nsrun /usr/bin/python3 bench/shelly_load.py [devices] [seconds]
"""
import http.client
import json
import multiprocessing
import os
import select
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, wait_for, wait_port  # noqa: E402
from test_shelly import Simulator  # noqa: E402
sys.path.insert(0, HERE)
from nidoraip_load import cpu_counters, percentile  # noqa: E402

RIG = os.path.join(HERE, "../tests/system/iprig")
SERVICE = "http://127.0.0.1:8001/json/DBService/"
PAUSE = 0.1


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def request_packet(seq, mac):
    """A client's TURN_ON for endpoint 1 of the device, on channel 3."""
    return (bytes([3]) + struct.pack("<i", seq) + bytes.fromhex(mac) + bytes([1, 5])).ljust(600, b"\0")


def switch_client(index, macs, seconds, start, out):
    """One port-9000 client: a TURN_ON every PAUSE, each timed until its answer (ACK or NAK). It
    reads every notification meanwhile, as the server expects of its clients."""
    sock = socket.create_connection(("127.0.0.1", 9000), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.setblocking(False)
    start.wait()
    latencies, naks, lost, buffered = [], 0, 0, b""
    end = time.monotonic() + seconds
    k = 0
    while time.monotonic() < end:
        k += 1
        seq, mac = index * 1000000 + k, macs[(index * 7 + k) % len(macs)]
        sent = time.monotonic()
        sock.sendall(request_packet(seq, mac))
        answer = None
        while answer is None and time.monotonic() < sent + 6:
            if not select.select([sock], [], [], 0.5)[0]:
                continue
            buffered += sock.recv(1 << 20)
            whole = len(buffered) // 600
            for r in range(whole):
                record = buffered[r * 600:(r + 1) * 600]
                if record[0] == 3 and struct.unpack_from("<i", record, 1)[0] == seq and record[5:11].hex().upper() == mac:
                    answer = record[12]
            buffered = buffered[whole * 600:]
        if answer is None:
            lost += 1
        else:
            latencies.append(time.monotonic() - sent)
            naks += answer != 3
        # The pause, taking notifications meanwhile.
        until = time.monotonic() + PAUSE
        while (left := until - time.monotonic()) > 0:
            if select.select([sock], [], [], left)[0]:
                buffered += sock.recv(1 << 20)
                buffered = buffered[len(buffered) // 600 * 600:]
    out.put((latencies, naks, lost))


def bare_client(index, ips, seconds, start, out):
    """The reference: the same request straight to the devices, a connection each time."""
    start.wait()
    latencies = []
    end = time.monotonic() + seconds
    k = 0
    while time.monotonic() < end:
        k += 1
        ip = ips[(index * 7 + k) % len(ips)]
        sent = time.monotonic()
        conn = http.client.HTTPConnection(ip, 80, timeout=10)
        conn.request("GET", "/relay/0?turn=on")
        conn.getresponse().read()
        conn.close()
        latencies.append(time.monotonic() - sent)
        time.sleep(PAUSE)
    out.put((latencies, 0, 0))


def run_clients(target, groups, seconds):
    """Clients in processes of their own, started together: [(args, ...)] -> their results."""
    ctx = multiprocessing.get_context("fork")
    start, out = ctx.Event(), ctx.Queue()
    procs = [ctx.Process(target=target, args=(*args, seconds, start, out)) for args in groups]
    for p in procs:
        p.start()
    time.sleep(0.5)  # connected
    start.set()
    results = [out.get(timeout=seconds + 60) for _ in procs]
    for p in procs:
        p.join()
    latencies = [x for r in results for x in r[0]]
    return latencies, sum(r[1] for r in results), sum(r[2] for r in results)


def watch_values(db_path, endpoints, seconds, out):
    """Reads every evtOn (stored code 1) every 5 ms; notes when each endpoint's value changed."""
    db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=5)
    last, seen = {}, []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        try:
            rows = db.execute("SELECT EndpointID, Value FROM EndpointValues WHERE ValueID = 1").fetchall()
        except sqlite3.OperationalError:
            rows = []
        for endpoint, value in rows:
            if endpoint in endpoints and last.get(endpoint) != value:
                last[endpoint] = value
                seen.append((endpoint, value, now))
        time.sleep(0.005)
    out.put(seen)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        os.mkdir(data)
        open(os.path.join(data, "Setup.ini"), "w").close()
        db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        ctl, device = None, None
        try:
            wait_port(8001)
            device = Simulator(count)
            subprocess.run([RIG, "up", str(device.proc.pid)], check=True)
            device(cmd="start")
            state = device(cmd="state")["devices"]
            macs = sorted(state)
            endpoint_of = {}
            for mac in macs:
                d = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "SHSW-1", "Description": mac,
                     "Technology": 21, "Managed": True, "Address": mac, "IsOnline": True, "Parameters": []}
                device_id = requests.post(SERVICE + "StoreDevice", json={"Device": d}, timeout=30).json()["Result"]
                requests.post(SERVICE + "SetDeviceOnlineStatus", json={"DeviceID": device_id, "IsOnline": True},
                              timeout=30).raise_for_status()
                e = {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "",
                     "DeviceModel": "", "Description": mac, "Address": "1", "EndpointType": 1, "Functional": True,
                     "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
                     "Parameters": []}
                endpoint_of[mac] = requests.post(SERVICE + "StoreEndpoint", json={"Endpoint": e}, timeout=30).json()["Result"]
            ctl = Program("NCServer", data, env={"NC_SERVER_DIR": tmp}, output=subprocess.DEVNULL)
            wait_port(9000)
            cache = os.path.join(data, "ShellyCache.ini")

            def learnt():
                device(cmd="announce")
                return os.path.exists(cache) and open(cache).read().count("ShellyID=") == count
            wait_for(learnt, timeout=120, interval=1.0, what="every device learnt")
            ips = [state[m]["ip"] for m in macs]
            for ip in ips:  # every relay on, so the commands change nothing
                conn = http.client.HTTPConnection(ip, 80, timeout=10)
                conn.request("GET", "/relay/0?turn=on")
                conn.getresponse().read()
                conn.close()
            time.sleep(2)

            clients = 50
            bare, _, _ = run_clients(bare_client, [(i, ips) for i in range(clients)], seconds)
            switched, naks, lost = run_clients(switch_client, [(i, macs) for i in range(clients)], seconds)
            b99, s99 = percentile(bare, 0.99), percentile(switched, 0.99)
            print(f"devices={count}; 1. switch round trips, {clients} clients every {PAUSE * 1000:.0f} ms:")
            print(f"   bare GET: n={len(bare)} p50={percentile(bare, 0.5) * 1e3:.2f} ms p99={b99 * 1e3:.2f} ms")
            print(f"   through port 9000: n={len(switched)} (NAK {naks}, unanswered {lost}) "
                  f"p50={percentile(switched, 0.5) * 1e3:.2f} ms p99={s99 * 1e3:.2f} ms = "
                  f"{s99 / b99:.2f}x bare p99, bare p99 + {(s99 - b99) * 1e3:.2f} ms (target + 5 ms)")

            # 2. A new serial every 2 s per device.
            ctx = multiprocessing.get_context("fork")
            out = ctx.Queue()
            watcher = ctx.Process(target=watch_values, args=(os.path.join(data, "NidoraCore.sqlite"),
                                                             set(endpoint_of.values()), seconds + 4, out))
            watcher.start()
            time.sleep(0.5)
            cpu0, t0 = cpu_counters(ctl.proc.pid, db.proc.pid, "Shelly"), time.monotonic()
            device(cmd="churn", period=2)
            time.sleep(seconds)
            changes = device(cmd="churn_stop")["changes"]
            cpu1, t1 = cpu_counters(ctl.proc.pid, db.proc.pid, "Shelly"), time.monotonic()
            seen = out.get(timeout=30)
            watcher.join()
            delays, missed = [], 0
            for mac, ison, t in changes:
                endpoint, value = endpoint_of[mac], "1" if ison else "0"
                hit = next((s for e, v, s in seen if e == endpoint and v == value and t - 0.005 <= s < t + 2), None)
                if hit is None:
                    missed += 1
                else:
                    delays.append(max(hit - t, 0.0))
            reference = []
            for mac in macs[:100]:
                t = time.monotonic()
                conn = http.client.HTTPConnection(state[mac]["ip"], 80, timeout=10)
                conn.request("GET", "/status")
                ison = json.loads(conn.getresponse().read())["relays"][0]["ison"]
                conn.close()
                requests.post(SERVICE + "SetEndpointValueBoolean", timeout=30,
                              json={"EndpointID": endpoint_of[mac], "ValueType": "evtOn", "Value": ison})
                reference.append(time.monotonic() - t)
            d99, r99 = percentile(delays, 0.99), percentile(reference, 0.99)
            print(f"2. a change per device every 2 s ({len(changes)} changes, {missed} not seen stored):")
            print(f"   change to stored value: p50={percentile(delays, 0.5) * 1e3:.1f} ms p99={d99 * 1e3:.1f} ms = "
                  f"{d99 / r99:.2f}x the reference p99 {r99 * 1e3:.1f} ms (GET status + store, one after the other; "
                  f"the database is read every 5 ms)")
            for name in sorted(cpu1):
                print(f"   {name} CPU: {(cpu1[name] - cpu0.get(name, 0)) / (t1 - t0) * 100:.1f}% of one core")

            # 3. Five devices hang, a flood of strangers' ids.
            hanging, healthy = macs[:5], macs[5:]
            for mac in hanging:
                device(cmd="misbehave", mac=mac, mode="hang")
            device(cmd="flood", rate=5000, seconds=seconds + 5, **{"from": "10.77.0.250"})
            rss = [rss_kib(ctl.proc.pid)]
            ctx = multiprocessing.get_context("fork")
            start, out = ctx.Event(), ctx.Queue()
            hung = [ctx.Process(target=switch_client, args=(1000 + i, [mac], seconds, start, out))
                    for i, mac in enumerate(hanging)]
            for p in hung:
                p.start()
            start.set()
            sampler_stop = time.monotonic() + seconds
            results = {}

            def sample():
                while time.monotonic() < sampler_stop:
                    rss.append(rss_kib(ctl.proc.pid))
                    time.sleep(1)
            sampler = threading.Thread(target=sample)
            sampler.start()
            results["healthy"] = run_clients(switch_client, [(i, healthy) for i in range(45)], seconds)
            sampler.join()
            hung_results = [out.get(timeout=seconds + 60) for _ in hung]
            for p in hung:
                p.join()
            flooded = device(cmd="flood_stop")["flooded"]
            rss.append(rss_kib(ctl.proc.pid))
            h, hnaks, hlost = results["healthy"]
            h99 = percentile(h, 0.99)
            hung_latencies = [x for r in hung_results for x in r[0]]
            print(f"3. 5 devices hanging, {flooded} datagrams of unknown ids ({flooded / (seconds + 5):.0f}/s):")
            print(f"   healthy switch round trips: n={len(h)} (NAK {hnaks}, unanswered {hlost}) "
                  f"p50={percentile(h, 0.5) * 1e3:.2f} ms p99={h99 * 1e3:.2f} ms (target < 50 ms) = "
                  f"{h99 / b99:.2f}x phase 1's bare p99")
            print(f"   commands to hanging devices: n={len(hung_latencies)} "
                  f"max={max(hung_latencies, default=0) * 1e3:.0f} ms (the bridge waits 5000)")
            print(f"   NCServer RSS: start {rss[0] / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB, "
                  f"end {rss[-1] / 1024:.1f} MiB ({rss[-1] / rss[0]:.2f}x start)")
        finally:
            if ctl:
                ctl.stop()
            db.stop()
            if device:
                device.close()
            subprocess.run([RIG, "down"], check=False)


if __name__ == "__main__":
    main()
