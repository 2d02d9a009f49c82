"""Faults of the database server seen from outside: what a client, a full disk or another process can do
to it must neither lose stored data nor be reported as success."""
import json
import os
import subprocess

import pytest

from ncsystem import recording_systemctl, wait_for, wait_port
from test_dbserver_dataservice import call, device, endpoint, server  # noqa: F401


def exception_message(reply):
    return reply["Exception"]["Message"]


def test_a_full_disk_leaves_a_variable_as_it_was(server):
    assert call("VariableSetAsString", {"VariableName": "mode", "Value": "away"})[0] == 200
    folder = os.path.join(server.data_dir, "Variables")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", folder], check=True, timeout=30)
    try:
        assert call("VariableSetAsString", {"VariableName": "mode", "Value": "home"})[0] == 200
        status, reply = call("VariableSetAsString", {"VariableName": "mode", "Value": "x" * 200000})
        assert status == 500 and 'Could not write variable "mode"' in exception_message(reply)
        assert call("VariableGetAsString", {"VariableName": "mode"}) == (200, {"Result": "home"})
        assert os.listdir(folder) == ["mode.txt"]
    finally:
        subprocess.run(["umount", folder], check=True, timeout=30)


def test_a_variable_that_cannot_be_removed_is_reported_and_kept(server):
    """The folder read-only, as a failing card the kernel remounted: the delete fails naming the
    variable and the reason, and the variable is still there; only a file already gone is no error."""
    assert call("VariableSetAsString", {"VariableName": "mode", "Value": "away"})[0] == 200
    folder = os.path.join(server.data_dir, "Variables")
    subprocess.run(["mount", "--bind", folder, folder], check=True, timeout=30)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True, timeout=30)
        status, reply = call("VariableDelete", {"VariableName": "mode"})
        assert status == 500 and exception_message(reply) == 'Could not delete variable "mode": Read-only file system'
        assert call("VariableExists", {"VariableName": "mode"}) == (200, {"Result": True})
        assert call("VariableGetAsString", {"VariableName": "mode"}) == (200, {"Result": "away"})
        assert call("VariableDelete", {"VariableName": "never"}) == (200, {})
    finally:
        subprocess.run(["umount", folder], check=True, timeout=30)
    assert call("VariableDelete", {"VariableName": "mode"}) == (200, {})
    assert call("VariableExists", {"VariableName": "mode"}) == (200, {"Result": False})


def test_logged_text_cannot_forge_lines(server):
    forged = "hello\r\n2030-01-01 00:00:00.000 Server started\x1b[2J"
    assert call("WriteLogEntry", {"EntryText": forged}) == (200, {})
    logs = os.path.join(server.data_dir, "Logs")
    lines = [line for name in os.listdir(logs) for line in open(os.path.join(logs, name), "rb").read().split(b"\r\n")]
    entry = [line for line in lines if b"hello" in line]
    assert len(entry) == 1 and entry[0].endswith(b" hello\\r\\n2030-01-01 00:00:00.000 Server started\\x1B[2J")
    assert not any(line.startswith(b"2030-") for line in lines)


def test_a_long_log_entry_is_cut_with_a_marker(server):
    assert call("WriteLogEntry", {"EntryText": "long:" + "x" * (1 << 20)}) == (200, {})
    logs = os.path.join(server.data_dir, "Logs")
    lines = [line for name in os.listdir(logs) for line in open(os.path.join(logs, name), "rb").read().split(b"\r\n")]
    entry = [line for line in lines if b" long:" in line]
    assert len(entry) == 1 and entry[0].endswith(b"x" * 100 + b" [cut: 1048581 bytes in all]"), entry[0][-200:]
    assert len(entry[0]) == len("2030-01-01 00:00:00.000 ") + 4096 + len(" [cut: 1048581 bytes in all]")


