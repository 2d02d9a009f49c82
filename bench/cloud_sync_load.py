#!/usr/bin/python3
"""NCDBServer's link with the cloud platform, against the platform's stand-in
(tests/system/pinwheel_platform.py, TLS on port 443):

1. A home of 1,000 devices and 5,000 endpoints: one full UpdateControllerData (the endpoints' serial
   moved; every list read again, every packet built, sent), from the change to the request's arrival
   at the stand-in, against the data service's own GetEndpoints plus GetEndpointValues on port 8001
   (the same lists, read by an app) in the same run, before the link is set: read again just after
   an endpoint changed (the cache reload the upload pays too) and from the warm cache. Best and
   median of the rounds; the change waits up to one pass (100 ms) before it is seen, which the best
   round mostly leaves out. Target: 3x.
2. The idle sync thread's CPU (no change, the platform holding each poll 10 s), as a share of one
   core, beside a bare thread that only wakes every 100 ms as the sync's passes do (the floor the
   machine's scheduler sets). Target: under 0.1%.
3. In the maker IP rig: a cloud TurnOn from the moment the stand-in releases it (the held poll
   answers) to RespondCommand's arrival, against SwitchEndpoint sent to port 8001 for the same
   simulated device. Target: within 20 ms of it.

Run as root inside a namespace of its own, with the programs built in Release:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/cloud_sync_load.py [rounds]
"""
import http.client
import json
import logging
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import nidoraipsim as sim  # noqa: E402
from ncsystem import Program, wait_for, wait_port  # noqa: E402
from pinwheel_platform import PinwheelPlatform  # noqa: E402
from rig_bench import bench_rig  # noqa: E402

TOKEN = "bench-token-0001"


class Service:
    def __init__(self, path):
        self.path = path
        self.connection = http.client.HTTPConnection("127.0.0.1", 8001, timeout=120)

    def raw(self, operation, body):
        self.connection.request("POST", self.path + operation, json.dumps(body), {"Content-Type": "application/json"})
        reply = self.connection.getresponse()
        data = reply.read()
        assert reply.status == 200, data[:500]
        return data

    def __call__(self, operation, **body):
        return json.loads(self.raw(operation, body)).get("Result")


def build_home(db, devices=1000, per_device=5):
    endpoints = []
    kinds = [(1, 0), (2, 0), (14, 0x40000), (10, 0), (4, 0)]
    for d in range(devices):
        device = db("StoreDevice", Device={"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "NCX",
                                           "Description": "Device %04d" % d, "Technology": 7, "Managed": False,
                                           "Address": "0A00%08X" % d, "IsOnline": True, "Parameters": []})
        for e in range(per_device):
            kind, capabilities = kinds[e % len(kinds)]
            endpoints.append(db("StoreEndpoint", Endpoint={
                "EndpointID": 0, "ScriptObjectID": "", "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
                "Description": "Endpoint %04d.%d" % (d, e), "Address": str(e + 1), "EndpointType": kind,
                "Functional": True, "Capabilities": capabilities, "Technology": 0, "OffDownImageFormat": "png",
                "OnUpImageFormat": "png", "Parameters": []}))
    for i, endpoint in enumerate(endpoints):
        db("SetEndpointValueStr", EndpointID=endpoint, ValueType="evtOn", Value=str(i % 2))
    return endpoints


def cpu_of_thread(pid, name):
    """User and system time (clock ticks) of the process's thread of that name."""
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            if f.read().strip() != name:
                continue
        with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    raise SystemExit("no thread " + name)


def upload_and_idle(rounds):
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        data = tmp / "Data"
        data.mkdir()
        platform = PinwheelPlatform(port=443, ca_path=str(tmp / "ca.pem"))
        server = Program("NCDBServer", data, (), {"NC_CA_FILE": platform.ca_path}, output=subprocess.DEVNULL)
        try:
            wait_port(8001)
            db = Service("/json/DBService/")
            endpoints = build_home(db)

            def read_lists():
                started = time.monotonic()
                db.raw("GetEndpoints", {})
                db.raw("GetEndpointValues", {})
                return time.monotonic() - started

            # Measured before the link, so the sync's own reading does not share the main loop.
            cached, changed_lists = [], []
            for r in range(rounds):
                cached.append(read_lists())
                endpoint = db("GetEndpoint", EndpointID=endpoints[-1 - r])
                endpoint["Description"] += "?"
                db("StoreEndpoint", Endpoint=endpoint)
                changed_lists.append(read_lists())

            db("SetupSetStratolab", Settings={"AccessToken": TOKEN, "ServerName": "127.0.0.1"})
            wait_for(lambda: any("args" in c for c in platform.ops("UpdateControllerData")), timeout=60,
                     what="the first upload")
            time.sleep(1)

            uploads = []
            for r in range(rounds):
                before = len(platform.ops("UpdateControllerData"))
                endpoint = db("GetEndpoint", EndpointID=endpoints[r])
                endpoint["Description"] += "!"
                db("StoreEndpoint", Endpoint=endpoint)
                changed = time.monotonic()
                wait_for(lambda: len(platform.ops("UpdateControllerData")) > before, timeout=60, what="the upload")
                call = platform.ops("UpdateControllerData")[before]
                assert "error" not in call, call["error"]
                assert call["args"]["updateEndpoints"] and len(call["args"]["devices"]) == 1000
                uploads.append(call["at"] - changed)
                # The stand-in's checking of a large upload takes longer than the upload: let the
                # server have its answer before the next change, or that change waits for it.
                time.sleep(0.2 + (call["at"] - changed) + 2.0)

            time.sleep(1)
            ticks = os.sysconf("SC_CLK_TCK")
            seconds = 20
            before = cpu_of_thread(server.proc.pid, "Stratolab sync")
            time.sleep(seconds)
            idle = (cpu_of_thread(server.proc.pid, "Stratolab sync") - before) / ticks / seconds
        finally:
            server.kill()
            platform.close()
    return uploads, changed_lists, cached, idle


