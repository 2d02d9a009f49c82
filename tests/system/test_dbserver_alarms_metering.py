"""Alarms, access control and metering through the data service on port 8001.

The server runs from a program folder of the test's own with a stand-in NCMacroHost (see
test_dbserver_automation.py), so an alarm type's macro starts a real process.
"""
import http.client
import json
import sqlite3
import threading

from ncsystem import wait_for
from test_dbserver_automation import home, new_device, new_endpoint, new_macro, ok, refused  # noqa: F401


def when(day, hour=12, minute=0):
    return {"Date": {"Day": day, "Month": 3, "Year": 2024},
            "Time": {"Hour": hour, "Minute": minute, "Second": 0, "Millisecond": 0}}


def alarm(sub_type, day, hour=12, details=""):
    return {"AlarmID": 0, "UTCDateTime": when(day, hour - 1), "LocalDateTime": when(day, hour),
            "AlarmSource": "asDevice", "AlarmSubType": sub_type, "Severity": "asWarning", "DeviceID": 0,
            "DeviceDescription": "", "EndpointID": 0, "EndpointDescription": "", "Details": details}


def test_an_alarm_starts_its_types_macro_host(home):
    macro = new_macro(home, "Siren", 7)  # the stand-in host sleeps for macro 7
    types = ok("GetAlarmTypes")
    assert [(t["Source"], t["SubType"]) for t in types][:2] == [("asDevice", 101), ("asDevice", 103)]
    offline = next(t for t in types if t["SubType"] == 111)
    assert offline["Description"] == "The device is offline"
    ok("StoreAlarmType", AlarmType=dict(offline, MacroID=macro, Description="ignored"))
    assert next(t for t in ok("GetAlarmTypes") if t["SubType"] == 111)["Description"] == "The device is offline"

    alarm_id = ok("StoreAlarm", Alarm=alarm(111, 10, details="Hall"))
    pid_file = home.server_dir / f"sleeper.{macro}"
    wait_for(lambda: pid_file.exists(), timeout=10)
    assert ok("GetMacro", MacroID=macro)["State"] == "msRunning"
    ok("StopMacro", MacroID=macro)

    # No type for 114: stored, nothing started.
    other = ok("StoreAlarm", Alarm=alarm(114, 10, 13))
    got = ok("GetAlarms", StartDate={"Day": 10, "Month": 3, "Year": 2024}, EndDate={"Day": 10, "Month": 3, "Year": 2024},
             Sources=["asDevice"], Severities=["asWarning"])
    assert [a["AlarmID"] for a in got] == [other, alarm_id]
    assert got[1]["Details"] == "Hall" and got[1]["LocalDateTime"] == when(10)
    assert [a["AlarmID"] for a in ok("GetAlarmsFromID", StartingAlarmID=alarm_id, Count=1)] == [alarm_id]
    assert refused("StoreAlarm", Alarm=dict(alarm(111, 10), AlarmID=3)) == "AlarmID must be zero for a new alarm"
    # A failed alarm leaves nothing behind.
    assert home.sql("SELECT COUNT(*) FROM Alarms") == [(2,)]


def test_access_control_through_the_service(home):
    device = new_device()
    lock = new_endpoint(device, "1", "Front door")
    assert ok("StoreAccessControlUser", User={"UserID": 5, "UserName": "Ann", "SystemUser": "", "PINCode": "4711",
                                              "Enabled": True}) == 5
    slot = {"SlotID": 0, "EndpointID": lock, "UserSlotID": 0, "UserID": 5, "WeekDays": 127,
            "StartTime": {"Hour": 8, "Minute": 0, "Second": 0, "Millisecond": 0}, "Duration": 60, "Enabled": True}
    ids = [ok("StoreAccessControlSlot", Slot=slot) for _ in range(3)]
    assert [s["UserSlotID"] for s in ok("GetAccessControlSlots")] == [1, 2, 3]
    ok("DeleteAccessControlSlot", SlotID=ids[1])
    assert ok("GetAccessControlSlot", SlotID=ok("StoreAccessControlSlot", Slot=slot))["UserSlotID"] == 2
    queue = sorted((u["UserID"], u["UserSlotID"], u["Status"]) for u in ok("GetAccessControlUpdates"))
    assert queue == [(5, 0, "asrUpdate"), (5, 1, "asrUpdate")]
    assert ok("GetAccessControlUsers")[0]["PINCode"] == "4711"

    t = ok("StoreAccessControlTransaction", Transaction={
        "AccessControlID": 0, "EndpointID": lock, "AccessType": "actOpenEntry", "AccessSubtype": "acsKeypad",
        "UserID": 5, "UserName": "", "LocalDateTime": when(10), "UTCDateTime": when(10, 11)})
    assert ok("GetEndpointValueInteger", EndpointID=lock, ValueType="evtDoorLockState") == 2
    assert ok("GetAccessControlTransactions", StartID=t, Count=5)[0]["UserName"] == "Ann"
    assert refused("GetAccessControlUser", UserID=9) == "User ID does not exist"


