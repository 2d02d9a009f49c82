"""Groups, scenes, macros and scripts through the data service on port 8001, with stand-in hosts.

The server runs from a program folder of the test's own (a copy of NCDBServer beside stand-in
NCScriptHost and NCMacroHost), so its scripts folder is ../Scripts/ from there.
"""
import base64
import hashlib
import json
import os
import sqlite3
import subprocess

import pytest
import requests

from ncsystem import place_program, wait_for, wait_port

BASE = "http://127.0.0.1:8001/json/DBService/"

# Macro ids and script names choose what the stand-in hosts do.
MACRO_HOST = """#!/bin/sh
case "$1" in
  1) printf 'done\\n' > "$2"; exit 0 ;;
  2) exit 1 ;;
  *) echo $$ > "$(dirname "$0")/sleeper.$1"; exec sleep 1000 ;;
esac
"""
SCRIPT_HOST = """#!/bin/sh
case "$(basename "$1")" in
  done.vbs) printf 'done\\n' > "$2"; exit 0 ;;
  *) exit 1 ;;
esac
"""


def curl(operation, params):
    """One call with curl: the status and the reply object."""
    r = subprocess.run(["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", "-X", "POST",
                        "-H", "Content-Type: application/json", "--data-binary",
                        json.dumps(params), BASE + operation], capture_output=True, timeout=30, check=True)
    body, _, code = r.stdout.rpartition(b"\n")
    return int(code), json.loads(body)


def ok(operation, **params):
    code, reply = curl(operation, params)
    assert code == 200, (operation, reply)
    return reply.get("Result")


def refused(operation, **params):
    code, reply = curl(operation, params)
    assert code == 500, (operation, reply)
    return reply["Exception"]["Message"]


class Home:
    def __init__(self, root, proc):
        self.root = root
        self.proc = proc
        self.data = root / "Data"
        self.scripts = root / "Scripts"
        self.server_dir = root / "Server"

    def sql(self, statement, *args):
        with sqlite3.connect(self.data / "NidoraCore.sqlite", timeout=30) as db:
            rows = db.execute(statement, args).fetchall()
        db.close()
        return rows


def beside_stand_in_hosts(server_dir):
    """A copy of NCDBServer in server_dir (made here) beside the stand-in hosts: its path."""
    server_dir.mkdir()
    place_program("NCDBServer", server_dir)
    for name, text in (("NCMacroHost", MACRO_HOST), ("NCScriptHost", SCRIPT_HOST)):
        (server_dir / name).write_text(text)
        (server_dir / name).chmod(0o755)
    return str(server_dir / "NCDBServer")


def start_home(start, tmp_path, env=None):
    """The server started from a program folder of its own beside the stand-in hosts."""
    server_dir = tmp_path / "Server"
    beside_stand_in_hosts(server_dir)
    calls = tmp_path / "systemctl-calls"
    fake = tmp_path / "systemctl"
    fake.write_text(f'#!/bin/sh\nprintf "%s|" "$@" >> {calls}\n')
    fake.chmod(0o755)
    proc = start(str(server_dir / "NCDBServer"), data_dir=tmp_path / "Data",
                 env={"NC_SYSTEMCTL": str(fake), **(env or {})})
    wait_port(8001)
    return Home(tmp_path, proc)


@pytest.fixture
def home(start, tmp_path):
    h = start_home(start, tmp_path)
    yield h
    code, _, err = h.proc.stop()
    assert code == 0, err


def new_endpoint(device_id, address, name):
    e = {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
         "Description": name, "Address": address, "EndpointType": 2, "Functional": True, "Capabilities": 0,
         "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=e)


def new_device():
    d = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "NCX-2000", "Description": "Hub",
         "Technology": 7, "Managed": True, "Address": "0A1B2C3D4E5F", "IsOnline": False, "Parameters": []}
    return ok("StoreDevice", Device=d)


def scene(name, endpoints=()):
    return {"SceneID": 0, "ScriptObjectID": "", "Description": name, "NidoraAddress": 0, "Enabled": True,
            "Endpoints": [{"EndpointID": e, "EndpointDescription": "", "EndpointType": 0, "On_": True,
                           "DimOrPosition": 50, "Hue": 0, "Saturation": 0, "HueDelay": 0} for e in endpoints]}