BARE_TIMER = """
import time
started = time.thread_time()
for _ in range(%d):
    time.sleep(0.1)
print(time.thread_time() - started)
"""


def bare_timer_thread(seconds=20):
    """CPU share of one core of a thread that only wakes every 100 ms."""
    out = subprocess.run([sys.executable, "-c", BARE_TIMER % (seconds * 10)], capture_output=True, text=True,
                         check=True).stdout
    return float(out) / seconds


def turn_on_latency(rounds):
    platform_holder = {}

    def prepare(tmp):
        platform = PinwheelPlatform(port=443, ca_path=str(tmp / "ca.pem"))
        platform_holder["p"] = platform
        os.environ["NC_CA_FILE"] = platform.ca_path

    devices = [(sim.KINDS[0], (0x0A1B2C000001).to_bytes(6, "big"))]
    try:
        with bench_rig(devices, prepare) as (rig, ask, tmp):
            platform = platform_holder["p"]
            db = Service("/json/DBService/")
            control = Service("/json/ControlService/")
            [(name, endpoint)] = rig.endpoints.items()
            db("SetupSetStratolab", Settings={"AccessToken": TOKEN, "ServerName": "127.0.0.1"})
            wait_for(lambda: platform.ops("RetrievePendingCommands"), timeout=30, what="the first poll")

            direct, cloud = [], []
            for r in range(rounds):
                started = time.monotonic()
                assert control("SwitchEndpoint", EndpointID=endpoint, TurnOn=bool(r % 2)) is True
                direct.append(time.monotonic() - started)

                answered = len(platform.ops("RespondCommand"))
                # The poll is held: the command goes out as soon as it is added.
                wait_for(lambda: platform.waiting_polls() > 0, timeout=30, what="a held poll")
                released = time.monotonic()
                platform.add_commands([{"Command": {"CommandID": r + 1, "CommandType": 1, "DeviceID": 0, "EndpointID": 0,
                                                    "OnOff": {"AutomaticOverrideMinutes": 0,
                                                              "CommandType": 0 if r % 2 == 0 else 1}},
                                        "DeviceAddress": name, "EndpointAddress": "1"}])
                wait_for(lambda: len(platform.ops("RespondCommand")) > answered, timeout=30, what="the answer")
                response = platform.ops("RespondCommand")[answered]
                assert response["args"]["response"]["ResponseType"] == 0, response
                cloud.append(response["at"] - released)
    finally:
        if "p" in platform_holder:
            platform_holder["p"].close()
    return cloud, direct


def ms(values):
    return "best %7.1f ms, median %7.1f ms" % (min(values) * 1000, statistics.median(values) * 1000)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    logging.disable(logging.CRITICAL)
    uploads, changed_lists, cached, idle = upload_and_idle(rounds)
    bare = bare_timer_thread()
    print("A home of 1,000 devices and 5,000 endpoints")
    print("  full UpdateControllerData, change to arrival   " + ms(uploads))
    print("  GetEndpoints + GetEndpointValues on port 8001")
    print("    just after an endpoint changed               " + ms(changed_lists))
    print("    from the warm cache                          " + ms(cached))
    print("  ratio to the reads after a change (best/best)  %7.2f  (target at most 3)"
          % (min(uploads) / min(changed_lists)))
    print("  ratio to the cached reads (best/best)          %7.2f" % (min(uploads) / min(cached)))
    print("  idle sync thread                               %7.4f%% of a core  (target under 0.1%%)" % (idle * 100))
    print("  a bare thread waking every 100 ms              %7.4f%% of a core" % (bare * 100))
    print("  ratio of the two                               %7.2f" % (idle / bare if bare else float("inf")))
    cloud, direct = turn_on_latency(rounds)
    print("TurnOn to a simulated maker IP device")
    print("  cloud command, release to RespondCommand       " + ms(cloud))
    print("  SwitchEndpoint on port 8001                    " + ms(direct))
    print("  difference of the medians                      %7.1f ms  (target within 20 ms)"
          % ((statistics.median(cloud) - statistics.median(direct)) * 1000))


if __name__ == "__main__":
    main()
