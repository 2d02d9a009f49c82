"""The data-model generator refuses bad schemas with a message that names the place, and writes
only what changed."""

import os
import subprocess
import sys

import pytest

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
GENERATOR = os.path.join(SOURCE, "tools", "gen_model.py")

GOOD = """\
enum Color                  # a comment
    cRed        = 1
    cGreen      = 3
    retired 2

set Colors of Color

record Point
    X           int32
    Name        text
    Tags        text[]
    Paint       Colors

service Shapes /json/Shapes /jsonapi/shapes     # a comment
    Count() int32
    Move(P Point, Dx double,
         out Moved Point, out Log text[]) bool  # continued
    Reset() [offloop, rights=admin]
    Names() text[] [offloop]
    Tags() text[] [read]
    Label(Name text) [files]
"""


def run(tmp_path, *schemas):
    paths = []
    for i, text in enumerate(schemas):
        path = tmp_path / ("s%d.schema" % i)
        path.write_text(text, encoding="utf-8")
        paths.append(str(path))
    out = tmp_path / "out"
    result = subprocess.run([sys.executable, GENERATOR, "--out", str(out), "--shards", "2"] + paths,
                            capture_output=True, text=True)
    return result, out


def test_good_schema_generates_every_file(tmp_path):
    result, out = run(tmp_path, GOOD)
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(out)) == ["Enums.cpp", "Enums.h", "JsonForms.h", "JsonForms1.cpp",
                                       "JsonForms2.cpp", "Records.cpp", "Records.h", "ServiceClients.h",
                                       "ServiceClients1.cpp", "ServiceClients2.cpp", "ServiceClients3.cpp",
                                       "ServiceDispatch.cpp", "ServiceHandlers.h", "ServiceServers.h",
                                       "ServiceServers1.cpp", "ServiceServers2.cpp", "ServiceServers3.cpp",
                                       "Services.h"]
    records = (out / "Records.h").read_text()
    assert "std::vector<std::string> Tags{};" in records
    assert "::nc::Colors Paint{};" in records
    assert "Color DBToColor(int32_t code);" in (out / "Enums.h").read_text()
    services = (out / "Services.h").read_text()
    assert "    virtual bool Move(const ::nc::Point& P, double Dx, ::nc::Point& Moved, std::vector<std::string>& Log) = 0;" in services
    assert 'inline constexpr std::string_view Shapes_Path = "/json/Shapes";' in services
    dispatch = (out / "ServiceDispatch.cpp").read_text()
    assert '{ return {"/json/Shapes/*", "/jsonapi/shapes/*"}; }' in dispatch
    # The hash the dispatch switches on: FNV-1a of the lower-cased name.
    assert "case 0x%016XULL:" % fnv1a(b"move") in dispatch
    # Attributes travel to the operation table in schema order.
    assert '{"Reset", "offloop rights=admin"},' in dispatch
    assert '{"Count", ""},' in dispatch
    assert '{"Names", "offloop"},' in dispatch
    assert '{"Tags", "read"},' in dispatch
    # A call that changes files runs on the loop that read it, and may be sent together.
    assert '{"Label", "files"},' in dispatch
    assert 'return operation && (operation->Has("read") || operation->Has("files"));' in dispatch
    assert "class Shapes_Calls : public TJsonCallList {" in (out / "ServiceClients.h").read_text()
    assert "    void Label(const std::string& Name);" in (out / "ServiceClients.h").read_text()
    assert "virtual std::vector<std::string> Tags() = 0;" in services
    # Arrays that only operations use get JSON forms too.
    assert "Write_StringArray" in (out / "JsonForms.h").read_text()


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def test_unchanged_output_is_not_rewritten(tmp_path):
    result, out = run(tmp_path, GOOD)
    assert result.returncode == 0
    stamp = os.stat(out / "Records.h").st_mtime_ns
    os.utime(out / "Records.h", ns=(stamp - 10**9, stamp - 10**9))
    result, out = run(tmp_path, GOOD)
    assert result.returncode == 0
    assert os.stat(out / "Records.h").st_mtime_ns == stamp - 10**9


