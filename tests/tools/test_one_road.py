"""One road out: no object of the suite's programs connects a socket but the one function that judges
who listens (TOutbound's constructor, platform/Outbound.cpp) and the Unix socket's (ConnectUnixSocket,
platform/Sockets.cpp, whose peer the kernel names by its credentials), whatever name the act goes
by: connect itself, the system call by number, TCP Fast Open (a send with MSG_FASTOPEN connects a
TCP socket without connect), io_uring, or a function looked up by name. libcurl connects nowhere
itself: every transfer hands it sockets made on that road, and takes no socket it did not get so."""
import functools
import os
import pathlib
import re
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ["NC_SOURCE_DIR"])
BINARY = pathlib.Path(os.environ["NC_BINARY_DIR"])
PRODUCT = ("platform", "foundation", "model", "scriptengine", "objectmodel", "dbserver", "controlserver",
           "dataupload", "publisher", "video", "macrohost", "scripthost")

# The functions that may connect, by object. The Outbound object may hold more code (the road's
# races make several TOutbound objects) as long as its one connect stays in the constructor.
ROAD = {"Outbound.cpp.o": {"nc::TOutbound::TOutbound"}, "Sockets.cpp.o": {"nc::ConnectUnixSocket"}}
CONNECT = {"connect", "__connect"}
# What connects by other means, called from nowhere: the i386 multiplexer and io_uring's calls.
ELSEWISE = {"socketcall", "io_uring_setup", "io_uring_enter", "io_uring_register"}
# The system calls the suite makes by number (x86-64): no connect (42), sendto (44), sendmsg (46),
# sendmmsg (307) or io_uring (425-427) among them.
SYSCALLS = {202: "futex", 434: "pidfd_open"}
# The send functions, which take the flags where MSG_FASTOPEN would go.
SENDS = {"send", "sendto", "sendmsg", "sendmmsg", "__sendmmsg"}
LOOKUPS = {"dlsym", "dlvsym"}
MSG_FASTOPEN = 0x20000000


@functools.cache
def objects():
    found = [path for folder in PRODUCT for path in (BINARY / folder).rglob("*.o")]
    assert len(found) > 100, "the product's objects are not built in " + str(BINARY)
    return found


def run(*argv):
    return subprocess.run(list(map(str, argv)), capture_output=True, text=True, check=True).stdout


@functools.cache
def imports():
    """The undefined symbols of each object of the product."""
    files = objects()
    found = {}
    for chunk in range(0, len(files), 200):
        for line in run("nm", "-A", "-u", *files[chunk:chunk + 200]).splitlines():
            path, _, rest = line.partition(":")
            found.setdefault(path, set()).add(rest.split()[-1])
    return found


def importers(symbols):
    return sorted(f for f, names in imports().items() if names & symbols)


def x86_64(path):
    return "x86-64" in run("objdump", "-f", path)


def references(path, symbols):
    """(section, offset, symbol) of each reference of the object to one of symbols."""
    refs, section = [], None
    for line in run("objdump", "-r", path).splitlines():
        if line.startswith("RELOCATION RECORDS FOR ["):
            section = line[len("RELOCATION RECORDS FOR ["):-2]
            continue
        fields = line.split()
        if len(fields) == 3 and re.fullmatch(r"[0-9a-f]+", fields[0]):
            symbol = re.sub(r"[-+]0x[0-9a-f]+$", "", fields[2])
            if symbol in symbols and not section.startswith(".rela"):
                refs.append((section, int(fields[0], 16), symbol))
    return refs


def functions(path):
    """The object's functions by section: (start, end, mangled name)."""
    found = {}
    for line in run("objdump", "-t", path).splitlines():
        m = re.match(r"([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+) (\S+)$", line)
        if m and m[2].endswith("F"):
            start = int(m[1], 16)
            found.setdefault(m[3], []).append((start, start + int(m[4], 16), m[5]))
    return found


def function_at(table, section, offset):
    for start, end, name in table.get(section, []):
        if start <= offset < end:
            return start, end, name
    return None


def innermost(path, section, offset, fallback):
    """The function whose code is at offset, demangled: the innermost one inlined there, where the
    object has debug information, else the symbol around it."""
    name = fallback
    if ".debug_info" in run("objdump", "-h", path):
        told = run("addr2line", "-e", path, "-j", section, "-f", "-i", hex(offset)).splitlines()
        if told and told[0] != "??":
            name = told[0]
    return run("c++filt", name).strip()


def qualified(demangled):
    """A function's name without its parameters (a lambda in it counts as the function)."""
    return demangled.split("(")[0]


def instructions(path, section, start, end):
    """(address, mnemonic, operands) of the code from start to end of section."""
    listing = run("objdump", "-d", "--no-show-raw-insn", "-j", section, f"--start-address={start}",
                  f"--stop-address={end}", path)
    found = []
    for line in listing.splitlines():
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            found.append((int(m[1], 16), m[2], m[3].split("#")[0].strip()))
    return found


def connecting_functions(path):
    """The functions of an object that refer to connect."""
    table = functions(path)
    found = set()
    for section, offset, _ in references(path, CONNECT):
        around = function_at(table, section, offset)
        found.add(qualified(innermost(path, section, offset, around[2])) if around else f"data in {section}")
    return found