def test_metering_samples_are_stored_batched_and_marked_sent(home):
    device = new_device()
    meter = new_endpoint(device, "1", "Meter")
    ok("MeteringRegisterSimpleSummationDelivered", EndpointID=meter, ActiveSummation=1.5)
    ok("MeteringRegisterSimpleSummationDelivered", EndpointID=meter, ActiveSummation=1.5)
    report = {"EndpointID": meter, "MeteringSampleID": 1, "LocalDateTime": when(10), "UTCDateTime": when(10, 11),
              "DurationSeconds": 60, "ActiveSummation": 2, "ReactiveSummation": 1, "AverageVoltage": 230,
              "AverageCurrent": 1, "AverageActivePower": 200, "AverageReactivePower": 10, "PowerFactor": 97}
    ok("MeteringRegisterSumationDelivered_ActiveReactive", **report)
    ok("MeteringRegisterSumationDelivered_ActiveReactive", **report)  # the same sample again
    apparent = dict(report, MeteringSampleID=2, ApparentSummation=3, AverageApparentPower=150)
    del apparent["ReactiveSummation"], apparent["AverageReactivePower"]
    ok("MeteringRegisterSumationDelivered_ActiveApparent", **apparent)
    rows = ok("MeteringGetDataRowsToUpload", MaxCount=10)
    assert [(r["OriginalSampleID"], r["IsActiveReactive"]) for r in rows] == [(0, True), (1, True), (2, False)]
    assert rows[2]["AverageActivePower"] == 150
    ok("MeteringSetDataRowsUploaded", RawMeteringSampleIDs=[r["MeteringSampleID"] for r in rows])
    assert ok("MeteringGetDataRowsToUpload", MaxCount=10) == []
    with sqlite3.connect(home.data / "NCMetering.sqlite") as db:
        assert db.execute("SELECT COUNT(*) FROM RawMeteringSamples WHERE UTCDateTimeSent IS NOT NULL").fetchone() == (3,)
    db.close()


def test_register_replies_come_once_their_samples_are_committed(home):
    """Many meters reporting at once share commits; each reply still means the sample is on disk,
    and a report that fails leaves nothing behind."""
    device = new_device()
    meters = [new_endpoint(device, str(i + 1), f"Meter {i}") for i in range(6)]
    failures = []

    def stored(meter):
        with sqlite3.connect(home.data / "NCMetering.sqlite", timeout=30) as db:
            count = db.execute("SELECT COUNT(*) FROM RawMeteringSamples WHERE EndpointID = ?", (meter,)).fetchone()[0]
        db.close()
        return count

    def report(meter, count):
        conn = http.client.HTTPConnection("127.0.0.1", 8001, timeout=30)
        for n in range(count):
            body = json.dumps({"EndpointID": meter, "ActiveSummation": n + 1})
            conn.request("POST", "/json/DBService/MeteringRegisterSimpleSummationDelivered", body=body)
            resp = conn.getresponse()
            reply = resp.read()
            if meter < 0:
                if resp.status != 500 or b"Could not find an endpoint" not in reply:
                    failures.append((meter, n, resp.status, reply))
            elif resp.status != 200 or stored(meter) != n + 1:
                failures.append((meter, n, resp.status, reply, stored(meter)))
        conn.close()

    threads = [threading.Thread(target=report, args=(m, 30)) for m in meters + [-5]]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not failures, failures[:5]
    assert stored(-5) == 0
    assert [ok("GetEndpointValueDouble", EndpointID=m, ValueType="evtMeteringActiveSummation") for m in meters] == [30] * 6
