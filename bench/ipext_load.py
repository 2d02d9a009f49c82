#!/usr/bin/python3
"""Load on the generic IP interface: 100 sensor modules, 50 radio thermostats (5 of them hanging in
the second phase) and 20 three-phase power meters sending a record a second on each port, all
stand-ins of tests/system/ipext_fakes.py on addresses of their own.

Reported, each against a reference measured in the same run:
- thermostat commands through port 9000 (tests/nc_controlhook, mode "off": one POST to the
  thermostat) against a bare POST of the same request to the same stand-in: p50 and p99, with the
  five hanging thermostats answering or hanging;
- samples stored per second (rows of NCMetering.sqlite) against what the meters send and against
  direct MeteringRegisterSumationDelivered_ActiveReactive calls to the data service, and whether a
  backlog grows;
- wake-ups per second of the interface thread ("IP") and its pool ("IP work") with the devices
  answering and no meter sending.

Run as root inside a namespace of its own:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/ipext_load.py [seconds]
"""
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import ipext_fakes as fakes  # noqa: E402
from ncsystem import Program, helper_program, read_logs, wait_for, wait_port  # noqa: E402
import requests  # noqa: E402

SERVICE = "http://127.0.0.1:8001/json/DBService/"
MODULES, THERMOSTATS, HANGING, METERS = 100, 50, 5, 20


