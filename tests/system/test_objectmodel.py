"""The automation object model from outside: nc_typelib's tables against the library's description,
Pascal-like scripts run by nc_pasrun --nc against a real NCDBServer, and the whole path in the maker IP
rig, where a script finds an endpoint by its ID, switches and dims simulated devices through the
object model and writes what it did."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import helper_program, wait_port  # noqa: E402
from test_nidoraip import MAC, ok, open_rig  # noqa: E402

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def pasrun(tmp_path, text, *options, timeout=120):
    """Runs the script with nc_pasrun --nc: its exit code and what it wrote (to FILE with --out)."""
    script = tmp_path / "script.pas"
    script.write_text(text)
    r = subprocess.run([helper_program("nc_pasrun"), "--nc", *options, str(script)], capture_output=True, text=True,
                       timeout=timeout)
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
