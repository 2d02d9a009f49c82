"""The automation object model from outside: nc_typelib's tables against the library's description,
Pascal-like scripts run by nc_pasrun --nc against a real NCDBServer, and the whole path in the maker IP
rig, where a script finds an endpoint by its ID, switches and dims simulated devices through the
object model and writes what it did, or switches a group, keeps a variable, logs, runs a macro and a
script through stand-in hosts and waits for them, and labels a plan."""
import datetime
import os
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import helper_program, read_logs, wait_port  # noqa: E402
from test_dbserver_automation import Home, beside_stand_in_hosts, new_macro  # noqa: E402
from test_nidoraip import MAC, ok, open_rig  # noqa: E402

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def pasrun(tmp_path, text, *options, timeout=120):
    """Runs the script with nc_pasrun --nc: its exit code and what it wrote (to FILE with --out)."""
    script = tmp_path / "script.pas"
    script.write_text(text)
    # As a program of the suite: the database server's data folder is its own, and holds the server's socket.
    r = subprocess.run([helper_program("nc_pasrun"), "--nc", *options, str(script)], capture_output=True, text=True,
                       timeout=timeout, env=dict(os.environ, NC_DATA_DIR=str(tmp_path / "Data")))
    assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
    return r.returncode, r.stdout


def test_nc_typelib_dump_shows_the_described_library():
    dump = subprocess.run([helper_program("nc_typelib"), "--dump"], capture_output=True, text=True, check=True).stdout
    described = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_typelib.py"), "--tables",
                                os.path.join(SOURCE, "objectmodel", "schema", "NCObjectsLib.typelib")],
                               capture_output=True, text=True, check=True).stdout
    assert dump == described
    assert "| 501 | `Switch` | method | OnOff: Boolean | Boolean |" in dump
    assert "| -4 | `_NewEnum` | get | - | IUnknown |" in dump