def new_macro(home, name, macro_id=None):
    """A macro stored through the data service, in the form GetMacro gives."""
    home.sql("INSERT INTO Macros (MacroID, Description, TriggersEnabled, LastExecutionResult) VALUES (?, 'x', 1, 0)",
             macro_id or 9999)
    template = ok("GetMacro", MacroID=macro_id or 9999)
    home.sql("DELETE FROM Macros WHERE MacroID = ?", macro_id or 9999)
    template.update(MacroID=0, Description=name,
                    Steps=[{"ExtensionName": "", "StepType": 1, "ParamInt1": 0, "ParamInt2": 0, "ParamInt3": 0,
                            "ParamInt4": 0, "ParamStr1": "", "ParamStr2": "", "ParamStr3": "", "ParamStr4": ""}])
    macro_id_new = ok("StoreMacro", Macro=template)
    if macro_id and macro_id_new != macro_id:
        home.sql("UPDATE Macros SET MacroID = ? WHERE MacroID = ?", macro_id, macro_id_new)
        ok("StoreMacro", Macro=dict(ok("GetMacro", MacroID=macro_id)))  # renews the macros serial
        return macro_id
    return macro_id_new


def item(kind, item_id):
    return {"ItemType": kind, "ItemID": item_id}


def test_groups_keep_their_items_in_order_and_list_their_endpoints(home):
    device = new_device()
    e7 = new_endpoint(device, "7", "Seven")
    e9 = new_endpoint(device, "9", "Nine")
    s = ok("StoreScene", Scene=scene("Evening", [e7]))
    m = new_macro(home, "Wake up")
    items = [item("gitScene", s), item("gitEndpoint", e9), item("gitMacro", m), item("gitEndpoint", e7)]
    g = ok("StoreGroup", Group={"GroupID": 0, "Description": "Living room", "Items": items})
    ok("StoreGroup", Group={"GroupID": 0, "Description": "Attic", "Items": []})
    groups = ok("GetGroups")
    assert [x["Description"] for x in groups] == ["Attic", "Living room"]
    assert groups[1] == {"GroupID": g, "Description": "Living room", "Items": items}
    assert [e["EndpointID"] for e in ok("GetEndpointsInGroup", GroupID=g)] == [e9, e7]
    assert refused("GetGroup", GroupID=g + 100) == f'Group ID "{g + 100}" does not exist'
    assert ok("GetMacro", MacroID=m)["Steps"][0]["ExtensionName"] == "Corvalis"


def test_scene_300_is_number_44(home):
    home.sql("INSERT INTO Scenes (SceneID, SceneName) VALUES (299, 'old')")
    s = ok("StoreScene", Scene=scene("New"))
    assert s == 300
    assert ok("GetScene", SceneID=300)["NidoraAddress"] == 44
    assert [x["SceneID"] for x in ok("GetScenes")] == [300, 299]


def test_deleting_scenes_and_macros_removes_their_plan_buttons_and_group_memberships(home):
    s = ok("StoreScene", Scene=scene("Movie"))
    m = new_macro(home, "Lights out")
    for action, target, double in ((3, s, False), (3, s, True), (2, m, False), (2, m, True), (5, s, False)):
        column = "DblClick" if double else "Click"
        home.sql(f"INSERT INTO PlanObjects (PlanID, {column}Action, {column}Target) VALUES (1, ?, ?)", action,
                 str(target))
    g = ok("StoreGroup", Group={"GroupID": 0, "Description": "g",
                                "Items": [item("gitScene", s), item("gitMacro", m), item("gitEndpoint", s)]})
    ok("DeleteScene", SceneID=s)
    assert ok("GetGroup", GroupID=g)["Items"] == [item("gitMacro", m), item("gitEndpoint", s)]
    assert home.sql("SELECT COUNT(*) FROM PlanObjects") == [(3,)]
    ok("DeleteMacro", MacroID=m)
    assert ok("GetGroup", GroupID=g)["Items"] == [item("gitEndpoint", s)]
    assert home.sql("SELECT ClickAction FROM PlanObjects") == [(5,)]
    assert refused("GetScene", SceneID=s) == "Could not find a scene with the specified ID"
    assert refused("GetMacro", MacroID=m) == "Could not find a macro with the specified ID."


