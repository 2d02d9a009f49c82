"""The suite's own programs with loopback no longer trusted: they prove with the service secret of the
data folder that they are the service (the device control server's automatic switch-off, the script
and macro hosts, the upload run), while a call from this machine without the secret must log in."""
import base64
import hashlib
import os
import re
import socket
import stat
import subprocess

import requests

from cloud_services import CloudServices
from ncsystem import program, read_logs, wait_for, wait_port

BASE = "http://127.0.0.1:8001/json/"
SERVICE = BASE + "DBService/"
ADMIN = {"username": "admin", "password": "root pw"}
HEADER = "X-NidoraCore-Service"


def call(operation, body=None, params=None, headers=None, url=SERVICE):
    return requests.post(url + operation, json=body or {}, params=params, headers=headers, timeout=30)


def ok(operation, url=SERVICE, **body):
    r = call(operation, body, ADMIN, url=url)
    assert r.status_code == 200, (operation, r.status_code, r.text)
    return r.json().get("Result")


def virtual_endpoint(name):
    device = ok("StoreDevice", Device={
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V", "Description": name,
        "Technology": 100, "Managed": True, "Address": "", "IsOnline": True, "Parameters": []})
    return ok("StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": name, "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
        "Description": name, "Address": "1", "EndpointType": 1, "Functional": True, "Capabilities": 1,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []})


def value(endpoint):
    return ok("GetEndpointValueStr", EndpointID=endpoint, ValueType="evtOn")


def finished(operation, handle_name, handle):
    reply = call(operation, {handle_name: handle}, ADMIN).json()
    return (reply["Success"], reply["ErrorMessage"]) if reply["Result"] else None


def command_lines():
    lines = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    lines.append(f.read().decode(errors="replace"))
            except OSError:
                pass
    return lines