@pytest.fixture
def dbserver(start):
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    ids = {}
    for name, caps in (("lamp", 1), ("dimmer", 3)):
        device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": "", "Description": name,
                  "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
        endpoint = {"EndpointID": 0, "ScriptObjectID": name.capitalize() + "1", "DeviceID": ok("StoreDevice", Device=device),
                    "DeviceAddress": "", "DeviceModel": "", "Description": name + " in the hall", "Address": "1",
                    "EndpointType": 2, "Functional": True, "Capabilities": caps, "Technology": 0,
                    "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
        ids[name] = ok("StoreEndpoint", Endpoint=endpoint)
    yield ids
    assert db.stop()[0] == 0


def test_scripts_reach_items_by_position_and_key_and_run_main(dbserver, tmp_path):
    code, out = pasrun(tmp_path, """\
procedure Main;
begin
  WriteLn('main ', NC.Endpoints.Count);
end;

var E;
begin
  E := NC.Endpoints[1];
  WriteLn(E.ID, ' ', E.Name, ' ', E.EndpointID);
  WriteLn(NC.Endpoints['  dimmer1 '].IsDimmer, ' ', Roomwise.Endpoints['LAMP1'].IsDimmer);
  WriteLn(NC.Endpoints.ItemByEndpointID(%d).ID);
  WriteLn(CreateOleObject('NidoraCore.NidoraCoreObject').Server);
end;
""" % dbserver["dimmer"])
    assert code == 0, out
    assert out == "Lamp1 lamp in the hall %d\nTRUE FALSE\nDimmer1\n127.0.0.1\nmain 2\n" % dbserver["lamp"]


@pytest.mark.parametrize("statement, error", [
    ("WriteLn(NC.Endpoints[1].Brightness);", "Line: 3, Char: 36: Undeclared identifier: 'Brightness'"),
    ("NC.ProductVersion := '2.0';", "Line: 3, Char: 22: Member not found."),  # at the :=
    ("WriteLn(NC.Endpoints[3].ID);", "Line: 3, Char: 25: Index out of bounds"),
    ("WriteLn(NC.Endpoints.ItemByEndpointID(9999).ID);", "Line: 3, Char: 45: No such EndpointID"),
    ("NC.Server := 'evil/host';", "Line: 3, Char: 14: Invalid server name \"evil/host\""),
])
def test_errors_are_reported_with_line_and_column(dbserver, tmp_path, statement, error):
    out_file = tmp_path / "out.txt"
    code, stdout = pasrun(tmp_path, "begin\n  WriteLn('before');\n  %s\n  WriteLn('after');\nend;\n" % statement,
                          "--out", str(out_file))
    assert code == 1
    assert stdout == ""
    assert out_file.read_text() == "before\n" + error + "\n"


# The level is stored when the dimmer reports it, a moment after it acknowledged the command: the
# script reads it until it is there (a bounded number of times).
WHOLE_PATH = """\
var S, D, I;
begin
  S := NC.Endpoints['switch1'];
  WriteLn(S.Name, ' on: ', S.IsOn);
  WriteLn('switch: ', S.Switch(True));
  WriteLn(S.Name, ' on: ', S.IsOn);
  D := NC.Endpoints['dimmer1'];
  WriteLn('dimmer object: ', D.IsDimmer);
  WriteLn('dim: ', D.Dim(140));
  I := 0;
  while (D.DimLevel <> 100) and (I < 20000) do
    I := I + 1;
  WriteLn(D.Name, ' level: ', D.DimLevel, ' on: ', D.IsOn);
end;
"""

DROPPED = """\
begin
  if NC.Endpoints['switch1'].Switch(False) then
    WriteLn('switched off')
  else
    WriteLn('the switch did not answer');
end;
"""


def test_a_script_switches_and_dims_simulated_devices_through_the_object_model(start, tmp_path):
    for rig in open_rig(start, tmp_path):
        dimmer = ok("GetEndpoint", EndpointID=rig.endpoints["dimmer"])
        dimmer["Capabilities"] = 3
        ok("StoreEndpoint", Endpoint=dimmer)
        out_file = tmp_path / "out.txt"
        code, stdout = pasrun(tmp_path, WHOLE_PATH, "--out", str(out_file))
        assert (code, stdout) == (0, "")
        assert out_file.read_text() == ("switch on: FALSE\nswitch: TRUE\nswitch on: TRUE\n"
                                        "dimmer object: TRUE\ndim: TRUE\ndimmer level: 100 on: TRUE\n")
        devices = rig.sim(cmd="state")["devices"]
        assert devices[MAC["switch"].hex().upper()]["on"] is True
        assert devices[MAC["dimmer"].hex().upper()]["level"] == 100
        assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["switch"], ValueType="evtOn") == "1"
        assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["dimmer"], ValueType="evtDim") == "100"

        rig.sim(cmd="misbehave", mode="drop")
        code, stdout = pasrun(tmp_path, DROPPED)
        assert (code, stdout) == (0, "the switch did not answer\n")
        assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["switch"], ValueType="evtOn") == "1"


# The group holds the simulated switch, the simulated dimmer and a virtual sensor, which Switch
# leaves out. Macro 1 and done.vbs end at once with success in the stand-in hosts.
AUTOMATION = """\
var G, E, I, L;
begin
  G := NC.EndpointGroups['Hall'];
  NC.Debug.WriteLn('switch: ' + VarToStr(G.Switch(True)));
  E := G.Endpoints;
  for I := 1 to E.Count do
    if E[I].IsOnOff then
      NC.Debug.WriteLn(E[I].ID + ' on: ' + VarToStr(E[I].IsOn))
    else
      NC.Debug.WriteLn(E[I].ID + ' is no switch');
  NC.Variables['LastRun'].AsDateTime := NC.System.Now;
  NC.Debug.WriteLn('last run: ' + NC.Variables['LastRun'].AsString);
  NC.System.Log.Write('the hall is lit');
  NC.Debug.WriteLn('macro: ' + VarToStr(NC.Macros.ItemByMacroID(1).ExecuteWait));
  NC.Debug.WriteLn('script: ' + VarToStr(NC.System.ExecuteScriptWait('done.vbs')));
  L := NC.Plans.ItemByPlanID(%d).Labels['Banner'];
  L.Text := 'Lit by ' + NC.Variables['LastRun'].AsString;
  NC.Debug.WriteLn('label: ' + L.Text);
end;
"""

NO_CHOOSER = """\
var F;
begin
  F := 'unchanged';
  NC.Debug.WriteLn('chosen: ' + VarToStr(NC.System.OpenScript(F)) + ' [' + F + ']');
end;
"""


