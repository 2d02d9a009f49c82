#!/usr/bin/python3
"""A macro's reaction to a wall switch, against a real NCDBServer and NCMacroHost: a one-step macro
(switch on a virtual lamp) started by its trigger when another virtual endpoint is switched on,
timed from the trigger's store to the lamp's stored value, beside the same SwitchEndpoint posted
directly in the same run. The difference is the macro host's share (its start, reading the macro and
the endpoints, the command); target p50 under 30 ms, p99 under 100 ms. To tell the host's start from
its work, the same run also times the host run by hand on the same macro (start to exit), and the
start of `curl --version`, which loads the same HTTP library and the libraries it needs.

Run as root inside a namespace of its own, with the Release build of build/bench:
    NC_PROGRAM_DIR=build/bench/Server tests/system/nsrun /usr/bin/python3 bench/macrohost_latency.py [runs]
"""
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, wait_port  # noqa: E402

DATA = "http://127.0.0.1:8001/json/DBService/"
CONTROL = "http://127.0.0.1:8001/json/ControlService/"
session = requests.Session()


def call(base, operation, **params):
    r = session.post(base + operation, json=params, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def ok(operation, **params):
    return call(DATA, operation, **params)


def virtual_endpoint(name):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "", "Description": name,
              "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
    endpoint = {"EndpointID": 0, "ScriptObjectID": name, "DeviceID": ok("StoreDevice", Device=device),
                "DeviceAddress": "", "DeviceModel": "", "Description": name, "Address": "1", "EndpointType": 2,
                "Functional": True, "Capabilities": 1, "Technology": 0, "OffDownImageFormat": "png",
                "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


def store_macro(database, lamp, button):
    with sqlite3.connect(database) as db:
        db.execute("INSERT INTO Macros (MacroID, Description, TriggersEnabled, LastExecutionResult) "
                   "VALUES (1, 'Lamp', 1, 0)")
    macro = ok("GetMacro", MacroID=1)
    macro["Steps"] = [{"ExtensionName": "Corvalis", "StepType": 10, "ParamInt1": lamp, "ParamInt2": 0,
                       "ParamInt3": 0, "ParamInt4": 0, "ParamStr1": "", "ParamStr2": "", "ParamStr3": "",
                       "ParamStr4": ""}]
    ok("StoreMacro", Macro=macro)
    with sqlite3.connect(database) as db:
        db.execute("INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TimeType) VALUES (1, 4, ?, 3)",
                   (button,))
    ok("StoreMacro", Macro=ok("GetMacro", MacroID=1))


def until_on(lamp, started):
    while ok("GetEndpointValueStr", EndpointID=lamp, ValueType="evtOn") != "1":
        pass
    return time.monotonic() - started


def timed_process(argv, env=None):
    started = time.monotonic()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        db = Program("NCDBServer", tmp / "Data", env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        try:
            wait_port(8001)
            button, lamp = virtual_endpoint("button"), virtual_endpoint("lamp")
            store_macro(tmp / "Data" / "NidoraCore.sqlite", lamp, button)
            triggered, direct = [], []
            for _ in range(runs):
                for endpoint in (button, lamp):
                    ok("SetEndpointValueInteger", EndpointID=endpoint, ValueType="evtOn", Value=0)
                started = time.monotonic()
                ok("SetEndpointValueInteger", EndpointID=button, ValueType="evtOn", Value=1)
                triggered.append(until_on(lamp, started))
                # The next trigger must find the macro ended, else the server does not start it again.
                while ok("GetMacro", MacroID=1)["State"] != "msIdle":
                    time.sleep(0.001)

                ok("SetEndpointValueInteger", EndpointID=lamp, ValueType="evtOn", Value=0)
                started = time.monotonic()
                assert call(CONTROL, "SwitchEndpoint", EndpointID=lamp, TurnOn=True) is True
                direct.append(until_on(lamp, started))
            macro = ok("GetMacro", MacroID=1)
            assert macro["LastExecutionResult"] == 1, macro
            host = os.path.join(os.environ.get("NC_PROGRAM_DIR", os.path.join(HERE, "../build/bench/Server")),
                                "NCMacroHost")
            env = dict(os.environ, NC_DATA_DIR=str(tmp / "Data"))
            by_hand = [timed_process([host, "1", str(tmp / "out.txt")], env) for _ in range(runs)]
            curl = [timed_process(["curl", "--version"]) for _ in range(runs)]
        finally:
            db.kill()
    for name, values in (("trigger to stored value", triggered), ("SwitchEndpoint directly", direct),
                         ("host run by hand", by_hand), ("curl --version", curl)):
        print("%-26s p50 %7.2f ms   p99 %7.2f ms   mean %7.2f ms"
              % (name, percentile(values, 50) * 1e3, percentile(values, 99) * 1e3, statistics.mean(values) * 1e3))
    print("macro host's share         p50 %7.2f ms (target < 30)   p99 %7.2f ms (target < 100)"
          % ((percentile(triggered, 50) - percentile(direct, 50)) * 1e3,
             (percentile(triggered, 99) - percentile(direct, 99)) * 1e3))
    print("ratio trigger / direct     p50 %7.1f x      p99 %7.1f x"
          % (percentile(triggered, 50) / percentile(direct, 50), percentile(triggered, 99) / percentile(direct, 99)))
    print("ratio host by hand / curl --version start   p50 %5.2f x"
          % (percentile(by_hand, 50) / percentile(curl, 50)))


if __name__ == "__main__":
    main()