@pytest.mark.parametrize("name, section, key", [
    ("bad\r\nname", "S", "k"), ("tab\tname", "S", "k"), ("x", "S]x", "k"), ("x", "S", "k=v"),
])
def test_settings_that_could_not_be_stored_as_given_are_refused(server, name, section, key):
    status, reply = call("ExtensionIniWriteString", {"ExtensionName": name, "Section": section, "Key": key,
                                                     "Value": "v"})
    assert status == 500 and "Invalid" in exception_message(reply)
    assert not [f for f in os.listdir(server.data_dir) if f.startswith("Ext_") and f != "Ext_x.ini"]
    ini = os.path.join(server.data_dir, "Ext_x.ini")
    assert not os.path.exists(ini) or "v" not in open(ini).read()


def stored_endpoint():
    device_id = call("StoreDevice", {"Device": device()})[1]["Result"]
    return call("StoreEndpoint", {"Endpoint": endpoint(device_id)})[1]["Result"]


def assert_conversion_error(status, reply, text):
    assert status == 500, reply
    assert reply["Exception"]["ClassName"] == "EConvertError" and text in exception_message(reply), reply


def test_a_stored_number_beyond_the_dates_is_a_conversion_error(server):
    e = stored_endpoint()
    for value in ("1e308", "-1e308", "3e6"):
        assert call("SetEndpointValueStr", {"EndpointID": e, "ValueType": "evtOffTimeout", "Value": value})[0] == 200
        assert_conversion_error(*call("GetEndpointValueDateTime", {"EndpointID": e, "ValueType": "evtOffTimeout"}),
                                "is not a valid date and time")
    assert call("SetEndpointValueStr", {"EndpointID": e, "ValueType": "evtOffTimeout", "Value": "45000.5"})[0] == 200
    assert call("GetEndpointValueDateTime", {"EndpointID": e, "ValueType": "evtOffTimeout"}) == \
        (200, {"Result": {"Date": {"Day": 15, "Month": 3, "Year": 2023}, "Time": {"Hour": 12, "Minute": 0, "Second": 0,
                                                                              "Millisecond": 0}}})
    assert server.proc.poll() is None


def test_an_auto_off_delay_beyond_the_dates_is_refused_and_switching_on_still_works(server):
    e = stored_endpoint()
    for value in (9000000000000000000, 400000000000):
        assert_conversion_error(*call("SetEndpointValueInteger", {"EndpointID": e, "ValueType": "evtAutoOff",
                                                                  "Value": value}), "auto-off")
    assert call("GetEndpointValueStr", {"EndpointID": e, "ValueType": "evtAutoOff"}) == (200, {"Result": ""})
    assert call("SetEndpointValueInteger", {"EndpointID": e, "ValueType": "evtAutoOff", "Value": 300})[0] == 200
    assert call("SetEndpointValueInteger", {"EndpointID": e, "ValueType": "evtOn", "Value": 1}) == (200, {"Result": True})
    assert call("EndpointHasValue", {"EndpointID": e, "ValueType": "evtOffTimeout"}) == (200, {"Result": True})


@pytest.mark.parametrize("value", [99999999999, -2147483649, 1e300, "99999999999"])
def test_a_32_bit_member_given_a_wider_number_is_a_conversion_error(server, value):
    wrapped = call("StoreDevice", {"Device": device()})[1]["Result"]
    status, reply = call("GetDevice", {"DeviceID": value})
    assert_conversion_error(status, reply, "is not a valid integer value")
    assert call("DeleteDevice", {"DeviceID": value})[0] == 500
    assert call("GetDevice", {"DeviceID": wrapped})[0] == 200


@pytest.mark.parametrize("operation, body, message", [
    ("SetEndpointValueDouble", {"EndpointID": 999999, "ValueType": "evtDim", "Value": 5.5},
     "Could not find an endpoint with the given ID."),
    ("SetEndpointValueStr", {"EndpointID": 999999, "ValueType": "evtOn", "Value": "1"},
     "Could not find an endpoint with the given ID."),
    ("SetDeviceBatteryLevel", {"DeviceID": 4242, "BatteryLevel": 10}, 'Device ID "4242" does not exist'),
])
def test_writes_for_records_that_do_not_exist_fail(server, operation, body, message):
    status, reply = call(operation, body)
    assert status == 500 and exception_message(reply) == message
    assert call("GetEndpointValues")[1] == {"Result": []}
    assert call("GetDeviceBateryLevels")[1] == {"Result": []}


