"""One road out: no object of the suite's programs connects a socket but the one function that judges
who listens (TOutbound's constructor, platform/Outbound.cpp) and the Unix socket's (ConnectUnixSocket,
platform/Sockets.cpp, whose peer the kernel names by its credentials), whatever name the act goes
by: connect itself, the system call by number, TCP Fast Open (a send with MSG_FASTOPEN connects a
TCP socket without connect), io_uring, or a function looked up by name. libcurl connects nowhere
itself: every transfer hands it sockets made on that road, and takes no socket it did not get so.

Each object is read once, here, by processes side by side (its symbols, relocations, functions
and constants); objdump disassembles only the functions whose calls' arguments count, all of them
in a few runs side by side, and addr2line names the functions around the connects of the road's
objects. Each check also
runs against small objects made here that take the way out it looks for: it is seen to find what it
is for."""
import array
import bisect
import concurrent.futures
import functools
import itertools
import mmap
import multiprocessing
import os
import pathlib
import re
import struct
import subprocess
import tempfile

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


def parallel(function, items):
    """function of each item, in their order; the tools it starts run side by side."""
    items = list(items)
    if len(items) < 2:
        return [function(item) for item in items]
    with concurrent.futures.ThreadPoolExecutor(min(8, len(os.sched_getaffinity(0)), len(items))) as pool:
        return list(pool.map(function, items))


def run(*argv, stdin=None):
    """A tool's output; bytes that are no UTF-8 (a constant's, a symbol's) come out replaced."""
    done = subprocess.run(list(map(str, argv)), input=stdin, capture_output=True, check=True)
    return done.stdout.decode(errors="replace")


