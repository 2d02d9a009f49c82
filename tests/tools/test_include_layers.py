"""Includes go one way. Between the top folders: each includes only the folders below it (TOP_LAYERS).
Inside the two servers: the database server's web services may include the device control bridge
and the data layer, the bridge the data layer, and the data layer (with Common, its log line)
neither of the others; the device control server's port-9000 clients and device folders include
core and none of each other, and core none of them. The main object on top of each server, which
connects its parts, is free. And no two files include each other, directly or through others."""
import collections
import os
import pathlib
import re

SOURCE = pathlib.Path(os.environ["NC_SOURCE_DIR"])
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")

BASE = ("platform",)
FOUNDATION = BASE + ("foundation",)
MODEL = FOUNDATION + ("model",)
# What each top folder may include besides itself, as the tree stands: nothing below includes
# anything above it. Tests and benchmarks stand over everything.
TOP_LAYERS = {
    "platform": (),
    "foundation": BASE,
    "scriptengine": BASE,
    "tools": BASE,
    "model": FOUNDATION,
    "objectmodel": MODEL,
    "dbserver": MODEL,
    "controlserver": MODEL,
    "dataupload": MODEL,
    "publisher": MODEL,
    "video": MODEL,
    "macrohost": MODEL + ("objectmodel",),
    "scripthost": MODEL + ("objectmodel", "scriptengine"),
    "tests": None,
    "bench": None,
}

# Inside a server: what each part may include of its own server. A part is a sub-folder, or a file
# (by its name without extension) at the server's top; a file at the top that is no part here is
# the main object and may include every part.
DB_DATA = ("data", "Common")
CONTROL_CORE = ("core",)
PART_LAYERS = {
    "dbserver": {
        "data": DB_DATA,
        "control": DB_DATA + ("control",),
        "services": DB_DATA + ("control", "services"),
    },
    "controlserver": {
        "core": CONTROL_CORE,
        "clients": CONTROL_CORE + ("clients",),
        "zigbee": CONTROL_CORE + ("zigbee",),
        "nidoraip": CONTROL_CORE + ("nidoraip",),
        "shelly": CONTROL_CORE + ("shelly",),
        "ipext": CONTROL_CORE + ("ipext",),
    },
}

# Groups of units (a header with its source) that reach each other in a circle and stay one unit,
# each with the reason why. A circle among other units, or one that draws in a unit its group does
# not list, fails.
KNOWN_UNIT_CIRCLES = {
    "platform/automation": [
        (("ComObject", "SafeArray", "Variant", "Variants"),
         "a Variant holds and releases objects and safe arrays, whose members take Variants, whose elements "
         "are Variants and are converted by the Variant conversions: one set of value types"),
    ],
    "scriptengine": [
        (("NSCodeObject", "NSDebugger", "NSThreads", "NSVirtMachine"),
         "the machine and the parts it drives (threads, code objects, the machine debugger) call each "
         "other through the machine's class"),
        (("NSActiveXRunner", "NSJsHeap", "NSNativeRunner", "NSSctScripter"),
         "a control makes its language's runner and each runner reads its control back; the JavaScript "
         "heap and its runner hand each other script values"),
    ],
    "dbserver/control": [
        (("ControlHook", "NidoraIPHook", "ShellyHooks", "ZigBeeHook"),
         "a connection to the control server and the channel hooks it makes on first use, each of which sends "
         "through the connection that owns it and hears what it reads"),
        (("ControlOperations", "DriverSupport", "TechnologyDrivers"),
         "the drivers' base makes the six drivers through the factories beside the helpers they share, and a "
         "driver's call reads its data through the interface the operations give it"),
    ],
    "dbserver/data": [
        (("AccessControl", "AlarmStore", "DataLayer", "Database", "Devices", "EndpointValues", "Endpoints",
          "FilesAtCommit", "GroupsScenes", "MacroTriggers", "Macros", "Metering", "PlanGraphics", "Plans",
          "ScriptProcesses", "Users", "Weather"),
         "the tables' routines call each other as their rows refer to each other (a device goes with its "
         "endpoints, a value starts macros and redraws plans), in the transactions of Database, which reaches "
         "the parts through DataLayer, the owner of them all"),
    ],
}


def source_files():
    for top in sorted(TOP_LAYERS):
        yield from sorted(p for p in (SOURCE / top).rglob("*") if p.suffix in SUFFIXES and p.is_file())


def read_includes(files):
    """Each file (a path relative to the tree) with the files it includes, as paths relative to the
    tree: an include names a path from the tree's top, or one beside the including file."""
    graph = {}
    for path in files:
        rel = path.relative_to(SOURCE)
        found = []
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            if (SOURCE / included).is_file():
                found.append(pathlib.PurePosixPath(included))
            elif (path.parent / included).is_file():
                found.append(pathlib.PurePosixPath(os.path.normpath(rel.parent / included)))
        graph[pathlib.PurePosixPath(rel)] = found
    return graph


