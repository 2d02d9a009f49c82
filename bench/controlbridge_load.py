#!/usr/bin/python3
"""SwitchEndpoint through the chain to simulated maker IP devices, with 1 and with 20 concurrent
clients: calls per second and latency percentiles.

The chain: the control routine (in tests/nc_controlhook, reading the endpoint and storing evtOn
through NCDBServer's data service on port 8001), a connection to NCServer on port 9000, UDP across
the veth rig to the device simulator, its ACK back the same way. The reference, measured in the
same run, is the maker IP hook's SwitchOn alone (the same port-9000 round trip to the device,
without the routine's endpoint read and value store); the difference is the routine's own cost.

Run as root inside a namespace of its own, with the programs built (build/ci or NC_PROGRAM_DIR):
    tests/system/nsrun /usr/bin/python3 bench/controlbridge_load.py [calls]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import nidoraipsim as sim  # noqa: E402
from rig_bench import bench_rig, percentile  # noqa: E402

DEVICES = [(sim.KINDS[i % 4], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(20)]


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


if __name__ == "__main__":
    main()
