"""The type-library generator refuses descriptions that would compile into a wrong contract, names the
place, and stops when the library's enumerations differ from the data model's."""

import glob
import os
import subprocess
import sys

import pytest

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
GENERATOR = os.path.join(SOURCE, "tools", "gen_typelib.py")
LIBRARY = os.path.join(SOURCE, "objectmodel", "schema", "NCObjectsLib.typelib")
MODEL = sorted(glob.glob(os.path.join(SOURCE, "model", "schema", "*.schema")))

GOOD = """\
library Small                   # a comment
    helpstring  "Small Library"
    uuid        11111111-2222-3333-4444-555555555555
    version     1.2
    lcid        1033
    target      win32

coclass Thing 11111111-2222-3333-4444-000000000001 IThing    implemented TThing

interface IThing 11111111-2222-3333-4444-000000000002 : IDispatch    implemented TThing
    1    get     Count                          Integer
    0    get     Item(Index: Variant)           IThing      [default]
    -4   get     _NewEnum                       IUnknown    [hidden]
    201  method  Find(Name: string, out Found: Boolean, When: DateTime optional)   Mode
    202  get     Name                           string
    202  put     Name                           string

interface IMore 11111111-2222-3333-4444-000000000003 : IThing
    301  method  Go

enum Mode
    mOff        = 0
    mOn         = 1
"""


def run(tmp_path, text, *extra):
    path = tmp_path / "lib.typelib"
    path.write_text(text, encoding="utf-8")
    out = tmp_path / "out"
    result = subprocess.run([sys.executable, GENERATOR, "--out", str(out), str(path)] + list(extra),
                            capture_output=True, text=True)
    return result, out


def test_a_good_library_generates_its_header_and_tables(tmp_path):
    result, out = run(tmp_path, GOOD)
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(out)) == ["Small.cpp", "Small.h"]
    header = (out / "Small.h").read_text()
    assert "class IMore : public IThing {" in header
    assert "virtual int32_t Find(const WideString& Name, bool& Found, TDateTime When) = 0;" in header
    assert "virtual ComPtr<IUnknown> Get_NewEnum() = 0;" in header
    assert "virtual void Set_Name(const WideString& Value) = 0;" in header
    assert "enum Mode : int32_t { mOff = 0, mOn = 1 };" in header
    source = (out / "Small.cpp").read_text()
    # IMore's table holds IThing's rows first; Go sits in the slot after IThing's six.
    assert source.index('{"Count", 1, DISPATCH_PROPERTYGET') < source.index('{"Go", 301, DISPATCH_METHOD')
    assert '{301, "Go", DISPATCH_METHOD, "", VT_EMPTY, {}, false, false, 13}' in source
    # A second run changes nothing on disk.
    before = os.stat(out / "Small.cpp").st_mtime_ns
    assert run(tmp_path, GOOD)[0].returncode == 0
    assert os.stat(out / "Small.cpp").st_mtime_ns == before


@pytest.mark.parametrize("change, message", [
    (("uuid        11111111-2222-3333-4444-555555555555", "uuid        1111-2222"), "is not a GUID"),
    (("000000000003 : IThing", "000000000002 : IThing"), "is used twice"),
    (("IMore 11111111-2222-3333-4444-000000000003 : IThing", "IMore 11111111-2222-3333-4444-000000000003 : IOther"),
     'base "IOther" of "IMore" is no interface declared before it'),
    (("301  method  Go", "1    method  Go"), 'DISPID 1 names both "Count" and "Go"'),
    (("301  method  Go", "301  method  Count"), '"Count" has DISPIDs 1 and 301'),
    (("202  put     Name                           string", "203  put     Title                          string"),
     "needs a get of the same DISPID and type"),
    (("When: DateTime optional)", "When: DateTime optional, Last: Integer)"), "optional parameters come last"),
    (("out Found: Boolean", "out Found: IThing"), "an out parameter is"),
    (("[hidden]", "[secret]"), 'unknown flag "secret"'),
    (("IUnknown    [hidden]", "Widget    [hidden]"), 'unknown type "Widget"'),
    (("    mOn         = 1", "    mOn         = 1\n    mOff        = 2"), 'duplicate name "mOff"'),
    (("202  get     Name                           string", "202  get     Name"), "a property get needs a type"),
])
def test_a_wrong_library_stops_the_build_with_the_place(tmp_path, change, message):
    old, new = change
    assert old in GOOD
    result, out = run(tmp_path, GOOD.replace(old, new))
    assert result.returncode == 1
    assert message in result.stderr
    assert "lib.typelib:" in result.stderr
    assert not out.exists()


def test_enumerations_must_match_the_data_model_ignoring_case(tmp_path):
    text = open(LIBRARY, encoding="utf-8").read()
    # The data model spells wcThunderStorm1; the library wcThunderstorm1: the same value.
    result, _ = run(tmp_path, text, "--model-schema", *MODEL)
    assert result.returncode == 0, result.stderr
    changed = text.replace("dtShelly                 = 21", "dtShelly                 = 22")
    assert changed != text
    result, _ = run(tmp_path, changed, "--model-schema", *MODEL)
    assert result.returncode == 1
    assert 'enumeration "DeviceType" differs from the data model' in result.stderr
    assert "dtshelly 21" in result.stderr and "dtshelly 22" in result.stderr
    missing = text.replace("    ecMeterCosPhi            = 0x10000000\n", "")
    result, _ = run(tmp_path, missing, "--model-schema", *MODEL)
    assert 'enumeration "EndpointCapabilities" differs' in result.stderr
