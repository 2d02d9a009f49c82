#!/usr/bin/python3
"""SwitchEndpoint through the chain to simulated maker IP devices, with 1 and with 20 concurrent
clients: calls per second and latency percentiles. Then, as an app sends them to the control service
on port 8001: SwitchEndpoint, ThermostatSet and StartScene (a scene of the 20 maker IP endpoints and
20 virtual ones), each against SwitchEndpoint's round trip in the same run.

The chain: the control routine (in tests/nc_controlhook, reading the endpoint and storing evtOn
through NCDBServer's data service on port 8001), a connection to NCServer on port 9000, UDP across
the veth rig to the device simulator, its ACK back the same way. The reference, measured in the
same run, is the maker IP hook's SwitchOn alone (the same port-9000 round trip to the device,
without the routine's endpoint read and value store); the difference is the routine's own cost.

Run as root inside a namespace of its own, with the programs built (build/ci or NC_PROGRAM_DIR):
    tests/system/nsrun /usr/bin/python3 bench/controlbridge_load.py [calls]
"""
import http.client
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import nidoraipsim as sim  # noqa: E402
from rig_bench import bench_rig, percentile  # noqa: E402

DEVICES = [(sim.KINDS[i % 4], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(20)]


def post(connection, operation, body):
    connection.request("POST", "/json/ControlService/" + operation, json.dumps(body),
                       {"Content-Type": "application/json"})
    reply = connection.getresponse()
    data = reply.read()
    assert reply.status == 200, data
    return json.loads(data)["Result"]


def timed_calls(operation, bodies):
    connection = http.client.HTTPConnection("127.0.0.1", 8001, timeout=60)
    latencies = []
    for body in bodies:
        start = time.perf_counter()
        assert post(connection, operation, body) is True, (operation, body)
        latencies.append((time.perf_counter() - start) * 1000)
    connection.close()
    return latencies


def store(operation, **record):
    connection = http.client.HTTPConnection("127.0.0.1", 8001, timeout=60)
    connection.request("POST", "/json/DBService/" + operation, json.dumps(record), {"Content-Type": "application/json"})
    reply = json.loads(connection.getresponse().read())
    connection.close()
    return reply["Result"]


def control_service(rig, calls):
    """The three commands through port 8001, one client, as an app sends them."""
    endpoints = list(rig.endpoints.values())
    virtual_device = store("StoreDevice", Device={"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V",
                                                  "Description": "virtual", "Technology": 100, "Managed": True,
                                                  "Address": "", "IsOnline": False, "Parameters": []})
    virtual = [store("StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": f"v{i}", "DeviceID": virtual_device, "DeviceAddress": "",
        "DeviceModel": "", "Description": f"virtual {i}", "Address": str(i), "EndpointType": 2, "Functional": True,
        "Capabilities": 3, "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png",
        "Parameters": []}) for i in range(20)]
    scene = store("StoreScene", Scene={
        "SceneID": 0, "ScriptObjectID": "", "Description": "bench", "NidoraAddress": 0, "Enabled": True,
        "Endpoints": [{"EndpointID": e, "EndpointDescription": "", "EndpointType": 0, "On_": True,
                       "DimOrPosition": 40 + i, "Hue": 0, "Saturation": 0, "HueDelay": 0}
                      for i, e in enumerate(endpoints + virtual)]})
    results = {
        "SwitchEndpoint": timed_calls("SwitchEndpoint", [{"EndpointID": endpoints[i % 20], "TurnOn": i % 2 == 0}
                                                         for i in range(calls)]),
        "ThermostatSet": timed_calls("ThermostatSet", [{"EndpointID": endpoints[i % 20], "Mode": 2 + i % 2,
                                                        "FanMode": 255, "DesiredTempC": 20 + i % 5, "Flags": 0}
                                                       for i in range(calls)]),
        "StartScene": timed_calls("StartScene", [{"SceneID": scene, "ExceptTechnology": 0}] * calls),
    }
    print(f"\nthrough the control service on port 8001, {calls} calls each, one client")
    print(f"{'':34} {'p50 ms':>8} {'p99 ms':>8} {'p50 / SwitchEndpoint':>22}")
    reference = percentile(results["SwitchEndpoint"], 0.5)
    for name, lat in results.items():
        print(f"{name:34} {percentile(lat, 0.5):8.2f} {percentile(lat, 0.99):8.2f} "
              f"{percentile(lat, 0.5) / reference:22.2f}")


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    with bench_rig(DEVICES) as (r, ask, _):
        endpoints = list(r.endpoints.values())
        macs = list(r.endpoints)
        print(f"{calls} calls each, 20 simulated maker IP devices")
        print(f"{'':34} {'calls/s':>9} {'p50 ms':>8} {'p99 ms':>8}")
        results = {}
        for threads in (1, 20):
            for label, command in (
                    ("hook SwitchOn (reference)",
                     {"op": "ip.SwitchOn", "calls": [[macs[i % 20], 1] for i in range(calls)]}),
                    ("SwitchEndpoint",
                     {"name": "SwitchEndpoint", "calls": [[endpoints[i % 20], i % 2 == 0] for i in range(calls)]})):
                answer = ask(cmd="load", threads=threads, **command)
                lat = [v / 1000 for v in answer["latencies_us"]]
                rate = len(lat) / answer["seconds"]
                results[(label, threads)] = (rate, percentile(lat, 0.5), percentile(lat, 0.99))
                print(f"{label + f', {threads} client(s)':34} {rate:9.0f} {percentile(lat, 0.5):8.2f} "
                      f"{percentile(lat, 0.99):8.2f}   failed {answer['failed']}")
        for threads in (1, 20):
            ref = results[("hook SwitchOn (reference)", threads)]
            chain = results[("SwitchEndpoint", threads)]
            print(f"{threads:2} client(s): SwitchEndpoint p99 / reference p99 = {chain[2] / ref[2]:.2f}, "
                  f"routine's own cost at p50 = {chain[1] - ref[1]:.2f} ms")
        control_service(r, calls // 4)


if __name__ == "__main__":
    main()