def ok(operation, **body):
    r = requests.post(SERVICE + operation, json=body, timeout=60)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def store(model, address, endpoints):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": model + address, "DeviceModel": model,
              "Description": model, "Technology": 5, "Managed": False, "Address": address, "IsOnline": False,
              "Parameters": []}
    device_id = ok("StoreDevice", Device=device)
    ids = []
    for kind, number in endpoints:
        endpoint = {"EndpointID": 0, "ScriptObjectID": "e%s_%s" % (address.replace(".", "_"), number),
                    "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "", "Description": address,
                    "Address": number, "EndpointType": kind, "Functional": True, "Capabilities": 0, "Technology": 0,
                    "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
        ids.append(ok("StoreEndpoint", Endpoint=endpoint))
    return ids


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def switches(pid, name):
    """Voluntary context switches so far of the process's threads of that name."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            if open(f"/proc/{pid}/task/{tid}/comm").read().strip() == name:
                for line in open(f"/proc/{pid}/task/{tid}/status"):
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def rows(path):
    out = subprocess.run(["sqlite3", str(path), "SELECT COUNT(*) FROM RawMeteringSamples"], capture_output=True,
                         text=True).stdout.strip()
    return int(out or 0)


class Meters:
    """Every meter sends an instantaneous and an energy record a second, each on its own connection."""

    def __init__(self, count):
        self.stop = threading.Event()
        self.sent = 0
        self.thread = threading.Thread(target=self.run, args=(count,), daemon=True)
        self.thread.start()

    def run(self, count):
        pairs = [(socket.create_connection(("127.0.0.1", 7000)), socket.create_connection(("127.0.0.1", 7001)))
                 for _ in range(count)]
        t = 1700000000
        while not self.stop.is_set():
            started = time.monotonic()
            t += 1
            for i, (instant, energy) in enumerate(pairs):
                meter = "M%02d" % i
                instant.sendall(fakes.meter_record(meter, t, [(p, 230, 1000, 100) for p in "RST"]).encode() + b"\r\n")
                energy.sendall(fakes.meter_record(meter, t, [(p, t / 1000, t / 5000) for p in "RST"],
                                                  energy=True).encode() + b"\r\n")
                self.sent += 3
            self.stop.wait(max(0.0, 1 - (time.monotonic() - started)))
        for a, b in pairs:
            a.close()
            b.close()


def commands(data, endpoints, count):
    driver = subprocess.Popen([helper_program("nc_controlhook")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True, env=dict(os.environ, NC_DATA_DIR=str(data)))
    calls = [[endpoints[i % len(endpoints)], 0] for i in range(count)]
    driver.stdin.write(json.dumps({"cmd": "load", "op": "generic.ThermostatSetMode", "calls": calls,
                                   "threads": 4}) + "\n")
    driver.stdin.flush()
    answer = json.loads(driver.stdout.readline())
    driver.stdin.close()
    driver.wait()
    return [us / 1000 for us in answer["latencies_us"]], answer["failed"]


def bare_posts(thermostats, count):
    """The same request straight to the stand-ins, on kept-alive connections, four at a time."""
    latencies, lock = [], threading.Lock()

    def worker(k):
        conns = {}
        for i in range(k, count, 4):
            t = thermostats[i % len(thermostats)]
            c = conns.get(t.host) or conns.setdefault(t.host, http.client.HTTPConnection(t.host, 80, timeout=10))
            started = time.perf_counter()
            c.request("POST", "/tstat/tmode", body=b'{"tmode":0}')
            c.getresponse().read()
            with lock:
                latencies.append((time.perf_counter() - started) * 1000)
    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return latencies


def direct_registrations(endpoint, count):
    session = requests.Session()
    started = time.monotonic()
    for n in range(count):
        r = session.post(SERVICE + "MeteringRegisterSumationDelivered_ActiveReactive", json={
            "EndpointID": endpoint, "MeteringSampleID": 10 + n,
            "LocalDateTime": {"Date": {"Day": 1, "Month": 1, "Year": 2024}, "Time": {"Hour": 0, "Minute": 0, "Second": n % 60, "Millisecond": 0}},
            "UTCDateTime": {"Date": {"Day": 1, "Month": 1, "Year": 2024}, "Time": {"Hour": 0, "Minute": n // 60, "Second": n % 60, "Millisecond": 0}},
            "DurationSeconds": 0, "ActiveSummation": n, "ReactiveSummation": 0, "AverageVoltage": 230,
            "AverageCurrent": 1, "AverageActivePower": 1, "AverageReactivePower": 0, "PowerFactor": 100})
        assert r.status_code == 200, r.text
    return count / (time.monotonic() - started)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20
    tmp = tempfile.mkdtemp(prefix="ipext-load-")
    data = os.path.join(tmp, "Data")
    os.makedirs(data)
    with open(os.path.join(data, "Setup.ini"), "w") as f:
        f.write("[IP Interface]\r\nWorkerThreads=8\r\n")
    thermostats = [fakes.ThermostatFake("127.0.1.%d" % (i + 1), 80) for i in range(THERMOSTATS)]
    modules = [fakes.ModuleFake("127.0.2.%d" % (i + 1), 80) for i in range(MODULES)]
    db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"})
    ctl = None
    try:
        wait_port(8001, timeout=60)
        ct30 = [store("RT-CT-30", t.host, [(12, "1")])[0] for t in thermostats]
        for m in modules:
            store("EXEMYS-RME1-PT", m.host, [(14, "1")])
        meter_endpoints = [store("PM-SMART-3", "M%02d" % i, [(17, "1"), (17, "2"), (17, "3")]) for i in range(METERS)]
        reference_endpoint = store("PM-SMART-3", "REF", [(17, "1")])[0]
        ctl = Program("NCServer", data)
        wait_port(9000, timeout=60)
        total = THERMOSTATS + MODULES + 3 * METERS + 1
        wait_for(lambda: read_logs(data).count("instantiated new control interface") >= total, timeout=120,
                 what="every extension")
        # Idle: the devices answer, no meter sends, no command.
        time.sleep(3)
        pid = ctl.proc.pid
        loop0, pool0 = switches(pid, "IP"), switches(pid, "IP work")
        time.sleep(seconds)
        idle_loop = (switches(pid, "IP") - loop0) / seconds
        idle_pool = (switches(pid, "IP work") - pool0) / seconds

        good = [e for e, t in zip(ct30, thermostats) if t not in thermostats[:HANGING]]
        good_fakes = thermostats[HANGING:]
        results = {}
        meters = Meters(METERS)
        try:
            metering = os.path.join(data, "NCMetering.sqlite")
            time.sleep(2)
            for phase in ("answering", "hanging"):
                if phase == "hanging":
                    for t in thermostats[:HANGING]:
                        t.control({"behaviour": "hang"})
                    time.sleep(1)
                bare = bare_posts(good_fakes, 400)
                ours, failed = commands(data, good, 400)
                results[phase] = (bare, ours, failed)
            rows0, sent0, t0 = rows(metering), meters.sent, time.monotonic()
            time.sleep(seconds)
            rows1, sent1, t1 = rows(metering), meters.sent, time.monotonic()
        finally:
            meters.stop.set()
            meters.thread.join()
            for t in thermostats[:HANGING]:
                t.control({"behaviour": "ok"})
        stored_rate = (rows1 - rows0) / (t1 - t0)
        offered_rate = (sent1 - sent0) / (t1 - t0)
        wait_for(lambda: rows(metering) >= sent1 - 3 * METERS * 2, timeout=30, what="the samples to be stored")
        backlog = sent1 - rows(metering)
        direct = direct_registrations(reference_endpoint, 500)

        for phase, (bare, ours, failed) in results.items():
            b50, b99, o50, o99 = (percentile(bare, 0.5), percentile(bare, 0.99), percentile(ours, 0.5),
                                  percentile(ours, 0.99))
            print(f"thermostat command, {HANGING} thermostats {phase}: p50 {o50:.2f} ms, p99 {o99:.2f} ms "
                  f"({failed} failed); bare POST p50 {b50:.2f} ms, p99 {b99:.2f} ms; "
                  f"p99 ratio {o99 / b99:.2f}x, p99 difference {o99 - b99:+.2f} ms")
        print(f"meter samples: stored {stored_rate:.1f}/s of {offered_rate:.1f}/s sent "
              f"({stored_rate / offered_rate:.2f}x), backlog after the window {backlog}; direct registrations "
              f"{direct:.1f}/s (stored rate {stored_rate / direct:.2f}x of the data service's capacity)")
        print(f"idle wake-ups: interface thread {idle_loop:.1f}/s, pool {idle_pool:.1f}/s "
              f"({THERMOSTATS} thermostats, {MODULES} modules, {3 * METERS + 1} meter endpoints; the 10 ms loop: 100/s)")
    finally:
        if ctl:
            ctl.kill()
        db.kill()
        for f in thermostats + modules:
            f.close()


if __name__ == "__main__":
    main()