def test_script_files_stay_below_the_scripts_folder(home):
    content = base64.b64encode(b"MsgBox 1").decode()
    ok("StoreScriptFile", ScriptFileName="Sub\\New.vbs", Content=content, ExternalScripts=[])
    assert (home.scripts / "Sub" / "New.vbs").read_bytes() == b"MsgBox 1"
    assert (home.scripts / "Sub" / "New.externalscripts").read_bytes() == b""
    assert ok("EnumerateScriptFolders") == ["Sub"]
    assert ok("EnumerateScriptFiles", Path="Sub") == ["New.vbs"]
    code, reply = curl("GetScriptFile", {"ScriptFileName": "Sub\\New.vbs"})
    assert code == 200 and base64.b64decode(reply["Result"]) == b"MsgBox 1" and reply["ExternalScripts"] == []

    outside = home.root / "Outside"
    outside.mkdir()
    os.symlink(outside, home.scripts / "out")
    for name in ("..\\x.vbs", ".hidden.vbs", "a/../../x", "/tmp/x.vbs", "\\x.vbs", "out\\x.vbs",
                 str(home.root / "Data" / "x.vbs")):
        assert refused("StoreScriptFile", ScriptFileName=name, Content=content, ExternalScripts=[]) == \
            "Script file names cannot contain relative paths", name
        assert refused("ScriptExists", ScriptFileName=name) == "Script file names cannot contain relative paths"
    assert list(outside.iterdir()) == []
    assert not (home.root / "x.vbs").exists() and not (home.root / "Data" / "x.vbs").exists()


def test_script_and_folder_names_with_control_characters_are_refused(home):
    content = base64.b64encode(b"MsgBox 1").decode()
    message = "Script and folder names cannot contain control characters"
    for name in ("Evil\r\nName.vbs", "Sub\r\n\\x.vbs", "Tab\t.vbs", "Esc\x1b[31m.vbs"):
        assert refused("StoreScriptFile", ScriptFileName=name, Content=content, ExternalScripts=[]) == message, name
        assert refused("DeleteScriptFolder", ScriptFolderName=name) == message, name
    assert refused("StoreScriptFile", ScriptFileName="ok.vbs", Content=content,
                   ExternalScripts=["lib.vbs\r\nother.vbs"]) == message
    assert ok("EnumerateScriptFolders") == []
    assert not home.scripts.exists() or list(home.scripts.iterdir()) == []


def finished(operation, handle_name, handle):
    code, reply = curl(operation, {handle_name: handle})
    assert code == 200
    return reply if reply["Result"] else None


def test_macros_and_scripts_run_stop_and_report_through_the_service(home):
    done = new_macro(home, "Quick", 1)
    handle = ok("StartMacro", MacroID=done)
    reply = wait_for(lambda: finished("MacroFinished", "MacroHandle", handle), what="the macro's end")
    assert (reply["Success"], reply["ErrorMessage"]) == (True, "done")
    m = ok("GetMacro", MacroID=done)
    assert (m["LastExecutionResult"], m["LastExecutionMessage"], m["State"]) == (1, "done", "msIdle")

    sleeper = new_macro(home, "Forever", 5)
    handle = ok("StartMacro", MacroID=sleeper)
    assert refused("StartMacro", MacroID=sleeper) == "The macro is already running"
    assert ok("GetMacro", MacroID=sleeper)["State"] == "msRunning"
    ok("StopMacro", MacroID=sleeper)
    reply = finished("MacroFinished", "MacroHandle", handle)
    assert (reply["Success"], reply["ErrorMessage"]) == (False, "Stopped manually")
    assert ok("GetMacro", MacroID=sleeper)["LastExecutionResult"] == 2
    assert refused("StopMacro", MacroID=sleeper) == "The specified macro is not running"

    (home.scripts).mkdir(exist_ok=True)
    (home.scripts / "done.vbs").write_text("x")
    handle = ok("StartScript", ScriptFile="done.vbs")
    reply = wait_for(lambda: finished("ScriptFinished", "ScriptHandle", handle), what="the script's end")
    assert (reply["Success"], reply["ErrorMessage"]) == (True, "done")
    assert refused("StartScript", ScriptFile="none.vbs") == 'File not found: "none.vbs"'
    assert finished("ScriptFinished", "ScriptHandle", 123456) == \
        {"Result": True, "Success": False, "ErrorMessage": "Unknown script handle"}

    # A host still running at the server's stop is ended and recorded as stopped by the server.
    ok("StartMacro", MacroID=sleeper)
    pid_file = home.server_dir / f"sleeper.{sleeper}"
    pid = int(wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), what="the host"))
    code, _, err = home.proc.stop()
    assert code == 0, err
    assert home.sql("SELECT LastExecutionResult, LastExecutionMessage FROM Macros WHERE MacroID = ?", sleeper) == \
        [(2, "Stopped by the server")]
    assert not os.path.exists(f"/proc/{pid}")


