#!/usr/bin/python3
"""The automatic switch-off of many endpoints at once: 1,000 virtual endpoints, on, whose off time
falls in the same second. Measured: the time from that second until NCServer's auto-off thread has
switched all of them off through NCDBServer. The reference in the same run is one Python client on
loopback making the same calls per endpoint (read the time-out, remove it, switch off through the
control service) one after the other, with NCServer not running.

Run as root inside a namespace of its own:
    tests/system/nsrun /usr/bin/python3 bench/autooff_load.py [endpoints]
with NC_PROGRAM_DIR pointing at the programs (Release build: build/bench/Server).
"""
import os
import subprocess
import sys
import tempfile
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, wait_for, wait_port  # noqa: E402

SERVICE = "http://127.0.0.1:8001/json/DBService/"
CONTROL = "http://127.0.0.1:8001/json/ControlService/"
UNIX_EPOCH_DAYS = 25569


def utc_days(seconds):
    return UNIX_EPOCH_DAYS + seconds / 86400


class Client:
    def __init__(self):
        self.session = requests.Session()

    def __call__(self, url, operation, **body):
        r = self.session.post(url + operation, json=body, timeout=60)
        assert r.status_code == 200, r.text
        return r.json().get("Result")


def endpoints(call, count):
    device = call(SERVICE, "StoreDevice", Device={
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V", "Description": "virtual",
        "Technology": 100, "Managed": True, "Address": "", "IsOnline": False, "Parameters": []})
    return [call(SERVICE, "StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": f"lamp{i}", "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
        "Description": f"lamp {i}", "Address": str(i), "EndpointType": 1, "Functional": True, "Capabilities": 1,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []})
        for i in range(count)]


def arm(call, ids, due):
    """Every endpoint on, due to go off at the UTC time due (seconds since the epoch)."""
    for e in ids:
        call(SERVICE, "SetEndpointValueBoolean", EndpointID=e, ValueType="evtOn", Value=True)
        call(SERVICE, "SetEndpointValueStr", EndpointID=e, ValueType="evtOffTimeout", Value=repr(utc_days(due)))


def all_off(call, ids):
    wanted = set(ids)
    off = {v["EndpointID"] for v in call(SERVICE, "GetEndpointValues")
           if v["ValueType"] == "evtOn" and v["Value"] == "0" and v["EndpointID"] in wanted}
    return off == wanted


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        os.mkdir(data)
        db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        ctl = None
        try:
            wait_port(8001)
            call = Client()
            ids = endpoints(call, count)

            arm(call, ids, time.time() - 1)
            began = time.monotonic()
            for e in call(SERVICE, "GetEndpointsToTurnOff"):
                call(SERVICE, "GetEndpointValueDateTime", EndpointID=e["EndpointID"], ValueType="evtOffTimeout")
                call(SERVICE, "RemoveEndpointValue", EndpointID=e["EndpointID"], ValueType="evtOffTimeout")
                assert call(CONTROL, "SwitchEndpoint", EndpointID=e["EndpointID"], TurnOn=False) is True
            reference = time.monotonic() - began
            assert all_off(call, ids)

            ctl = Program("NCServer", data, output=subprocess.DEVNULL)
            wait_port(9000)
            setup = 0.2 * count / 100 + 3  # room to arm them all before they are due
            due = time.time() + setup
            arm(call, ids, due)
            left = due - time.time()
            assert left > 0, "arming took longer than planned"
            time.sleep(left)
            began = time.monotonic()
            wait_for(lambda: all_off(call, ids), 300, 0.02, "every endpoint off")
            ours = time.monotonic() - began
            print(f"{count} endpoints due at once: all off after {ours:.2f} s; one Python client's same calls "
                  f"{reference:.2f} s: {ours / reference:.2f}x (target 1.2x)")
        finally:
            if ctl:
                ctl.stop()
            db.stop()


if __name__ == "__main__":
    main()
