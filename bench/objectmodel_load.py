#!/usr/bin/python3
"""The object model against a real NCDBServer, each figure beside its bare call in the same run:

- a script's 10,000 reads of E.IsOn through nc_pasrun --nc, against 10,000 GetEndpointValueBoolean
  calls through the bare C++ proxy (bench_objectmodel ison), both timed as whole processes; target at
  most 1.2x;
- Count of a fresh collection of 5,000 endpoints against the bare GetEndpoints (bench_objectmodel
  count); target at most 1.5x;
- E.Name read late bound against bench_automation's table-driven reference (bench_objectmodel
  latebound); target at most 1.5x.

Run as root inside a namespace of its own, with the Release build of build/bench:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/objectmodel_load.py
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, helper_program, wait_port  # noqa: E402
from test_nidoraip import ok  # noqa: E402

READS = 10000
BENCH = os.environ.get("NC_BENCH_PROGRAM", os.path.join(HERE, "../build/bench/bench/bench_objectmodel"))


def store_endpoint(device_id, name, caps=1):
    endpoint = {"EndpointID": 0, "ScriptObjectID": name, "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
                "Description": name, "Address": "1", "EndpointType": 1, "Functional": True, "Capabilities": caps,
                "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


def timed(argv, rounds=3):
    """The best wall time of the program over the rounds, and its output."""
    best, out = 1e300, ""
    for _ in range(rounds):
        t0 = time.monotonic()
        r = subprocess.run(argv, capture_output=True, text=True, check=True, timeout=600)
        best = min(best, time.monotonic() - t0)
        out = r.stdout
    return best, out


def main():
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        # The programs and tools started here call the database server of this data folder, on its socket.
        os.environ["NC_DATA_DIR"] = str(tmp / "Data")
        db = Program("NCDBServer", tmp / "Data", env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        try:
            wait_port(8001)
            device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "bench", "DeviceModel": "", "Description": "bench",
                      "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
            device_id = ok("StoreDevice", Device=device)
            switch = store_endpoint(device_id, "switch1")
            ok("SetEndpointValueStr", EndpointID=switch, ValueType="evtOn", Value="1")

            script = tmp / "ison.pas"
            script.write_text("var E, I, N;\nbegin\n  E := NC.Endpoints.ItemByEndpointID(%d);\n  N := 0;\n"
                              "  for I := 1 to %d do\n    if E.IsOn then N := N + 1;\n  WriteLn(N);\nend;\n"
                              % (switch, READS))
            bare, out = timed([BENCH, "ison", str(READS), str(switch)])
            assert out.strip() == str(READS), out
            scripted, out = timed([helper_program("nc_pasrun"), "--nc", str(script)])
            assert out.strip() == str(READS), out
            print("E.IsOn x %d by script %8.1f ms   bare proxy %8.1f ms   ratio %.2f (target <= 1.2)"
                  % (READS, scripted * 1e3, bare * 1e3, scripted / bare))

            for i in range(5000 - 1):
                store_endpoint(device_id, "light%d" % i)
            print(subprocess.run([BENCH, "count", "10"], capture_output=True, text=True, check=True).stdout, end="")
            print(subprocess.run([BENCH, "latebound"], capture_output=True, text=True, check=True).stdout, end="")
        finally:
            db.kill()


if __name__ == "__main__":
    main()