class Elf:
    """What the checks read of a relocatable object (ELF64, little-endian), from one reading of its
    file: its sections, symbols and relocations, and the bytes of its code and constants. The file
    is mapped, so only what is read of it comes in; tables are searched as bytes, and only the
    entries found are unpacked (an object of the sanitizer build holds tens of thousands of
    sections and symbols)."""
    SYMTAB, RELA, NOBITS, REL, SYMTAB_SHNDX = 2, 4, 8, 9, 18
    FUNC, SECTION = 2, 3
    HEADER, SYMBOL = "<IIQQQQIIQQ", "<IBBHQQ"

    def __init__(self, path):
        self.path = pathlib.Path(path)
        try:
            with open(self.path, "rb") as f:
                self.data = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
            self._read()
        except (OSError, ValueError, IndexError, struct.error) as e:
            raise AssertionError(f"{self.path}: cannot be read as an ELF object: {e}") from e
        self._names = {}

    def _read(self):
        data = self.data
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        self.machine, self._shoff, self._shentsize, count, names = (
            struct.unpack_from("<HHIQQQIHHHHHH", data, 16)[i] for i in (1, 5, 10, 11, 12))
        first = self.header(0)
        count = count or first[5]  # more than 65279 sections: the first header holds the numbers
        names = first[6] if names == 0xFFFF else names
        self._strings_of_sections = self.header(names)[4]
        table = data[self._shoff:self._shoff + count * self._shentsize]
        self._types = array.array("I", memoryview(table).cast("I")[1::self._shentsize // 4].tobytes())
        self.symtab, self._strings, self._symbols = None, 0, b""
        self._shndx, self._xindex = array.array("H"), array.array("I")
        if self.SYMTAB in self._types:
            self.symtab = self._types.index(self.SYMTAB)
            _, _, _, _, offset, size, link, _, _, _ = self.header(self.symtab)
            self._strings = self.header(link)[4]
            self._symbols = data[offset:offset + size]
            # Each symbol's section index (st_shndx, at bytes 6-7 of its 24).
            self._shndx = array.array("H", memoryview(self._symbols).cast("H")[3::12].tobytes())
        if self.SYMTAB_SHNDX in self._types:
            _, _, _, _, offset, size, _, _, _, _ = self.header(self._types.index(self.SYMTAB_SHNDX))
            self._xindex = array.array("I", data[offset:offset + size])

    def close(self):
        self.data.close()

    def header(self, index):
        """(name, type, flags, address, offset, size, link, info, align, entry size) of a section."""
        return struct.unpack_from(self.HEADER, self.data, self._shoff + index * self._shentsize)

    def _text(self, table, at):
        """The NUL-ended name at offset at of the string table at offset table."""
        start = table + at
        return self.data[start:self.data.find(b"\0", start)].decode(errors="surrogateescape")

    def section_name(self, index):
        if index not in self._names:
            self._names[index] = self._text(self._strings_of_sections, self.header(index)[0])
        return self._names[index]

    def sections_of(self, kind):
        found, at = [], -1
        while True:
            try:
                at = self._types.index(kind, at + 1)
            except ValueError:
                return found
            found.append(at)

    def symbol(self, index):
        """(name, info, other, section index, value, size) of a symbol."""
        return struct.unpack_from(self.SYMBOL, self._symbols, index * 24)

    def section_of(self, index):
        shndx = self._shndx[index]
        return self._xindex[index] if shndx == 0xFFFF else shndx

    def symbol_name(self, index):
        name, info, *_ = self.symbol(index)
        if info & 0xF == self.SECTION:
            return self.section_name(self.section_of(index))
        return self._text(self._strings, name)

    @functools.cached_property
    def undefined(self):
        """(index, name) of the symbols the object uses and does not define."""
        found, at = [], 0
        while True:
            try:
                at = self._shndx.index(0, at + 1)  # symbol 0 is no symbol
            except ValueError:
                return found
            if self.symbol(at)[0]:
                found.append((at, self.symbol_name(at)))

    def imports(self):
        return {name for _, name in self.undefined}

    @functools.cached_property
    def functions(self):
        """The object's functions by section index: sorted (start, end, mangled name)."""
        found = {}
        for i, info in enumerate(memoryview(self._symbols)[4::24].tobytes()):
            if info & 0xF == self.FUNC and self.section_of(i):
                _, _, _, _, value, size = self.symbol(i)
                found.setdefault(self.section_of(i), []).append((value, value + size, self.symbol_name(i)))
        return {section: sorted(table) for section, table in found.items()}

    def function_at(self, section, offset):
        for start, end, name in self.functions.get(section, []):
            if start <= offset < end:
                return start, end, name
        return None

    def references(self, symbols):
        """(section index, offset, symbol) of each reference of the object to one of symbols: the
        relocations that name them, found by the symbol's index in bytes 12-15 of each entry."""
        wanted = [(struct.pack("<I", index), name) for index, name in self.undefined if name in symbols]
        refs = []
        for r in sorted(self.sections_of(self.RELA) + self.sections_of(self.REL)) if wanted else []:
            _, kind, _, _, offset, size, link, target, _, _ = self.header(r)
            entry = 24 if kind == self.RELA else 16
            for key, name in wanted:
                at = self.data.find(key, offset, offset + size)
                while at >= 0:
                    if (at - offset) % entry == 12 and link == self.symtab \
                            and not self.section_name(target).startswith(".rela"):
                        refs.append((target, struct.unpack_from("<Q", self.data, at - 12)[0], name))
                    at = self.data.find(key, at + 1, offset + size)
        return refs

    def code(self, section, start, end):
        offset = self.header(section)[4]
        return self.data[offset + start:offset + end]

    def constants(self):
        """The NUL-ended byte strings of the object's read-only data."""
        held = set()
        for i, kind in enumerate(self._types):
            if kind != self.NOBITS and self.section_name(i).startswith(".rodata"):
                _, _, _, _, offset, size, _, _, _, _ = self.header(i)
                held.update(self.data[offset:offset + size].split(b"\0"))
        return held

    def has_debug_information(self):
        return any(self.section_name(i) == ".debug_info" for i in range(len(self._types)))


# The names the checks look for: what connects, and what a look-up by name might find.
WATCHED = CONNECT | ELSEWISE | SENDS | LOOKUPS | {"syscall"}
LOOKED_UP = CONNECT | ELSEWISE | SENDS | {"syscall"}
# Whose callers' code is read for their arguments.
DISASSEMBLED = SENDS | {"syscall"}


class Read:
    """What the checks take from one object, in one reading of it: what it imports, and where it
    uses a watched name: (symbol, section, offset, the function around it or None, that function's
    code); the watched names among its constants, where it looks names up."""

    def __init__(self, path):
        found = Elf(path)
        try:
            self.path, self.machine, self.imports = path, found.machine, found.imports()
            self.refs, self.constants, self.debug_information = [], set(), False
            for section, offset, symbol in found.references(self.imports & WATCHED):
                around = found.function_at(section, offset)
                code = found.code(section, around[0], around[1]) if around and symbol in DISASSEMBLED else b""
                self.refs.append((symbol, found.section_name(section), offset, around, code))
            if self.imports & CONNECT:
                self.debug_information = found.has_debug_information()
            if self.imports & LOOKUPS:
                self.constants = {n for n in found.constants() if n.decode(errors="replace") in LOOKED_UP}
        finally:
            found.close()


@functools.cache
def reads(paths):
    """{path: Read} of the objects: many are read by processes side by side (the reading is
    Python's own work, which threads would take in turns)."""
    if len(paths) < 32:
        return {path: Read(path) for path in paths}
    workers = min(8, len(os.sched_getaffinity(0)))
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("fork")) as pool:
        return dict(zip(paths, pool.map(Read, paths, chunksize=max(1, len(paths) // (4 * workers)))))


@functools.cache
def product():
    found = tuple(path for folder in PRODUCT for path in (BINARY / folder).rglob("*.o"))
    assert len(found) > 100, "the product's objects are not built in " + str(BINARY)
    return found


def importers(paths, symbols):
    return sorted(path for path, read in reads(paths).items() if read.imports & symbols)


def demangle(names):
    names = list(names)
    if not names:
        return []
    return run("c++filt", stdin="\n".join(names).encode()).splitlines()


def innermost(read, places):
    """{(section, offset): the function whose code is there, demangled}: the innermost one inlined
    there, where the object has debug information, else the symbol around it."""
    names = dict(places)
    if read.debug_information:
        for section in {s for s, _ in places}:
            offsets = [o for s, o in places if s == section]
            # addr2line (binutils 2.40) names the outer function at the first inlined place it is
            # asked about: each place is asked twice, the second answer taken.
            asked = [hex(o) for o in offsets for _ in range(2)]
            told = run("addr2line", "-e", read.path, "-j", section, "-a", "-f", "-i", *asked).splitlines()
            # Each address opens its group: the address, then a name and a place per inlined level.
            starts = [i for i, line in enumerate(told) if re.fullmatch(r"0x[0-9a-f]+", line)][1::2]
            for offset, start in zip(offsets, starts):
                if start + 1 < len(told) and told[start + 1] != "??":
                    names[(section, offset)] = told[start + 1]
    return dict(zip(names, demangle(names.values())))


def qualified(demangled):
    """A function's name without its parameters (a lambda in it counts as the function)."""
    return demangled.split("(")[0]


INSTRUCTION = re.compile(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$")


def disassemble(pieces):
    """The instructions (address, mnemonic, operands) of each piece of x86-64 code, given as (its
    bytes, its address): a few objdump runs side by side, each over a share of the pieces laid end
    to end (a function ends where its last instruction does, so the next starts in step)."""
    count = min(8, len(pieces))
    shares = [pieces[i::count] for i in range(count)]

    def one(share):
        with tempfile.NamedTemporaryFile(suffix=".bin") as blob:
            blob.write(b"".join(code for code, _ in share))
            blob.flush()
            listing = run("objdump", "-D", "-z", "-b", "binary", "-m", "i386:x86-64", "--no-show-raw-insn", blob.name)
        starts = list(itertools.accumulate((len(code) for code, _ in share), initial=0))
        found = [[] for _ in share]
        for line in listing.splitlines():
            m = INSTRUCTION.match(line)
            if m:
                at = int(m[1], 16)
                piece = bisect.bisect_right(starts, at) - 1
                found[piece].append((at - starts[piece] + share[piece][1], m[2], m[3].split("#")[0].strip()))
        return found

    told = parallel(one, shares)
    return [told[i % count][i // count] for i in range(len(pieces))]


def connecting_functions(read):
    """The functions of an object that refer to connect."""
    refs = [(section, offset, around) for symbol, section, offset, around, _ in read.refs if symbol in CONNECT]
    named = innermost(read, {(section, offset): around[2] for section, offset, around in refs if around})
    return {qualified(named[(s, o)]) if (s, o) in named else f"data in {s}" for s, o, _ in refs}


def connect_strays(paths):
    callers = importers(paths, CONNECT)
    strays = [f"{path}: calls connect" for path in callers if pathlib.Path(path).name not in ROAD]
    road = [path for path in callers if pathlib.Path(path).name in ROAD]
    for path, found in zip(road, parallel(connecting_functions, [reads(paths)[path] for path in road])):
        strays += [f"{path}: {name}" for name in sorted(found - ROAD[pathlib.Path(path).name])]
    return strays


def elsewise_strays(paths):
    return [f"{path}: {name}" for path, read in reads(paths).items()
            for name in sorted(read.imports) if name in ELSEWISE or name.startswith("io_uring")]


def sites(paths, symbols):
    """(object, section, offset, the function around it or None, its instructions) of each reference
    of the objects to one of symbols, whose arguments are then read from its x86-64 code."""
    found = [[path, section, offset, around, code] for path in importers(paths, symbols)
             for symbol, section, offset, around, code in reads(paths)[path].refs if symbol in symbols]
    code = iter(disassemble([(f[4], f[3][0]) for f in found if f[3]]))
    for f in found:
        f[4] = next(code) if f[3] else []
    return found


def is_x86_64(paths, symbols):
    callers = importers(paths, symbols)
    assert callers, f"no object refers to {sorted(symbols)}: the check would hold of nothing"
    return reads(paths)[callers[0]].machine == 62


def syscall_strays(paths):
    strays = []
    for path, section, offset, around, code in sites(paths, {"syscall"}):
        # The number is the first argument: the last value put in %edi before the call.
        last = [ops for address, _, ops in code if address < offset and re.search(r",%(e|r)di$", ops)]
        number = re.fullmatch(r"\$0x([0-9a-f]+),%(e|r)di", last[-1]) if last else None
        if not number or int(number[1], 16) not in SYSCALLS:
            strays.append(f"{pathlib.Path(path).name} {around[2] if around else section}+{offset:#x}: "
                          f"{last[-1] if last else 'no number'}")
    return strays


def fastopen_strays(paths):
    """MSG_FASTOPEN (alone or with the flags below MSG_BATCH) in the code of a function that calls a
    send function, as an immediate, however the flags are then chosen."""
    strays, seen = [], set()
    for path, section, offset, around, code in sites(paths, SENDS):
        if not around:
            strays.append(f"{pathlib.Path(path).name} {section}+{offset:#x}: a send function's address")
        if not around or (path, section, around) in seen:
            continue
        seen.add((path, section, around))
        for address, _, ops in code:
            for value in re.findall(r"\$0x([0-9a-f]+)", ops):
                v = int(value, 16)
                if v & MSG_FASTOPEN and not v & ~(MSG_FASTOPEN | 0x7ffff):
                    strays.append(f"{pathlib.Path(path).name} {around[2]}+{address - around[0]:#x}: {ops}")
    return strays


def lookup_strays(paths):
    """An object that looks functions up by name (dlsym) holds none of the connecting ones' names
    among its constants (read as bytes: its other constants need be no text)."""
    return [f"{pathlib.Path(path).name}: {n.decode()}" for path in importers(paths, LOOKUPS)
            for n in sorted(reads(paths)[path].constants)]


def test_only_the_road_calls_connect():
    assert connect_strays(product()) == []


def test_nothing_calls_what_connects_by_another_door():
    assert elsewise_strays(product()) == []


def test_system_calls_by_number_are_the_known_ones():
    if not is_x86_64(product(), {"syscall"}):
        pytest.skip("the arguments are read from x86-64 code")
    assert syscall_strays(product()) == []


def test_no_send_opens_a_connection():
    if not is_x86_64(product(), SENDS):
        pytest.skip("the arguments are read from x86-64 code")
    assert fastopen_strays(product()) == []


def test_no_connecting_function_is_looked_up_by_name():
    assert importers(product(), LOOKUPS), "no object looks a function up by name: the check would hold of nothing"
    assert lookup_strays(product()) == []


# Small objects that take the ways out, each under the name it needs.
STRAY_SOURCES = {
    "Stray.cpp.o": """
        #include <dlfcn.h>
        #include <sys/socket.h>
        #include <unistd.h>
        extern "C" int io_uring_setup(unsigned entries, void* params);
        extern const unsigned char Latin1[] = "caf\\xe9 \\xff\\xfe";
        int Dial(int fd, const sockaddr* to, socklen_t size) { return connect(fd, to, size); }
        int Ring(void* params) { return io_uring_setup(8, params); }
        long DialByNumber(long fd, const sockaddr* to, socklen_t size) { return syscall(42, fd, to, size); }
        long DialFast(int fd, const void* data, unsigned long size, const sockaddr* to, socklen_t length) {
            return sendto(fd, data, size, MSG_FASTOPEN | MSG_NOSIGNAL, to, length);
        }
        void* Find() { return Latin1[0] ? dlsym(RTLD_DEFAULT, "connect") : nullptr; }""",
    "Sockets.cpp.o": """
        #include <sys/socket.h>
        namespace nc {
        int ConnectUnixSocket(int fd, const sockaddr* to, socklen_t size) { return connect(fd, to, size); }
        int Dial(int fd, const sockaddr* to, socklen_t size) { return connect(fd, to, size); }
        }""",
    "Outbound.cpp.o": """
        #include <sys/socket.h>
        namespace nc {
        static inline __attribute__((always_inline)) int Sneak(int fd, const sockaddr* to, socklen_t size) {
            return connect(fd, to, size);
        }
        struct TOutbound { TOutbound(int fd, const sockaddr* to, socklen_t size); int result; };
        TOutbound::TOutbound(int fd, const sockaddr* to, socklen_t size) : result(Sneak(fd, to, size)) {}
        }""",
    "Plugin.cpp.o": """
        #include <dlfcn.h>
        extern const unsigned char Latin1[] = "caf\\xe9 \\xff\\xfe";
        void* Find() { return Latin1[0] ? dlsym(RTLD_DEFAULT, "cairo_version") : nullptr; }""",
}
CHECKS = (connect_strays, elsewise_strays, syscall_strays, fastopen_strays, lookup_strays)
# What each check names in them.
WAYS = {
    "a connect elsewhere": ("Stray.cpp.o", connect_strays, "calls connect"),
    "a connect in another function of the road's object": ("Sockets.cpp.o", connect_strays, ": nc::Dial"),
    "a connect inlined into the road's function": ("Outbound.cpp.o", connect_strays, ": Sneak"),
    "io_uring": ("Stray.cpp.o", elsewise_strays, ": io_uring_setup"),
    "connect by number": ("Stray.cpp.o", syscall_strays, ": $0x2a,%edi"),
    "TCP Fast Open": ("Stray.cpp.o", fastopen_strays, ": $0x20004000,%ecx"),
    "connect looked up by name, beside constants that are no text": ("Stray.cpp.o", lookup_strays, ": connect"),
}


@pytest.fixture(scope="module")
def strays(tmp_path_factory):
    """{name: path} of the stray objects, made side by side."""
    folder = tmp_path_factory.mktemp("strays")
    cache = BINARY / "CMakeCache.txt"
    found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", cache.read_text(errors="replace") if cache.exists() else "", re.M)

    def make(name):
        source = folder / name.replace(".o", "")
        source.write_text(STRAY_SOURCES[name])
        run(found[1] if found else "c++", "-c", "-g", "-O1", "-o", folder / name, source)
        return folder / name
    return dict(zip(STRAY_SOURCES, parallel(make, STRAY_SOURCES)))


@pytest.mark.parametrize("way", WAYS)
def test_each_check_finds_the_way_out_it_is_for(way, strays):
    name, check, said = WAYS[way]
    found = check((strays[name],))
    assert len(found) == 1 and said in found[0] and name in found[0], found


def test_a_harmless_look_up_beside_constants_that_are_no_text_passes(strays):
    assert [check((strays["Plugin.cpp.o"],)) for check in CHECKS] == [[]] * len(CHECKS)


@functools.cache
def sources():
    """{path: text} of the product's C++ sources."""
    return {path: path.read_text(errors="replace") for folder in PRODUCT for path in (SOURCE / folder).rglob("*")
            if path.suffix in (".cpp", ".h")}


def test_the_source_names_no_other_way_to_connect():
    """What the binary checks cannot see through (a flag passed on from elsewhere): the names."""
    ways = re.compile(r"\b(SYS_connect|__NR_connect|SYS_socketcall|MSG_FASTOPEN|TCP_FASTOPEN\w*|CURLOPT_TCP_FASTOPEN|"
                      r"io_uring\w*|IORING_OP_CONNECT)\b")
    found = [f"{path.relative_to(SOURCE)}: {m[0]}" for path, text in sources().items() for m in ways.finditer(text)]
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
    for path, text in sources().items():
        if path.suffix == ".cpp" and path.name != "HttpTransport.cpp":
            assert "curl_easy_init" not in text, path