BAD = [
    # (schema files, expected message)
    (["record A\n    X int32\n", "record A\n    Y int32\n"],
     's1.schema:1: duplicate name "A" (first declared at s0.schema:1)'),
    (["record A\n    X int32\n    X text\n"], 's0.schema:3: duplicate field "X" in record "A" (first at s0.schema:2)'),
    (["record A\n    X Foo\n"], 's0.schema:2: unknown type "Foo" in field "A.X"'),
    (["record A\n    X Foo[]\n"], 's0.schema:2: unknown type "Foo" in field "A.X"'),
    (["set S of Nothing\n"], 's0.schema:1: unknown type "Nothing" in set "S"'),
    (["set S of text\n"], 's0.schema:1: a set is over an enum or uint8, not "text"'),
    (["enum E\n    eA\n", "enum F\n    eA\n"], 's1.schema:2: duplicate name "eA" (first declared at s0.schema:2)'),
    (["enum E\n    eA = 1\n    eB = 1\n"], 's0.schema:3: duplicate code 1 of "eB" (also "eA")'),
    (["enum E\n    eA = \"L\"\n    eB = \"l\"\n"], "s0.schema:3: duplicate code 'l' of \"eB\" (also \"eA\")"),
    (["enum E\n    eA = 1\n    eB\n"], 's0.schema:1: enum "E": give every value a code of the same kind, or none'),
    (["enum E\n    eA = 1\n    eB = 14\n    retired 14\n"], 's0.schema:3: code 14 of "eB" is retired (s0.schema:4)'),
    (["record A\n    B B\nrecord B\n    A A\n"], "s0.schema:1: records hold each other: A -> B -> A"),
    (["record A\n    X int32[][]\n"], 's0.schema:2: arrays of arrays are not supported ("int32[][]")'),
    (["record A\n    A int32\n"], 's0.schema:2: field "A" has the name of its record'),
    (["record A\n    class int32\n"], 's0.schema:2: field "class" is a C++ keyword'),
    (["record text\n    X int32\n"], 's0.schema:1: "text" is a built-in type name'),
    (["record A\n\tX int32\n"], "s0.schema:2: tabs are not allowed; indent with blanks"),
    (["    X int32\n"], "s0.schema:1: an indented line must follow a record, enum, constants or service line"),
    (["struct A\n"], 's0.schema:1: expected "record NAME", "enum NAME", "set NAME of TYPE", "constants NAME [TYPE]" or '
                      '"service NAME PATH..."'),
    (["record A\n    X\n"], 's0.schema:2: a field is "NAME TYPE"'),
    (["record A\n"], 's0.schema:1: record "A" has no fields'),
    (["constants K\n    kA = 1\nrecord R\n    X K\n"], 's0.schema:4: unknown type "K" in field "R.X"'),
    (["service S /s\n    GetA()\n    geta() int32\n"],
     's0.schema:3: operation "geta" has the name of "GetA" (s0.schema:2) ignoring case'),
    (["service S /s\n    A(X int32, X text)\n"], 's0.schema:2: duplicate parameter "X" in operation "A"'),
    (["service S /s\n    A(out Result int32)\n"], 's0.schema:2: parameter "Result" of "A" would meet the reply\'s "Result"'),
    (["service S /s\n    A(X_ int32)\n"], 's0.schema:2: parameter "X_" ends in "_", which the generated code keeps for itself'),
    (["service S /s\n    A(X Foo)\n"], 's0.schema:2: unknown type "Foo" in operation "S.A"'),
    (["service S /s\n    A() S\n"], 's0.schema:2: unknown type "S" in operation "S.A"'),
    (["service S /s\n    A(X)\n"], 's0.schema:2: a parameter is "NAME TYPE" or "out NAME TYPE", not "X"'),
    (["service S /s\n    A(X int32\n"], 's0.schema:2: an operation needs its closing ")"'),
    (["service S /s\n    A X int32\n"],
     's0.schema:2: an operation is "NAME(PARAMETER TYPE, out PARAMETER TYPE, ...) [RESULT TYPE] [[ATTRIBUTE, ...]]"'),
    (["service S /s\n    A() [fast]\n"], 's0.schema:2: unknown operation attribute "fast" (known: appliance, files, filter, offloop, read, rights, sharedcommit)'),
    (["service S /s\n    A() [read, offloop]\n"], 's0.schema:2: operation "A" is marked offloop and read: a call runs on one road'),
    (["service S /s\n    A() [offloop=1]\n"], 's0.schema:2: attribute "offloop" takes no value'),
    (["service S /s\n    A() [rights=everyone]\n"], "s0.schema:2: attribute \"rights\" takes 'admin' or 'endpoint' or 'endpointview' or 'scene' or 'macro' or 'plan' or 'self'"),
    (["service S /s\n    A(SceneID text) [rights=scene]\n"], 's0.schema:2: rights=scene needs the parameter "SceneID int32"'),
    (["service S /s\n    A(out EndpointID int32) [rights=endpoint]\n"],
     's0.schema:2: rights=endpoint needs the parameter "EndpointID int32"'),
    (["record R\n    PlanID text\nservice S /s\n    A() R[] [filter=plan]\n"],
     's0.schema:4: filter=plan needs a result that is a list of records with the field "PlanID int32"'),
    (["service S /s\n    A() int32 [filter=macro]\n"],
     's0.schema:2: filter=macro needs a result that is a list of records with the field "MacroID int32"'),
    (["service S /s\n    A() [offloop, offloop]\n"], 's0.schema:2: attribute "offloop" is given twice'),
    (["service S /s\n"], 's0.schema:1: service "S" has no operations'),
    (["service S\n    A()\n"], 's0.schema:1: expected "record NAME", "enum NAME", "set NAME of TYPE", "constants NAME [TYPE]" or "service NAME PATH..."'),
    (["service S /s/\n    A()\n"], 's0.schema:1: a service path is "/" and a path without a trailing "/", not "/s/"'),
    (["record BootLoaderData\n    Names text[]\n"], 's0.schema:2: field "BootLoaderData.Names" has no XML form (text[])'),
    (["service NCControlService /c\n    SwitchEndpoint(EndpointID int32, TurnOn bool) bool\n"],
     's0.schema:1: IDeviceControlCommands leaves out "BL_DownloadFirmware", which service "NCControlService" does not have'),
]


