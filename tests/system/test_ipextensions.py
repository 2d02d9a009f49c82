"""The generic IP interface in the whole suite: NCDBServer and NCServer with a device of each
extension's model stored through the data service, and the stand-ins of tests/system/ipext_fakes.py
on their fixed addresses: radio thermostats on 127.0.0.2:80 (and a hanging one on 127.0.0.5:80),
the Nest relay over TLS on 127.0.0.3:443 (the [Hosts] Portal setting), a sensor module on
127.0.0.4:80, and power meters connecting to ports 7000 and 7001. Commands go through port 9000
with tests/nc_controlhook."""
import json
import os
import socket
import subprocess
import sys
import threading
import time

import pytest
import requests

from ncsystem import helper_program, read_logs, wait_for, wait_port

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipext_fakes as fakes  # noqa: E402

SERVICE = "http://127.0.0.1:8001/json/DBService/"
TOKEN = "nest-secret-token-7f3a"


def ok(operation, **body):
    r = requests.post(SERVICE + operation, json=body, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def value(endpoint, kind):
    return ok("GetEndpointValueDouble", EndpointID=endpoint, ValueType=kind)


def has_value(endpoint, kind):
    return ok("EndpointHasValue", EndpointID=endpoint, ValueType=kind)


def store(model, address, endpoints, parameters=()):
    """A device of the model with endpoints given as (type, address); their IDs."""
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": model + address, "DeviceModel": model,
              "Description": model, "Technology": 5, "Managed": False, "Address": address, "IsOnline": False,
              "Parameters": [{"Name": n, "Value": v} for n, v in parameters]}
    device_id = ok("StoreDevice", Device=device)
    ids = []
    for kind, number in endpoints:
        endpoint = {"EndpointID": 0, "ScriptObjectID": "%s%s_%s" % (model, address, number), "DeviceID": device_id,
                    "DeviceAddress": "", "DeviceModel": "", "Description": "%s %s" % (model, number),
                    "Address": number, "EndpointType": kind, "Functional": True, "Capabilities": 0,
                    "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
        ids.append(ok("StoreEndpoint", Endpoint=endpoint))
    return ids


class Driver:
    """tests/nc_controlhook: one JSON command a line."""

    def __init__(self, data_dir):
        self.proc = subprocess.Popen([helper_program("nc_controlhook")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=dict(os.environ, NC_DATA_DIR=str(data_dir)))

    def send(self, op, *args):
        self.proc.stdin.write(json.dumps({"cmd": "hook", "op": op, "args": list(args)}) + "\n")
        self.proc.stdin.flush()

    def answer(self):
        return json.loads(self.proc.stdout.readline())

    def hook(self, op, *args):
        started = time.monotonic()
        self.send(op, *args)
        answer = self.answer()
        answer["seconds"] = time.monotonic() - started
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=20)


def sqlite(path, statement):
    return subprocess.run(["sqlite3", str(path), statement], check=True, capture_output=True, text=True).stdout.split()


@pytest.fixture
def home(start, tmp_path):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Hosts]\r\nPortal=127.0.0.3\r\n[IP Interface]\r\nWorkerThreads=4\r\n")
    thermostat = fakes.ThermostatFake("127.0.0.2", 80)
    hanging = fakes.ThermostatFake("127.0.0.5", 80)
    module = fakes.ModuleFake("127.0.0.4", 80)
    relay = fakes.RelayFake("127.0.0.3", 443, tns_host="127.0.0.3", ca_path=str(tmp_path / "relay-ca.pem"))
    driver = None
    try:
        db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
        wait_port(8001)

        class Home:
            pass
        h = Home()
        h.data, h.db, h.thermostat, h.hanging, h.module, h.relay = data, db, thermostat, hanging, module, relay
        h.ct30 = store("RT-CT-30", "127.0.0.2", [(12, "1")])[0]
        h.stuck = store("RT-CT-30", "127.0.0.5", [(12, "1")])[0]
        h.nest = store("NT-TH-01", "TH1", [(12, "1")], [("AccessToken", TOKEN)])[0]
        h.meter = store("PM-SMART-3", "M1", [(17, "1"), (17, "2"), (17, "3")])
        h.sensor = store("EXEMYS-RME1-PT", "127.0.0.4", [(14, "1")])[0]
        h.ctl = start("NCServer", env={"NC_CA_FILE": relay.ca_path})
        wait_port(9000)
        h.ctl.wait_log("Power meter smart interface: listening on ports 7000 and 7001.")
        driver = h.driver = Driver(data)
        yield h
        driver.close()
        driver = None
        assert h.ctl.stop()[0] == 0
        assert db.stop()[0] == 0
    finally:
        if driver:
            driver.proc.kill()
        for fake in (thermostat, hanging, module, relay):
            fake.close()