def test_only_the_road_calls_connect():
    callers = importers(CONNECT)
    assert sorted(f for f in callers if pathlib.Path(f).name not in ROAD) == []
    for path in callers:
        allowed = ROAD[pathlib.Path(path).name]
        assert connecting_functions(path) <= allowed, path


def test_nothing_calls_what_connects_by_another_door():
    found = imports()
    assert sorted(f for f, names in found.items() if any(n in ELSEWISE or n.startswith("io_uring") for n in names)) == []


def sites(symbols):
    """(object, section, offset, the function around it or None) of each reference of the product's
    code to one of symbols, whose arguments are then read from its x86-64 code."""
    callers = importers(symbols)
    assert callers, f"no object refers to {sorted(symbols)}: the check would hold of nothing"
    if not x86_64(callers[0]):
        pytest.skip("the arguments are read from x86-64 code")
    for path in callers:
        table = functions(path)
        for section, offset, _ in references(path, symbols):
            yield path, section, offset, function_at(table, section, offset)


def test_system_calls_by_number_are_the_known_ones():
    strays = []
    for path, section, offset, around in sites({"syscall"}):
        code = instructions(path, section, around[0], offset) if around else []
        # The number is the first argument: the last value put in %edi before the call.
        last = [ops for _, _, ops in code if re.search(r",%(e|r)di$", ops)]
        number = re.fullmatch(r"\$0x([0-9a-f]+),%(e|r)di", last[-1]) if last else None
        if not number or int(number[1], 16) not in SYSCALLS:
            strays.append(f"{pathlib.Path(path).name} {around[2] if around else section}+{offset:#x}: "
                          f"{last[-1] if last else 'no number'}")
    assert strays == []


def test_no_send_opens_a_connection():
    """MSG_FASTOPEN (alone or with the flags below MSG_BATCH) is nowhere in the code of a function that
    calls a send function, as an immediate, however the flags are then chosen."""
    strays, seen = [], set()
    for path, section, offset, around in sites(SENDS):
        if not around:
            strays.append(f"{pathlib.Path(path).name} {section}+{offset:#x}: a send function's address")
        if not around or (path, section, around) in seen:
            continue
        seen.add((path, section, around))
        for address, _, ops in instructions(path, section, around[0], around[1]):
            for value in re.findall(r"\$0x([0-9a-f]+)", ops):
                v = int(value, 16)
                if v & MSG_FASTOPEN and not v & ~(MSG_FASTOPEN | 0x7ffff):
                    strays.append(f"{pathlib.Path(path).name} {around[2]}+{address - around[0]:#x}: {ops}")
    assert strays == []


def test_no_connecting_function_is_looked_up_by_name():
    """An object that looks functions up by name (dlsym) holds none of the connecting ones' names."""
    names = CONNECT | ELSEWISE | SENDS | {"syscall"}
    strays = []
    for path in importers(LOOKUPS):
        for section in re.findall(r"^\s*\d+\s+(\.rodata\S*)", run("objdump", "-h", path), re.M):
            dump = subprocess.run(["readelf", "-p", section, str(path)], capture_output=True, text=True).stdout
            held = {m.group(1) for m in re.finditer(r"^\s*\[\s*[0-9a-f]+\]\s+(\S+)$", dump, re.M)}
            strays += [f"{pathlib.Path(path).name}: {n}" for n in sorted(held & names)]
    assert strays == []


def test_the_source_names_no_other_way_to_connect():
    """What the binary checks cannot see through (a flag passed on from elsewhere): the names."""
    ways = re.compile(r"\b(SYS_connect|__NR_connect|SYS_socketcall|MSG_FASTOPEN|TCP_FASTOPEN\w*|CURLOPT_TCP_FASTOPEN|"
                      r"io_uring\w*|IORING_OP_CONNECT)\b")
    found = []
    for path in SOURCE.rglob("*"):
        if path.suffix in (".cpp", ".h") and path.parts[len(SOURCE.parts)] in PRODUCT:
            found += [f"{path.relative_to(SOURCE)}: {m[0]}" for m in ways.finditer(path.read_text(errors="replace"))]
    assert found == []


def test_the_unix_socket_is_the_only_connect_beside_the_road():
    text = (SOURCE / "platform" / "Sockets.cpp").read_text()
    calls = [m.start() for m in re.finditer(r"\bconnect\s*\(", text)]
    assert len(calls) == 1
    assert text.rfind("int ConnectUnixSocket(", 0, calls[0]) > text.rfind("\n}\n", 0, calls[0])


def test_every_transfer_hands_libcurl_its_sockets():
    text = (SOURCE / "platform" / "HttpTransport.cpp").read_text()
    start = text[text.index("    void start("):]
    start = start[:start.index("\n    }\n")]
    for option in ("CURLOPT_OPENSOCKETFUNCTION", "CURLOPT_SOCKOPTFUNCTION", "CURLOPT_CLOSESOCKETFUNCTION"):
        assert "set(%s, " % option in start, option
    for path in SOURCE.rglob("*.cpp"):
        if path.parts[len(SOURCE.parts)] in PRODUCT and path.name != "HttpTransport.cpp":
            assert "curl_easy_init" not in path.read_text(errors="replace"), path