def password_hash(password):
    """The stored form of a password: Base64 of the SHA-1 of its UTF-16LE bytes."""
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def as_user(who, operation, **params):
    """One call logged in as who (password "<who> pw"): the status and the reply object."""
    r = requests.post(BASE + operation, params={"username": who, "password": who + " pw"}, json=params, timeout=30)
    return r.status_code, r.json()


def test_only_administrators_touch_code_and_a_run_result_goes_to_its_starter(home):
    """Logins on, loopback untrusted: bob and dave have no groups, carol is in Admins."""
    for name, groups in (("admin", ["Admins"]), ("bob", []), ("dave", []), ("carol", ["Admins"])):
        ok("StoreUser", User={"UserID": name, "FullName": name, "Password": password_hash(name + " pw"),
                              "DefaultPlanID": 0, "Groups": groups})
    quick = new_macro(home, "Quick", 1)
    home.scripts.mkdir(exist_ok=True)
    (home.scripts / "done.vbs").write_text("x")
    ok("SetLANNetworks", Value="10.99.0.0/16")
    assert requests.post(BASE + "GetDevices", json={}, timeout=30).status_code == 403
    macro_before = home.sql("SELECT * FROM Macros")
    steps_before = home.sql("SELECT * FROM MacroSteps")

    evil = base64.b64encode(b"procedure Main; begin NC.System.Execute('touch', '/tmp/owned'); end;").decode()
    stolen = dict(as_user("admin", "GetMacro", MacroID=quick)[1]["Result"], Description="bob's")
    attempts = [
        ("StoreScriptFile", {"ScriptFileName": "evil.pas", "Content": evil, "ExternalScripts": []}),
        ("StoreScriptFile", {"ScriptFileName": "done.vbs", "Content": evil, "ExternalScripts": []}),
        ("GetScriptFile", {"ScriptFileName": "done.vbs"}),
        ("StartScript", {"ScriptFile": "done.vbs"}),
        ("DeleteScript", {"ScriptFileName": "done.vbs"}),
        ("DeleteScriptFolder", {"ScriptFolderName": ""}),
        ("StoreMacro", {"Macro": stolen}),
        ("StoreMacro", {"Macro": dict(stolen, MacroID=0)}),
        ("DeleteMacro", {"MacroID": quick}),
    ]
    for operation, params in attempts:
        code, reply = as_user("bob", operation, **params)
        assert code == 403 and reply["Exception"]["Message"] == f'Only administrators may call "{operation}"', \
            (operation, code, reply)
    assert sorted(p.name for p in home.scripts.iterdir()) == ["done.vbs"]
    assert (home.scripts / "done.vbs").read_text() == "x"
    assert home.sql("SELECT * FROM Macros") == macro_before and home.sql("SELECT * FROM MacroSteps") == steps_before

    # An administrator's run: its result is the starter's and the administrators'.
    code, reply = as_user("carol", "StartScript", ScriptFile="done.vbs")
    assert code == 200
    script_run = reply["Result"]
    # bob may run the macro (every user holds every macro key while advanced management is off).
    code, reply = as_user("bob", "StartMacro", MacroID=quick)
    assert code == 200
    macro_run = reply["Result"]
    for who, operation, handle_name, handle, allowed in (
            ("bob", "ScriptFinished", "ScriptHandle", script_run, False),
            ("admin", "ScriptFinished", "ScriptHandle", script_run, True),
            ("carol", "ScriptFinished", "ScriptHandle", script_run, True),
            ("dave", "MacroFinished", "MacroHandle", macro_run, False),
            ("dave", "ScriptFinished", "ScriptHandle", macro_run, False),
            ("BOB", "MacroFinished", "MacroHandle", macro_run, True),
            ("admin", "MacroFinished", "MacroHandle", macro_run, True)):
        def answer():
            code, reply = as_user(who.lower(), operation, **{handle_name: handle})
            return (code, reply) if code != 200 or reply["Result"] else None
        code, reply = wait_for(answer, what="the run's end")
        if allowed:
            assert code == 200 and (reply["Success"], reply["ErrorMessage"]) == (True, "done"), (who, operation)
        else:
            assert code == 403 and reply["Exception"]["ClassName"] == "EAccessDenied", (who, operation, reply)
            assert reply["Exception"]["Message"] == f'User "{who}" may not read the result of run {handle}'
    # A handle no run has is unknown to everyone alike.
    assert as_user("dave", "ScriptFinished", ScriptHandle=123456) == \
        (200, {"Result": True, "Success": False, "ErrorMessage": "Unknown script handle"})