def test_a_reboot_that_fails_is_reported(server, tmp_path):
    # Only the gateway reboots.
    with open(os.path.join(server.data_dir, "Setup.ini"), "a") as f:
        f.write("\n[General]\nIsAppliance=1\n")
    assert call("BL_Reboot") == (200, {})
    assert "reboot|" in (tmp_path / "systemctl-calls").read_text()
    (tmp_path / "systemctl").write_text("#!/bin/sh\necho 'Failed to reboot: access denied' >&2\nexit 1\n")
    status, reply = call("BL_Reboot")
    assert status == 500 and exception_message(reply) == "The computer could not be rebooted"


@pytest.mark.parametrize("operation, body, getter, change", [
    ("SetInterfaceWatchdogEnabled", {"Value": True}, "GetInterfaceWatchdogEnabled", "Interface watchdog on"),
    ("EnableHAPCompatibility", {}, "IsHAPCompatibilityEnabled", "HA compatibility on"),
])
def test_a_setting_that_restarts_the_control_server_says_what_became_of_the_restart(start, tmp_path, operation, body,
                                                                                     getter, change):
    fake, recorded = recording_systemctl(tmp_path)
    root = tmp_path / "root"
    server = start("NCDBServer", env={"NC_SYSTEMCTL": fake, "NC_SYSTEMD_ROOT": str(root)})
    wait_port(8001)
    off = {"Value": False} if operation == "SetInterfaceWatchdogEnabled" else None

    # In the foreground, without the unit: stored, and nothing to restart.
    assert call(operation, body) == (200, {})
    assert call(getter) == (200, {"Result": True}) and recorded() == ""
    server.wait_log(f"DBServer: {change}: stored; the device control server was not restarted, its service "
                    "NidoraCoreControlServer is not installed: restart NCServer for the change to count")

    units = root / "etc/systemd/system"
    units.mkdir(parents=True)
    (units / "NidoraCoreControlServer.service").write_text("[Service]\n")
    if off:
        assert call(operation, off) == (200, {})  # a change, or nothing restarts
    assert call(operation, body) == (200, {})
    assert recorded().endswith("restart|--no-block|NidoraCoreControlServer.service|")
    server.wait_log(f"DBServer: {change}: stored; the device control server is being restarted")

    # What systemctl says when the polkit rule is missing: the answer says so, and that it was stored.
    (tmp_path / "systemctl").write_text("#!/bin/sh\necho 'Failed to restart NidoraCoreControlServer.service: "
                                        "Access denied' >&2\necho 'See system logs.' >&2\nexit 4\n")
    if off:
        assert call(operation, off)[0] == 500
    status, reply = call(operation, body)
    text = ("The device control server could not be restarted: Failed to restart NidoraCoreControlServer.service: "
            f"Access denied See system logs. {change}: stored; it counts from the device control server's next start")
    assert status == 500 and exception_message(reply) == text
    assert call(getter) == (200, {"Result": True})
    server.wait_log("DBServer: " + text + "\r\n")


@pytest.mark.parametrize("damage", [lambda path: os.truncate(path, 0), os.unlink])
def test_a_serial_table_cut_short_or_removed_by_another_process_is_made_anew(server, damage):
    path = "/dev/shm/NC.UpdateSerials"
    damage(path)

    # A table cut short shows at the next touch, a removed one at the server's next look at the
    # file (once per 0.1 s): calls go on succeeding meanwhile.
    def made_anew():
        assert call("StoreDevice", {"Device": device()})[0] == 200
        return os.path.exists(path) and os.path.getsize(path) == 120040
    wait_for(made_anew, 10, what="the serial table made anew")
    assert call("GetDevices")[0] == 200
    assert server.proc.poll() is None
    server.wait_log("Update serials: the shared table was cut short or removed by another process; made anew")