def top_folder_faults(graph):
    wrong = []
    for path, included in graph.items():
        allowed = TOP_LAYERS.get(path.parts[0], ())
        if allowed is None:
            continue
        for target in included:
            top = target.parts[0]
            if top != path.parts[0] and top not in allowed:
                wrong.append(f"{path} includes {target}")
    return wrong


def part_of(path):
    inner = path.parts[1:]
    return inner[0] if len(inner) > 1 else pathlib.PurePosixPath(inner[0]).stem


def part_faults(graph):
    wrong = []
    for path, included in graph.items():
        parts = PART_LAYERS.get(path.parts[0])
        if parts is None or part_of(path) not in parts:
            continue
        allowed = parts[part_of(path)]
        for target in included:
            if target.parts[0] == path.parts[0] and part_of(target) not in allowed:
                wrong.append(f"{path} includes {target}")
    return wrong


def circles(graph, unit):
    """The groups of more than one node that reach each other through includes, where a node is
    what unit makes of a file."""
    edges = collections.defaultdict(set)
    for path, included in graph.items():
        for target in included:
            if unit(path) != unit(target):
                edges[unit(path)].add(unit(target))
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for next_node in sorted(edges[node]):
            if next_node not in index:
                visit(next_node)
                low[node] = min(low[node], low[next_node])
            elif next_node in on_stack:
                low[node] = min(low[node], index[next_node])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(str(m) for m in group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def unit_of(path):
    return path.with_suffix("")


def unknown_circles(graph):
    known = [{f"{folder}/{name}" for name in names}
             for folder, groups in KNOWN_UNIT_CIRCLES.items() for names, _ in groups]
    return [group for group in circles(graph, unit_of) if not any(set(group) <= names for names in known)]


GRAPH = read_includes(source_files())


def test_every_top_folder_with_code_has_its_row():
    # The build folder (/build/ in .gitignore) holds generated code of every folder.
    tops = {d.name for d in SOURCE.iterdir()
            if d.is_dir() and not d.name.startswith(".") and d.name != "build"
            and any(p.suffix in SUFFIXES for p in d.rglob("*"))}
    assert sorted(tops - set(TOP_LAYERS)) == []


def test_every_folder_of_a_server_has_its_row():
    folders = {f"{server}/{d.name}" for server in PART_LAYERS for d in (SOURCE / server).iterdir() if d.is_dir()}
    assert sorted(folders - {f"{server}/{part}" for server, parts in PART_LAYERS.items() for part in parts}) == []


def test_top_folders_include_only_folders_below_them():
    assert top_folder_faults(GRAPH) == []


def test_server_parts_include_one_way():
    assert part_faults(GRAPH) == []


def test_no_file_includes_itself_through_others():
    assert circles(GRAPH, lambda path: path) == []


def test_no_unit_reaches_itself_through_others():
    assert unknown_circles(GRAPH) == []


def test_every_circle_kept_says_why():
    assert [names for groups in KNOWN_UNIT_CIRCLES.values() for names, reason in groups if not reason.strip()] == []


def test_the_checks_see_an_include_that_goes_up():
    assert INCLUDE.findall('#include <x>\n  #  include "dbserver/control/ControlHook.h"\n') == [
        "dbserver/control/ControlHook.h"]
    P = pathlib.PurePosixPath
    upward = {
        P("dbserver/data/Devices.cpp"): [P("dbserver/control/ControlHook.h"), P("dbserver/Common.h")],
        P("controlserver/core/StoreThread.cpp"): [P("controlserver/zigbee/DualPort.h")],
        P("controlserver/shelly/ShellyInterface.cpp"): [P("controlserver/nidoraip/NidoraIPInterface.h"),
                                                      P("controlserver/core/InterfaceThread.h")],
        P("controlserver/MainForm.cpp"): [P("controlserver/shelly/ShellyInterface.h")],
    }
    assert part_faults(upward) == [
        "dbserver/data/Devices.cpp includes dbserver/control/ControlHook.h",
        "controlserver/core/StoreThread.cpp includes controlserver/zigbee/DualPort.h",
        "controlserver/shelly/ShellyInterface.cpp includes controlserver/nidoraip/NidoraIPInterface.h"]
    assert top_folder_faults({P("foundation/X.cpp"): [P("model/Y.h"), P("platform/Z.h")],
                              P("tests/T.cpp"): [P("dbserver/MainForm.h")]}) == [
        "foundation/X.cpp includes model/Y.h"]
    # A header and its source that include each other's neighbours in a circle, as a base class
    # and the list of its subclasses did.
    ring = {P("controlserver/ipext/Base.h"): [], P("controlserver/ipext/Base.cpp"): [P("controlserver/ipext/Sub.h")],
            P("controlserver/ipext/Sub.h"): [P("controlserver/ipext/Base.h")]}
    assert unknown_circles(ring) == [["controlserver/ipext/Base", "controlserver/ipext/Sub"]]
    assert circles(ring, lambda path: path) == []