def test_with_loopback_untrusted_the_suites_programs_still_work_and_other_callers_must_log_in(start, tmp_path):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Hosts]\r\nPortal=127.0.0.1\r\n")
    cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp_path / "cloud-ca.pem"))
    try:
        env = {"NC_CA_FILE": cloud.ca_path, "NC_SYSTEMCTL": "/bin/true"}
        db = start("NCDBServer", data_dir=data, env=env)
        wait_port(8001)
        secret_file = data / "ServiceSecret"
        assert stat.S_IMODE(os.stat(secret_file).st_mode) == 0o600
        secret = secret_file.read_text().strip()
        assert re.fullmatch(r"[0-9a-f]{64}", secret)

        # Set up while loopback is still trusted, then trust it no more.
        admin_hash = base64.b64encode(hashlib.sha1("root pw".encode("utf-16-le")).digest()).decode()
        r = call("StoreUser", {"User": {"UserID": "admin", "FullName": "", "Password": admin_hash,
                                        "DefaultPlanID": 0, "Groups": ["Admins"]}})
        assert r.status_code == 200, r.text
        ok("SetSkipLANAuthentication", Value=False)

        # A call from this machine without the secret, or with another, is a stranger's.
        for headers in ({}, {HEADER: "0" * 64}, {HEADER: secret[:-1]}, {HEADER: ""}):
            r = call("GetEndpointsToTurnOff", headers=headers)
            assert r.status_code == 403, headers
        assert call("GetEnabledInterfaces", headers={HEADER: secret}).status_code == 200
        # From any other address the secret counts for nothing.
        subprocess.run(["ip", "addr", "add", "10.88.0.1/32", "dev", "lo"], check=True)
        with socket.create_connection(("10.88.0.1", 8001), timeout=30, source_address=("10.88.0.1", 0)) as s:
            s.sendall(b"POST /json/DBService/GetEnabledInterfaces HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
                      b"Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n" +
                      f"{HEADER}: {secret}\r\n\r\n{{}}".encode())
            assert s.recv(4096).startswith(b"HTTP/1.1 403 ")
        # Credentials name who acts, also beside the secret.
        r = call("GetUsers", params={"username": "admin", "password": "wrong"}, headers={HEADER: secret})
        assert r.status_code == 403

        lamp, fan = virtual_endpoint("Lamp"), virtual_endpoint("Fan")

        # The device control server: its interfaces start and the automatic switch-off reaches the server.
        ctl = start("NCServer", data_dir=data, env=env)
        wait_port(9000)
        ok("SetEndpointValueInteger", EndpointID=lamp, ValueType="evtAutoOff", Value=1)
        assert ok("SwitchEndpoint", url=BASE + "ControlService/", EndpointID=lamp, TurnOn=True) is True
        wait_for(lambda: value(lamp) == "0", 15, 0.05, "the automatic switch-off")

        # The script host reads the home through port 8001.
        ok("StoreScriptFile", ScriptFileName="Count.pas", ExternalScripts=[], Content=base64.b64encode(
            b"procedure Main;\nbegin\n  NC.Debug.Write(NC.Endpoints.Count);\nend;\n").decode())
        handle = ok("StartScript", ScriptFile="Count.pas")
        assert wait_for(lambda: finished("ScriptFinished", "ScriptHandle", handle), 60, what="the script") == \
            (True, "2")

        # The macro host switches the fan on.
        macro = ok("StoreMacro", Macro={
            "MacroID": 0, "ScriptObjectID": "", "Description": "Fan on", "TriggersEnabled": False, "State": "msIdle",
            "LastExecution": {"Date": {"Day": 30, "Month": 12, "Year": 1899},
                              "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
            "LastExecutionResult": 0, "LastExecutionMessage": "",
            "NextExecution": {"Date": {"Day": 30, "Month": 12, "Year": 1899},
                              "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
            "AllowInteractiveRun": True, "AllowInteractiveScheduling": True, "RunForever": False,
            "SkipOnErrors": False, "Triggers": [],
            "Steps": [{"ExtensionName": "Corvalis", "StepType": 10, "ParamInt1": fan, "ParamInt2": 0, "ParamInt3": 0,
                       "ParamInt4": 0, "ParamStr1": "", "ParamStr2": "", "ParamStr3": "", "ParamStr4": ""}]})
        handle = ok("StartMacro", MacroID=macro)
        assert wait_for(lambda: finished("MacroFinished", "MacroHandle", handle), 60, what="the macro")[0] is True
        assert value(fan) == "1"

        # The upload run reads the home and reaches the cloud's stand-in.
        upload_env = dict(os.environ, NC_DATA_DIR=str(data), **env)
        r = subprocess.run([program("NCDataUpload")], env=upload_env, capture_output=True, input=b"", timeout=300)
        out = r.stdout.decode()
        # (The server's own run a minute after its start may hold the lock: then that one uploads.)
        assert r.returncode == 0 and ("Reading entities ... Done.\nUploading entities ... Done.\n" in out or
                                      out == "Another upload run is in progress\n"), (out, r.stderr.decode())
        wait_for(lambda: cloud.ops("StoreEntities"), 120, 0.5, "the entities at the cloud")

        # The secret travels in no command line and no log.
        assert not any(secret in line for line in command_lines())
        assert secret not in read_logs(str(data))
        assert "403" not in "".join(line for line in read_logs(str(data)).splitlines() if "NCServer" in line)
        assert ctl.stop()[0] == 0
        assert db.stop()[0] == 0
    finally:
        cloud.close()


def test_the_secret_is_made_once_kept_over_restarts_and_replaced_when_damaged(start, tmp_path):
    data = tmp_path / "Data"
    db = start("NCDBServer", data_dir=data)
    wait_port(8001)
    secret_file = data / "ServiceSecret"
    first = secret_file.read_text()
    assert db.stop()[0] == 0
    db = start("NCDBServer", data_dir=data)
    wait_port(8001)
    assert secret_file.read_text() == first
    assert db.stop()[0] == 0

    # Widened, it is narrowed again; damaged, it is made anew; a link in its place is not followed.
    os.chmod(secret_file, 0o644)
    for damage in (None, "short\n", "link"):
        if damage == "link":
            target = tmp_path / "elsewhere"
            target.write_text("0" * 64 + "\n")
            secret_file.unlink()
            os.symlink(target, secret_file)
        elif damage:
            secret_file.write_text(damage)
        db = start("NCDBServer", data_dir=data)
        wait_port(8001)
        assert not secret_file.is_symlink() and stat.S_IMODE(os.stat(secret_file).st_mode) == 0o600, damage
        text = secret_file.read_text()
        assert re.fullmatch(r"[0-9a-f]{64}\n", text), damage
        assert (text == first) == (damage is None), damage
        assert db.stop()[0] == 0
    assert (tmp_path / "elsewhere").read_text() == "0" * 64 + "\n"