def add_sensor():
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "", "Description": "sensor",
              "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
    endpoint = {"EndpointID": 0, "ScriptObjectID": "sensor1", "DeviceID": ok("StoreDevice", Device=device),
                "DeviceAddress": "", "DeviceModel": "", "Description": "sensor", "Address": "1", "EndpointType": 14,
                "Functional": True, "Capabilities": 0, "Technology": 0, "OffDownImageFormat": "png",
                "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


def add_plan_with_label():
    plan = {"PlanID": 0, "ScriptObjectID": "ground", "Description": "Ground floor", "Width": 800, "Height": 600,
            "ButtonSkin": "", "ScreenSaverTimeout": 0, "HorizontalAlign": "haCenter", "VerticalAlign": "vaTop",
            "Default": True, "UpdateSerialNumber": 0, "ObjectsUpdateSerialNumber": 0, "CamerasUpdateSerialNumber": 0}
    plan_id = ok("StorePlan", Plan=plan)
    label = {"PlanObjectID": 0, "PlanID": plan_id, "ScriptObjectID": "Banner", "ObjectType": "otTextLabel",
             "ObjectSubType": "ostNone", "Text": "Dark", "EndpointID": 0, "EndpointType": 0, "ShowUnits": False,
             "X": 10, "Y": 10, "Width": 200, "Height": 40, "AutoSize": False,
             "Font": {"Name": "Tahoma", "Size": 12, "Style": [], "Color": 0},
             "ClickAction": {"ActionType": "atNone", "Target": ""},
             "DblClickAction": {"ActionType": "atNone", "Target": ""}, "OffDownImageFormat": "",
             "OnUpImageFormat": "", "MouseOutImageFormat": "", "MouseOverImageFormat": "", "Parameters": []}
    return plan_id, ok("StorePlanObject", PlanObject=label)


def test_a_script_switches_a_group_keeps_a_variable_logs_and_waits_for_a_macro_and_a_script(start, tmp_path):
    dbserver = beside_stand_in_hosts(tmp_path / "Hosts")
    for rig in open_rig(start, tmp_path, dbserver=dbserver):
        sensor = add_sensor()
        items = [{"ItemType": "gitEndpoint", "ItemID": rig.endpoints[kind]} for kind in ("switch", "dimmer")]
        items.append({"ItemType": "gitEndpoint", "ItemID": sensor})
        ok("StoreGroup", Group={"GroupID": 0, "Description": "Hall", "Items": items})
        assert new_macro(Home(tmp_path, rig.db), "Quick", 1) == 1
        (tmp_path / "Scripts").mkdir(exist_ok=True)
        (tmp_path / "Scripts" / "done.vbs").write_text("x")
        plan_id, label = add_plan_with_label()

        out_file = tmp_path / "out.txt"
        before = datetime.datetime.now().replace(microsecond=0)
        code, stdout = pasrun(tmp_path, AUTOMATION % plan_id, "--out", str(out_file))
        after = datetime.datetime.now()
        assert (code, stdout) == (0, "")
        lines = out_file.read_bytes().decode().split("\r\n")
        stamp = lines[4].removeprefix("last run: ")
        assert lines == ["switch: True", "switch1 on: True", "dimmer1 on: True", "sensor1 is no switch",
                         "last run: " + stamp, "macro: True", "script: True", "label: Lit by " + stamp, ""]
        assert before <= datetime.datetime.strptime(stamp, "%Y%m%d%H%M%S") <= after

        devices = rig.sim(cmd="state")["devices"]
        assert devices[MAC["switch"].hex().upper()]["on"] is True
        assert devices[MAC["dimmer"].hex().upper()]["on"] is True
        assert ok("VariableGetAsString", VariableName="LastRun") == stamp
        assert "Macro/scripting: the hall is lit" in read_logs(tmp_path / "Data")
        assert ok("GetPlanObject", PlanObjectID=label)["Text"] == "Lit by " + stamp
        macro = ok("GetMacro", MacroID=1)
        assert macro["LastExecutionMessage"] == "done"


def test_open_script_without_a_person_answers_at_once(dbserver, tmp_path):
    started = time.monotonic()
    script = tmp_path / "script.pas"
    script.write_text(NO_CHOOSER)
    r = subprocess.run([helper_program("nc_pasrun"), "--nc", str(script)], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60, env=dict(os.environ, NC_DATA_DIR=str(tmp_path / "Data")))
    assert (r.returncode, r.stdout) == (0, b"chosen: False []\r\n")
    assert time.monotonic() - started < 30