def test_readings_land_in_the_data_service_and_commands_answer_as_the_devices_did(home):
    h = home
    # The thermostats' states, in degrees Celsius.
    # A reading's values and the endpoint's capabilities are separate stores: wait for all of them.
    readings = [(h.ct30, "evtMeasuredTemperatureC"), (h.ct30, "evtThermostatDesiredTempC"),
                (h.nest, "evtMeasuredTemperatureC"), (h.nest, "evtThermostatDesiredTempC")]
    wait_for(lambda: all(has_value(e, t) for e, t in readings)
             and ok("GetEndpoint", EndpointID=h.nest)["Capabilities"] != 0, what="the thermostats' first readings")
    assert value(h.ct30, "evtMeasuredTemperatureC") == 22.5
    assert value(h.ct30, "evtThermostatDesiredTempC") == 20
    assert value(h.nest, "evtMeasuredTemperatureC") == 21.5
    assert value(h.nest, "evtThermostatDesiredTempC") == 21
    assert ok("GetEndpoint", EndpointID=h.nest)["Capabilities"] == 0x2C00

    # Commands through port 9000 reach the thermostat and the relay and answer as they did.
    answer = h.driver.hook("generic.ThermostatSetDesiredTemp", h.ct30, 21.3)
    assert answer["result"] is True, answer
    assert [c["body"] for c in h.thermostat.taken("POST")][-2:] == ['{"t_heat":70}', '{"hold":1}']
    assert wait_for(lambda: value(h.ct30, "evtThermostatDesiredTempC") == 21.3, what="the stored set point")
    answer = h.driver.hook("generic.ThermostatSetMode", h.nest, 3)
    assert answer["result"] is True, answer
    assert [c["body"] for c in h.relay.taken("NestPut")] == ['{"hvac_mode":"cool"}']
    wait_for(lambda: value(h.nest, "evtThermostatMode") == 3, what="the stored Nest mode")
    h.thermostat.refuse = True
    answer = h.driver.hook("generic.ThermostatSetMode", h.ct30, 0)
    assert answer["result"] is False, answer
    h.relay.fail = ["NestPut"]
    answer = h.driver.hook("generic.ThermostatSetDesiredTemp", h.nest, 24)
    assert answer["result"] is False, answer

    # Meters: instantaneous values, then energy; each phase endpoint gets its sample.
    with socket.create_connection(("127.0.0.1", 7000)) as instant, socket.create_connection(("127.0.0.1", 7001)) as energy:
        instant.sendall(fakes.meter_record("M1", 1700000000, [("R", 230, 300, 400), ("S", 231, 0, 0)]).encode() + b"\r\n")
        h.ctl.wait_log("Power meter data (port 7000)")
        record = fakes.meter_record("M1", 1700000060, [("R", 1.5, 0.5), ("S", 2, 0), ("T", 3, 1)], energy=True)
        energy.sendall(record[:40].encode())
        time.sleep(0.05)
        energy.sendall(record[40:].encode())
        metering = h.data / "NCMetering.sqlite"
        rows = wait_for(lambda: sqlite(metering, "SELECT EndpointID || ':' || ActiveSummation || ':' || PowerFactor "
                                                 "FROM RawMeteringSamples ORDER BY EndpointID") or None,
                        what="the meter's samples")
        wait_for(lambda: len(sqlite(metering, "SELECT EndpointID FROM RawMeteringSamples")) == 3, what="three samples")
        rows = sqlite(metering, "SELECT EndpointID || ':' || ActiveSummation || ':' || PowerFactor "
                                "FROM RawMeteringSamples ORDER BY EndpointID")
    assert rows == ["%d:1500.0:60.0" % h.meter[0], "%d:2000.0:100.0" % h.meter[1], "%d:3000.0:100.0" % h.meter[2]]

    # The module's first reading comes 10 to 20 s after the start.
    wait_for(lambda: has_value(h.sensor, "evtMeasuredTemperatureC"), timeout=40, what="the module's reading")
    assert value(h.sensor, "evtMeasuredTemperatureC") == 21.5
    assert TOKEN not in read_logs(h.data)


def test_a_hanging_thermostat_delays_no_other_command(home):
    h = home
    wait_for(lambda: has_value(h.ct30, "evtMeasuredTemperatureC"), what="the thermostat's first reading")
    h.hanging.behaviour = "hang"
    h.hanging.released.clear()
    stuck = Driver(h.data)
    try:
        stuck.send("generic.ThermostatSetMode", h.stuck, 0)
        wait_for(lambda: h.hanging.taken("POST"), what="the command at the hanging thermostat")
        # From each packet sent to its answer: the hanging thermostat holds its request 5 s.
        took = []
        for _ in range(5):
            answer = h.driver.hook("generic.ThermostatSetMode", h.ct30, 0)
            assert answer["result"] is True, answer
            took.append(answer["real_us"] / 1e6)
        assert sorted(took)[2] < 0.2 and max(took) < 2, took
        # Its request ends by its deadline: the command is answered false, not left without an answer.
        answer = stuck.answer()
        assert answer["result"] is False, answer
    finally:
        h.hanging.released.set()
        stuck.close()


def test_a_flood_on_the_meter_ports_slows_no_command_and_never_reaches_the_log(home):
    h = home
    wait_for(lambda: has_value(h.ct30, "evtMeasuredTemperatureC"), what="the thermostat's first reading")
    junk = b'{"id":"FLOOD-PAYLOAD","t":"x"]}' * 20000
    done = threading.Event()

    def flood(port):
        with socket.create_connection(("127.0.0.1", port)) as s:
            while not done.is_set():
                s.sendall(junk)

    floods = [threading.Thread(target=flood, args=(port,)) for port in (7000, 7001)]
    for t in floods:
        t.start()
    try:
        took = []
        for _ in range(5):
            answer = h.driver.hook("generic.ThermostatSetMode", h.ct30, 0)
            assert answer["result"] is True, answer
            took.append(answer["real_us"] / 1e6)
        assert sorted(took)[2] < 0.2, took
    finally:
        done.set()
        for t in floods:
            t.join(30)
    logs = read_logs(h.data)
    assert "FLOOD-PAYLOAD" not in logs
    assert logs.count("Power meter data (port 7000)") < 30
