"""Reads on port 8001 run on the request threads beside the one writer: a client reads back what it was
told is stored, from whichever thread; a kill under load loses no acknowledged write."""
import os
import random
import sqlite3
import threading
import time

import requests

from ncsystem import wait_port
from test_dbserver_dataservice import SERVICE, call, device, endpoint, server  # noqa: F401


def post(session, operation, body):
    r = session.post(SERVICE + operation, json=body, timeout=60)
    return r.status_code, r.json()


def run_clients(count, work):
    """Runs work(index) on count threads at once; the first exception of any fails the caller."""
    errors = []

    def body(index):
        try:
            work(index)
        except BaseException as e:  # noqa: B036 - reported below
            errors.append(f"client {index}: {e!r}")

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors[:5]


def test_no_client_reads_older_than_it_was_told_was_stored(server):
    clients, rounds = 50, 10000
    devices = [call("StoreDevice", {"Device": device(Description=f"client {i}")})[1]["Result"] for i in range(clients)]

    def client(index):
        session = requests.Session()
        name = f"client{index}"
        for n in range(rounds // clients):
            if n % 2:
                assert post(session, "VariableSetAsString", {"VariableName": name, "Value": str(n)})[0] == 200
                assert post(session, "VariableGetAsString", {"VariableName": name}) == (200, {"Result": str(n)})
            else:
                stored = device(DeviceID=devices[index], Description=f"{name} round {n}")
                assert post(session, "StoreDevice", {"Device": stored}) == (200, {"Result": devices[index]})
                status, reply = post(session, "GetDevice", {"DeviceID": devices[index]})
                assert status == 200 and reply["Result"]["Description"] == f"{name} round {n}", reply

    run_clients(clients, client)


def integrity(path):
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        return db.execute("PRAGMA integrity_check").fetchall()


def test_a_kill_under_load_loses_no_acknowledged_write(start, tmp_path):
    data = tmp_path / "Data"
    main_db, metering_db = str(data / "NidoraCore.sqlite"), str(data / "NCMetering.sqlite")

    def start_server():
        s = start("NCDBServer")
        wait_port(8001, timeout=60)
        return s

    s = start_server()
    writers = 4
    device_id = call("StoreDevice", {"Device": device()})[1]["Result"]
    meter = call("StoreEndpoint", {"Endpoint": endpoint(device_id, EndpointType=17)})[1]["Result"]
    endpoints = [call("StoreEndpoint", {"Endpoint": endpoint(device_id, Address=str(i + 2))})[1]["Result"]
                 for i in range(writers)]
    last_value = {e: -1 for e in endpoints}  # the last value each writer was told was stored
    stored_devices, stored_samples = set(), set()
    counter = [0]
    lock = threading.Lock()

    def next_number():
        with lock:
            counter[0] += 1
            return counter[0]

    for cycle in range(20):
        stop = threading.Event()

        def writer(index):
            session = requests.Session()
            e = endpoints[index]
            try:
                while not stop.is_set():
                    n = next_number()
                    kind = n % 3
                    if kind == 0:
                        body = {"EndpointID": e, "ValueType": "evtAppliancePower", "Value": str(n)}
                        if post(session, "SetEndpointValueStr", body)[0] == 200:
                            last_value[e] = n
                    elif kind == 1:
                        status, reply = post(session, "StoreDevice", {"Device": device(Description=f"n{n}")})
                        if status == 200:
                            stored_devices.add(f"n{n}")
                    else:
                        sample = {"EndpointID": meter, "MeteringSampleID": n,
                                  "LocalDateTime": {"Date": {"Day": 1, "Month": 1, "Year": 2024},
                                                    "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
                                  "UTCDateTime": {"Date": {"Day": 1, "Month": 1, "Year": 2024},
                                                  "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
                                  "DurationSeconds": 60, "ActiveSummation": float(n), "ReactiveSummation": 0.0,
                                  "AverageVoltage": 230.0, "AverageCurrent": 1.0, "AverageActivePower": 200.0,
                                  "AverageReactivePower": 0.0, "PowerFactor": 1.0}
                        if post(session, "MeteringRegisterSumationDelivered_ActiveReactive", sample)[0] == 200:
                            stored_samples.add(n)
            except requests.RequestException:
                pass  # the server is gone: what was not acknowledged may or may not be there

        def reader(index):
            session = requests.Session()
            try:
                while not stop.is_set():
                    status, reply = post(session, "GetEndpointValues", {})
                    assert status == 200, reply
                    status, reply = post(session, "GetDevices", {})
                    assert status == 200, reply
            except requests.RequestException:
                pass

        threads = [threading.Thread(target=writer, args=(i,)) for i in range(writers)]
        threads += [threading.Thread(target=reader, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        time.sleep(random.uniform(0.3, 0.8))
        s.kill()
        stop.set()
        for t in threads:
            t.join()

        s = start_server()
        # Started anew, the server has folded what the log held into the files.
        assert os.path.getsize(main_db + "-wal") == 0, f"cycle {cycle}"
        assert integrity(main_db) == [("ok",)] and integrity(metering_db) == [("ok",)], f"cycle {cycle}"
        values = {v["EndpointID"]: int(v["Value"]) for v in call("GetEndpointValues")[1]["Result"]
                  if v["ValueType"] == "evtAppliancePower"}
        for e, n in last_value.items():
            if n >= 0:
                assert values[e] >= n, f"cycle {cycle}: endpoint {e} holds {values[e]}, {n} was acknowledged"
        descriptions = {d["Description"] for d in call("GetDevices")[1]["Result"]}
        assert stored_devices <= descriptions, f"cycle {cycle}: lost {sorted(stored_devices - descriptions)[:5]}"
        with sqlite3.connect(f"file:{metering_db}?mode=ro", uri=True) as m:
            samples = {row[0] for row in m.execute("SELECT OriginalSampleID FROM RawMeteringSamples")}
        assert stored_samples <= samples, f"cycle {cycle}: lost samples {sorted(stored_samples - samples)[:5]}"
    assert stored_devices and stored_samples and max(last_value.values()) > 0
    s.stop()
