"""The database server's libraries include one way: the web services may include the device control
bridge and the data layer, the bridge the data layer, and the data layer (with Common, its log line)
neither of the others. None includes the main object on top, which connects them."""
import os
import pathlib
import re

SOURCE = pathlib.Path(os.environ["NC_SOURCE_DIR"])
INCLUDE = re.compile(r'^\s*#\s*include\s+"(dbserver/[^"]+)"', re.M)
DATA = ("dbserver/data/", "dbserver/Common.h")
LAYERS = {
    "data": DATA,
    "control": DATA + ("dbserver/control/",),
    "services": DATA + ("dbserver/control/", "dbserver/services/"),
}


def sources(layer):
    if layer == "data":
        yield from sorted((SOURCE / "dbserver").glob("Common.*"))
    yield from sorted(p for p in (SOURCE / "dbserver" / layer).iterdir() if p.suffix in (".h", ".cpp"))


def test_the_database_server_includes_one_way():
    wrong = [f"{path.relative_to(SOURCE)} includes {included}"
             for layer, allowed in LAYERS.items() for path in sources(layer)
             for included in INCLUDE.findall(path.read_text()) if not included.startswith(allowed)]
    assert wrong == []


def test_the_check_sees_an_include_that_goes_up():
    assert INCLUDE.findall('#include <x>\n  #  include "dbserver/control/ControlHook.h"\n') == [
        "dbserver/control/ControlHook.h"]
