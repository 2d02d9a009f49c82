#!/usr/bin/python3
"""From StartScript to the result in ScriptFinished for a Pascal-like script whose Main is empty,
run by NCScriptHost, against the same road with a stand-in host (a shell script that writes nothing
and exits 0) in the same run: the difference is what the host itself costs (its start, the object
model's root, compiling and linking the script). Both servers poll ScriptFinished every 2 ms over one
kept-alive connection. Target: p99 under 100 ms.

Run as root inside a namespace of its own, with the programs built in Release:
    NC_PROGRAM_DIR=build/bench/Server tests/system/nsrun /usr/bin/python3 bench/scripthost_start.py [runs]
"""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, program, wait_port  # noqa: E402

STAND_IN = "#!/bin/sh\nexit 0\n"


def call(conn, operation, params):
    conn.request("POST", "/json/DBService/" + operation, json.dumps(params))
    reply = conn.getresponse()
    body = json.loads(reply.read())
    if reply.status != 200:
        raise SystemExit(f"{operation}: {body}")
    return body


def measure(server_exe, root, runs):
    """Milliseconds from StartScript to a finished ScriptFinished, each run."""
    data = root / "Data"
    data.mkdir()
    server = Program(str(server_exe), data, (), None, output=subprocess.DEVNULL)
    try:
        wait_port(8001)
        conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=30)
        content = "cHJvY2VkdXJlIE1haW47IGJlZ2luIGVuZDs="  # procedure Main; begin end;
        call(conn, "StoreScriptFile", {"ScriptFileName": "Empty.pas", "Content": content, "ExternalScripts": []})
        times = []
        for i in range(runs + 3):
            t0 = time.perf_counter()
            handle = call(conn, "StartScript", {"ScriptFile": "Empty.pas"})["Result"]
            while True:
                r = call(conn, "ScriptFinished", {"ScriptHandle": handle})
                if r["Result"]:
                    break
                time.sleep(0.002)
            if not r["Success"]:
                raise SystemExit("the script failed: " + r["ErrorMessage"])
            if i >= 3:  # the first runs warm the page cache
                times.append((time.perf_counter() - t0) * 1000)
        return sorted(times)
    finally:
        server.kill()


def pct(times, p):
    return times[min(len(times) - 1, int(len(times) * p / 100))]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        real = measure(program("NCDBServer"), tmp / "real", runs)
        stand_in_dir = tmp / "standin" / "Server"
        stand_in_dir.mkdir(parents=True)
        shutil.copy2(program("NCDBServer"), stand_in_dir / "NCDBServer")
        (stand_in_dir / "NCScriptHost").write_text(STAND_IN)
        (stand_in_dir / "NCScriptHost").chmod(0o755)
        ref = measure(stand_in_dir / "NCDBServer", tmp / "standin", runs)
    for name, t in (("NCScriptHost", real), ("stand-in shell host", ref)):
        print(f"{name:20s} p50 {pct(t, 50):7.1f} ms   p99 {pct(t, 99):7.1f} ms")
    print(f"ratio p50 {pct(real, 50) / pct(ref, 50):.2f}   p99 {pct(real, 99) / pct(ref, 99):.2f}   "
          f"(target: NCScriptHost p99 under 100 ms)")


if __name__ == "__main__":
    main()