@pytest.mark.parametrize("schemas,message", BAD, ids=[m for _, m in BAD])
def test_bad_schema_is_refused_with_a_clear_message(tmp_path, schemas, message):
    result, out = run(tmp_path, *schemas)
    assert result.returncode == 1
    assert result.stderr.strip() == "gen_model: error: " + message
    assert not out.exists()


def test_the_project_schema_is_accepted(tmp_path):
    schema_dir = os.path.join(SOURCE, "model", "schema")
    paths = sorted(os.path.join(schema_dir, f) for f in os.listdir(schema_dir) if f.endswith(".schema"))
    result = subprocess.run([sys.executable, GENERATOR, "--out", str(tmp_path / "out")] + paths,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_the_control_service_gives_the_device_commands_their_interface(tmp_path):
    result, out = run(tmp_path, "service NCControlService /c\n    BL_DownloadFirmware(URL text)\n"
                                "    GetDeviceFirmwareVersion(DeviceID int32, out FirmwareVersion text) bool\n")
    assert result.returncode == 0, result.stderr
    services = (out / "Services.h").read_text()
    commands = services[services.index("class IDeviceControlCommands {"):]
    assert "virtual bool ControlGetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) = 0;" in commands
    assert "BL_DownloadFirmware" not in commands
    # The service's side forwards each command with its out parameters emptied first, and leaves the
    # operations the commands do not carry to the service.
    assert ("    bool GetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) override {\n"
            "        FirmwareVersion = {};\n"
            "        return Commands().ControlGetDeviceFirmwareVersion(DeviceID, FirmwareVersion);\n"
            "    }\n") in commands


def test_the_records_the_soap_clients_read_get_xml_forms(tmp_path):
    result, out = run(tmp_path, "record Inner\n    Name text\nrecord FirmwareUpgradeInformation\n"
                                "    Progress uint8\n    Detail Inner\n")
    assert result.returncode == 0, result.stderr
    forms = (out / "XmlForms.cpp").read_text()
    assert 'value.Progress = X::Read_Byte(X::FindChildNodeException(node, "Progress"));' in forms
    assert 'value.Detail = XmlRead_Inner(X::FindChildNode(node, "Detail"));' in forms
    # A record comes before the records that hold it.
    assert forms.index("Inner XmlRead_Inner(") < forms.index("FirmwareUpgradeInformation XmlRead_FirmwareUpgradeInformation(")
