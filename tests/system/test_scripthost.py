"""NCScriptHost as the database server runs it, and on its own: loading a script with its externals,
the object model under three names, the named constants, errors with their line and column, the
external list held to the scripts folder, the run's time limit and the size of what it writes.
"""
import base64
import functools
import os
import re
import resource
import socket
import subprocess
import threading
import time

import pytest

from ncsystem import descendants, program, running, wait_for, wait_port
from test_dbserver_automation import curl, ok


class Folders:
    def __init__(self, tmp_path):
        self.root = tmp_path
        self.data = tmp_path / "Data"
        self.scripts = tmp_path / "Scripts"
        self.data.mkdir(exist_ok=True)
        self.scripts.mkdir(exist_ok=True)

    def env(self):
        return dict(os.environ, NC_DATA_DIR=str(self.data), NC_SCRIPTS_DIR=str(self.scripts) + "/")

    def write(self, name, text, externals=None):
        path = self.scripts / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
        if externals is not None:
            path.with_suffix(".externalscripts").write_bytes("".join(e + "\r\n" for e in externals).encode())
        return path

    def run(self, *args, timeout=60, limits=()):
        """The host with these arguments and resource limits ((resource, value) pairs): exit code, standard
        output, the output file's text (or None)."""
        def limit():
            for which, value in limits:
                resource.setrlimit(which, (value, value))
        r = subprocess.run([program("NCScriptHost"), *map(str, args)], env=self.env(), capture_output=True,
                           timeout=timeout, preexec_fn=limit if limits else None)
        out = None
        if len(args) > 1 and os.path.exists(args[1]):
            with open(args[1], "rb") as f:
                out = f.read().decode()
        return r.returncode, r.stdout.decode(), out

    def run_script(self, name, text, externals=None, **kw):
        path = self.write(name, text, externals)
        code, _, out = self.run(path, self.root / "out.txt", **kw)
        return code, out


@pytest.fixture
def folders(tmp_path):
    return Folders(tmp_path)



def test_usage_a_missing_script_and_an_output_file_that_cannot_be_made(folders):
    code, stdout, _ = folders.run()
    assert (code, stdout) == (1, "Pin Wheel Script Host\nUse: NCScriptHost ScriptFileName [LogFileName]\n")

    out = folders.root / "out.txt"
    code, stdout, text = folders.run(folders.root / "none.pas", out)
    assert (code, stdout, text) == (2, "", f'Script file "{folders.root / "none.pas"}" does not exist\r\n')

    # Without an output file, everything goes to the standard output.
    code, stdout, _ = folders.run("none.pas")
    assert (code, stdout) == (2, 'Script file "none.pas" does not exist\r\n')

    script = folders.write("ok.pas", "procedure Main; begin end;")
    missing = folders.root / "no" / "such" / "out.txt"
    code, stdout, text = folders.run(script, missing)
    assert (code, stdout, text) == (3, f'Cannot open log file "{missing}"\n', None)


def test_a_script_that_ends_well_leaves_the_output_empty(folders):
    assert folders.run_script("Script.PAS", "procedure Main;\nvar x;\nbegin\n  x := 1;\nend;\n") == (0, "")
    assert folders.run_script("Lights.VBS", "Sub Main\n  Dim x\n  x = 1\nEnd Sub\n") == (0, "")


# name, text, externals (with their files), the expected line
ERRORS = [
    ("notes.txt", "procedure Main; begin end;", None, "Line: 1, Char: 1: Unknown script extension"),
    ("Syntax.pas", "procedure Main;\nbegin\n  NC.Debug.WriteLn(1);\n  x := ;\nend;\n", None,
     "Line: 4, Char: 8: Invalid token: ';'."),
    ("NoMain.pas", "procedure Other; begin end;", None, "Line: 1, Char: 1: Undeclared identifier: 'Main'"),
    ("Runtime.vbs", "Sub Main\n  Dim x\n  x = 1 / 0\nEnd Sub\n", None, "Line: 3, Char: 9: Floating point division by zero"),
    # Not UTF-8: read as Windows-1252, so the é arrives as itself.
    ("Ansi.pas", b"procedure Main;\nvar x;\nbegin\n  x := StrToInt('caf\xe9');\nend;\n", None,
     "Line: 4, Char: 23: 'caf\u00e9' is not a valid integer value"),
    ("Empty.pas", "procedure Main; begin end;", {"": None},
     'Line: 1, Char: 1: Could not load script file "..\\Scripts\\"'),
    ("Dup.pas", "procedure Main; begin end;", {"Util.pas": "", "sub\\util.js": ""},
     "Line: 1, Char: 1: Object or value named 'util' already exists."),
    ("Reserved.pas", "procedure Main; begin end;", {"NC.pas": "function F; begin end;"},
     "Line: 1, Char: 1: Object or value named 'NC' already exists."),
    ("Inner.pas", "procedure Main;\nbegin\n  Util.Half(4);\nend;\n",
     {"Util.pas": "function Half(x);\nbegin\n  Result := x div 0;\nend;\n"},
     "Line: 3, Char: 19: Division by zero"),
    # JScript: the engine has no columns; a native call's error takes its script frame's line.
    ("Engine.pas", "procedure Main; begin end;", {"Helper.js": "function F() {\n  var x = ;\n}\n"},
     "Line: 2, Char: 1: empty expression not allowed"),
    ("Global.js", "var a = 1;\nthrow new Error('global fails');\nfunction Main() {}\n", None,
     "Line: 2, Char: 1: global fails"),
    ("NoMain.js", "function Other() {}\n", None, "Line: 1, Char: 1: Undeclared identifier: 'Main'"),
    ("NoMain.vbs", "Sub Other\nEnd Sub\n", None, "Line: 1, Char: 1: Undeclared identifier: 'Main'"),
    ("Native.js", "function Main() {\n  var d = NC.Debug;\n  NC.NoSuchMember();\n}\n", None,
     "Line: 3, Char: 1: undefined not callable (property 'NoSuchMember' of [object Function])"),
    ("ThrowNull.js", "function Main() {\n  throw null;\n}\n", None, "Line: 2, Char: 1: null"),
    ("ThrowUndefined.js", "function Main() {\n\n  throw undefined;\n}\n", None, "Line: 3, Char: 1: undefined"),
    ("ThrowObject.js", "function Main() {\n  throw {toString: function () { throw new Error('x'); }};\n}\n", None,
     "Line: 2, Char: 1: Exception thrown and not caught"),
    ("Deep.js", "function F(n) {\n  return F(n + 1) + 1;\n}\nfunction Main() { F(0); }\n", None,
     "Line: 2, Char: 1: callstack limit"),
    # A callee's error keeps the callee's position, whichever language either side is in.
    ("PasCallee.js", "function Main() {\n  Util.Half(4);\n}\n",
     {"Util.pas": "function Half(x);\nbegin\n  Result := x div 0;\nend;\n"},
     "Line: 3, Char: 19: Division by zero"),
    ("JsCallee.pas", "procedure Main;\nbegin\n  Helper.Half(4);\nend;\n",
     {"Helper.js": "function Half(x) {\n  if (x > 2)\n    throw new RangeError('too big: ' + x);\n}\n"},
     "Line: 3, Char: 1: too big: 4"),
]


@pytest.mark.parametrize("name,text,externals,line", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_come_back_as_one_line_with_their_position(folders, name, text, externals, line):
    for ext, ext_text in (externals or {}).items():
        if ext_text is not None:
            folders.write(ext.replace("\\", "/"), ext_text)
    code, out = folders.run_script(name, text, list(externals) if externals else None)
    assert (code, out) == (1, line + "\r\n")


def test_external_lines_that_leave_the_scripts_folder_are_refused(folders):
    escaped = "procedure Main; begin end;\nbegin\n  NC.Debug.WriteLn('escaped');\nend;\n"
    (folders.root / "out.pas").write_text(escaped)
    outside = folders.root / "Outside"
    outside.mkdir()
    (outside / "x.pas").write_text(escaped)
    os.symlink(outside / "x.pas", folders.scripts / "link.pas")
    os.symlink(outside, folders.scripts / "dir")
    for line in (str(outside / "x.pas"), "/etc/x.pas", "../out.pas", "a\\..\\..\\out.pas", "a/../../out.pas",
                 "link.pas", "dir\\x.pas"):
        code, out = folders.run_script("Main.pas", "procedure Main; begin NC.Debug.WriteLn('main') end;", [line])
        assert (code, out) == (1, f'Line: 1, Char: 1: Could not load script file "..\\Scripts\\{line}"\r\n'), line


def test_externals_see_each_other_and_the_main_sees_them_all(folders):
    folders.write("Util.pas", "function Twice(x);\nbegin\n  Result := MyHelpers.Add(x, x);\nend;\n")
    folders.write("My Helpers.pas",
                  "function Add(a; b);\nbegin\n  Result := a + b;\nend;\n"
                  "function Thrice(x);\nbegin\n  Result := Util.Twice(x) + x;\nend;\n")
    folders.write("1util.pas", "function One;\nbegin\n  Result := 1;\nend;\n")
    main = ("procedure Main;\n"
            "begin\n"
            "  NC.Debug.WriteLn(Util.Twice(2));\n"
            "  NC.Debug.WriteLn(MyHelpers.Thrice(2));\n"
            "  NC.Debug.WriteLn(_1util.One);\n"
            "  NC.Debug.WriteLn(ecSetColor);\n"
            "  if (NC = Roomwise) and (Roomwise = NidoraCore) then NC.Debug.WriteLn('one root');\n"
            "end;\n")
    code, out = folders.run_script("Main.pas", main, ["Util.pas", "My Helpers.pas", "1util.pas"])
    assert (code, out) == (0, "4\r\n6\r\n1\r\n64\r\none root\r\n")

    code, out = folders.run_script("Door.pas", "procedure Main; begin NC.Debug.WriteLn(etDoorLock) end;")
    assert (code, out) == (1, "Line: 1, Char: 49: Undeclared identifier: 'etDoorLock'\r\n")

    # An external does not see the main script.
    folders.write("Back.pas", "function F;\nbegin\n  Result := Main2.X;\nend;\n")
    code, out = folders.run_script("Main2.pas", "var X;\nprocedure Main; begin NC.Debug.WriteLn(Back.F) end;",
                                   ["Back.pas"])
    assert (code, out) == (1, "Line: 3, Char: 17: Undeclared identifier: 'Main2'\r\n")


def test_a_js_main_with_pascal_and_js_externals(folders):
    folders.write("Util.pas", "function Twice(x);\nbegin\n  Result := MyHelpers.Add(x, x);\nend;\n"
                              "function Same(x);\nbegin\n  Result := x;\nend;\nvar Count;\nbegin\n  Count := 3;\nend;\n")
    folders.write("My Helpers.js", "function Add(a, b) { return a + b; }\n"
                                   "function Shout(s) { return Util.Twice(2) + s.toUpperCase() + ecDim; }\n"
                                   "function Roots() { return typeof NC + typeof Roomwise + typeof NidoraCore; }\n")
    # A host object is callable (its default member), so its type is "function".
    main = ("function Main() {\n"
            "  NC.Debug.WriteLn(Util.Twice(ecSetColor) + ' ' + MyHelpers.Shout('hi') + ' ' + Util.Count);\n"
            "  NC.Debug.WriteLn(MyHelpers.Roots() + ' ' + typeof Roomwise.Debug + ' ' + typeof NidoraCore.Debug);\n"
            "  // Units cross unchanged: a character beyond the first plane and a lone surrogate.\n"
            "  var s = String.fromCharCode(0xD83D, 0xDE00) + '\\uDC00x';\n"
            "  NC.Debug.WriteLn((Util.Same(s) === s) + ' ' + Util.Same(s).length);\n"
            "  NC.Debug.WriteLn(typeof etDoorLock);\n"
            "}\n")
    code, out = folders.run_script("Lights.js", main, ["Util.pas", "My Helpers.js"])
    assert (code, out) == (0, "128 4HI2 3\r\nfunctionfunctionfunction function function\r\ntrue 4\r\nundefined\r\n")


@pytest.mark.parametrize("setting,body,line", [
    ("MaxRunSeconds=3", "var i = 0;\n  while (true) { i++; }",
     r"Line: 3, Char: 1: Script execution has been aborted\."),
    ("JSHeapLimitMB=16", "var a = [], s = 'xxxxxxxx';\n  for (;;) { s = s + s; a.push(s + a.length); }",
     r"Line: 3, Char: 1: alloc failed"),
    # Small objects fill the heap to its last byte; the error still names the bound and the line.
    ("JSHeapLimitMB=2", "var l = null;\n  for (;;) l = {next: l};", r"Line: 3, Char: 1: alloc failed"),
    ("", "Util.Down(0);", r"Line: \d+, Char: \d+: (C stack depth limit|stack overflow)"),
], ids=["endless loop", "allocation bomb", "object bomb", "mutual recursion"])
def test_hostile_js_scripts_end_in_one_error_line(folders, setting, body, line):
    (folders.data / "Setup.ini").write_text(f"[Scripts]\n{setting}\n")
    folders.write("Util.pas", "function Down(n);\nbegin\n  Result := Back.Down(n + 1);\nend;\n")
    folders.write("Back.js", "function Down(n) { return Util.Down(n + 1); }\n")
    started = time.monotonic()
    code, out = folders.run_script("Hostile.js", f"function Main() {{\n  {body}\n}}\n", ["Util.pas", "Back.js"],
                                   timeout=60)
    assert code == 1 and re.fullmatch(line + "\r\n", out), out
    assert time.monotonic() - started < 30


@pytest.mark.parametrize("name,text,line", [
    ("Nest.pas", "procedure Main;\nvar a, b, i;\nbegin\n  a := 0;\n  for i := 1 to 1000000 do\n  begin\n"
                 "    b := array[0..0];\n    b[0] := a;\n    a := b;\n  end;\nend;\n",
     r"Line: 8, Char: \d+: stack overflow"),
    ("Nest.vbs", "Sub Main\n  Dim a, i\n  a = 0\n  For i = 1 To 1000000\n    a = Array(a)\n  Next\nEnd Sub\n",
     r"Line: 5, Char: \d+: stack overflow"),
])
def test_arrays_nested_beyond_the_stack_end_in_the_stack_error(folders, name, text, line):
    # Each copy of the array goes one level deeper on the thread's stack; a small stack ends it soon.
    code, _, out = folders.run(folders.write(name, text), folders.root / "out.txt",
                               limits=[(resource.RLIMIT_STACK, 512 * 1024)])
    assert code == 1 and re.fullmatch(line + "\r\n", out), out


@functools.cache
def sanitized(path):
    """Whether the program was built with the address sanitizer."""
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


@pytest.mark.skipif(sanitized(program("NCScriptHost")),
                    reason="the sanitizers' own checks need descriptors while none is left (plain build only)")
def test_a_script_that_runs_out_of_descriptors_is_told_and_frees_its_sockets(folders):
    # The peer takes every connection into its backlog; the host may have 64 descriptors in all.
    with socket.create_server(("127.0.0.1", 0), backlog=512) as peer:
        port = peer.getsockname()[1]
        script = ("function Main() {\n  var all = [];\n  try {\n"
                  f"    for (;;) all.push(NC.Network.TCP.CreateSocket('127.0.0.1', {port}));\n"
                  "  } catch (e) {\n    NC.Debug.WriteLn(e.message);\n  }\n"
                  "  NC.Debug.WriteLn(all.length > 40);\n  all = null;\n  NC.Debug.WriteLn('freed');\n}\n")
        code, _, out = folders.run(folders.write("Many.js", script), folders.root / "out.txt",
                                   limits=[(resource.RLIMIT_NOFILE, 64)])
    assert (code, out) == (0, f"Error connecting to port {port} on 127.0.0.1\r\nTrue\r\nfreed\r\n")


# A build with the address sanitizer can neither bound its address space nor raise where an allocation
# fails (its allocator ends the process): these run in a build without it.
@pytest.mark.skipif(sanitized(program("NCScriptHost")), reason="the address sanitizer cannot run out of memory")
@pytest.mark.parametrize("setting,body,line", [
    ("", "s = Space(2000000000)", r"Line: 4, Char: \d+: Out of memory"),
    # The time runs out in the host call; the statement then allocates, and the run's end is the stop.
    ("MaxRunSeconds=1", "s = Len(NC.System.Sleep(1500)) + Len(Space(2000000000))",
     r"Line: 4, Char: \d+: Script execution has been aborted\."),
], ids=["out of memory", "time is up"])
def test_an_allocation_that_fails_ends_the_script_at_its_line(folders, setting, body, line):
    (folders.data / "Setup.ini").write_text(f"[Scripts]\n{setting}\n")
    code, _, out = folders.run(folders.write("Big.vbs", f"Sub Main\n  Dim s\n  NC.Debug.WriteLn \"start\"\n  {body}\nEnd Sub\n"),
                               folders.root / "out.txt")
    assert code == 1 and re.fullmatch("start\r\n" + line + "\r\n", out), out


@pytest.mark.skipif(sanitized(program("NCScriptHost")), reason="the address sanitizer cannot run out of memory")
@pytest.mark.parametrize("setting,out", [
    ("MemoryLimitMB=64", "Line: 3, Char: 21: Out of memory\r\n"),
    ("MemoryLimitMB=0", "50000000\r\n"),
    ("", "50000000\r\n"),  # 512 MiB by default
], ids=["64 MiB", "no limit", "default"])
def test_the_hosts_memory_is_bounded_by_its_setting(folders, setting, out):
    (folders.data / "Setup.ini").write_text(f"[Scripts]\n{setting}\n")
    code, _, text = folders.run(folders.write("Big.vbs", "Sub Main\n  Dim s\n  s = Space(50000000)\n"
                                                         "  NC.Debug.WriteLn Len(s)\nEnd Sub\n"),
                                folders.root / "out.txt")
    assert (code, text) == (0 if out[0] != "L" else 1, out)


class Drip:
    """A loopback peer that answers each connection with head at once (when given), then drips body one
    byte every 0.2 s."""

    def __init__(self, body, head=b""):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(head, body), daemon=True)
        self.thread.start()

    def serve(self, head, body):
        self.listener.settimeout(0.2)
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            with conn:
                try:
                    if head:
                        conn.recv(4096)  # the request
                        conn.sendall(head)
                    for byte in body:
                        if self.stop.wait(0.2):
                            break
                        conn.sendall(bytes([byte]))
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        self.listener.close()


def throttled_ftp(root, rate, block):
    """pyftpdlib sending file data in blocks of that many bytes, rate bytes a second."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer

    class Slow(ThrottledDTPHandler):
        write_limit = rate
        ac_out_buffer_size = block

    authorizer = DummyAuthorizer()
    authorizer.add_user("u", "p", str(root), perm="elr")
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer, "dtp_handler": Slow})
    server = FTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
    thread.start()
    return server, thread


# A peer that drips never lets the waits' inactivity limits fire; the low-speed limit ends the call. A
# transfer that is slow but above the limit, with its control connection idle meanwhile, ends well.
@pytest.mark.parametrize("peer", ["http body", "ftp greeting", "ftp data", "ftp slow but steady"])
def test_network_calls_to_a_peer_that_drips_fail_at_the_low_speed_limit(folders, peer):
    (folders.data / "Setup.ini").write_text("[Scripts]\nLowSpeedBytesPerSecond=100\nLowSpeedSeconds=2\n")
    ftp_root = folders.root / "ftp"
    ftp_root.mkdir()
    (ftp_root / "big.bin").write_bytes(b"x" * (10000 if peer == "ftp slow but steady" else 100000))
    local = folders.root / "got.bin"
    if peer == "http body":
        drip = Drip(b"y" * 1000, b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
        call, port, stop = "NC.Network.HTTP.Get('http://127.0.0.1:%d/')", drip.port, drip.close
    elif peer == "ftp greeting":
        drip = Drip(b"220 " + b"w" * 1000 + b"\r\n")
        call, port, stop = "NC.Network.FTP.GetFile('127.0.0.1:%d', 'u', 'p', 'big.bin', '" + str(local) + "', true)", \
            drip.port, drip.close
    else:
        server, thread = throttled_ftp(ftp_root, *((50, 1) if peer == "ftp data" else (2000, 100)))
        call, port = "NC.Network.FTP.GetFile('127.0.0.1:%d', 'u', 'p', 'big.bin', '" + str(local) + "', true)", \
            server.address[1]

        def stop():
            server.close_all()
            thread.join()
    try:
        started = time.monotonic()
        code, out = folders.run_script("Drip.js", "function Main() {\n  try {\n"
                                       f"    NC.Debug.WriteLn('result: ' + {call % port});\n"
                                       "  } catch (e) {\n    NC.Debug.WriteLn('error: ' + e.message);\n  }\n}\n",
                                       timeout=60)
        took = time.monotonic() - started
    finally:
        stop()
    if peer == "ftp slow but steady":
        assert (code, out) == (0, "result: true\r\n")
        assert took > 3 and local.read_bytes() == b"x" * 10000  # longer than a span of the limit
    else:
        assert (code, out) == (0, "error: The request timed out.\r\n" if peer == "http body" else "result: false\r\n")
        assert took < 20
        assert not local.exists()


def test_the_vb_like_language_runs_vbs_scripts_with_the_same_objects(folders):
    folders.write("Util.pas", "function Twice(x);\nbegin\n  Result := x * 2;\nend;\n")
    code, out = folders.run_script("Lights.vbs", "Sub Main\n  NC.Debug.WriteLn Util.Twice(ecDim)\nEnd Sub\n",
                                   ["Util.pas"])
    assert (code, out) == (0, "4\r\n")


def test_output_is_cut_before_the_servers_limit_and_the_final_line_stays(folders):
    script = ("procedure Main;\nvar s, i;\nbegin\n"
              "  s := '';\n"
              "  for i := 1 to 1023 do s := s + 'x';\n"
              "  for i := 1 to 10240 do NC.Debug.WriteLn(s);\n"
              "  i := 1 div 0;\nend;\n")
    code, out = folders.run_script("Big.pas", script)
    assert code == 1
    limit = (1 << 20) - 4096
    final = "Line: 7, Char: 14: Division by zero\r\n"
    assert out.endswith(final)
    assert len(out.encode()) == limit + len(final)
    assert out[:limit] == ("x" * 1023 + "\r\n") * (limit // 1025) + ("x" * 1023 + "\r\n")[:limit % 1025]


@pytest.mark.parametrize("body,line", [
    # wherever in its line the loop stood
    ("while True do i := i + 1;", r"Line: 4, Char: \d+: Script execution has been aborted\."),
    ("NC.System.Sleep(3600000);", r"Line: 1, Char: 1: Script execution has been aborted\."),
], ids=["endless loop", "stuck in a host call"])
def test_a_script_past_its_time_is_stopped(folders, body, line):
    (folders.data / "Setup.ini").write_text("[Scripts]\nMaxRunSeconds=1\n")
    started = time.monotonic()
    code, out = folders.run_script("Long.pas", f"procedure Main;\nvar i;\nbegin\n  {body}\nend;\n", timeout=30)
    assert code == 1 and re.fullmatch(line + "\r\n", out), out
    assert time.monotonic() - started < 10


# Through the database server, as a client starts a script.



def store(name, text, externals=()):
    ok("StoreScriptFile", ScriptFileName=name, Content=base64.b64encode(text.encode()).decode(),
       ExternalScripts=list(externals))


def result_of(handle, timeout=60):
    def done():
        code, reply = curl("ScriptFinished", {"ScriptHandle": handle})
        assert code == 200
        return reply if reply["Result"] else None
    reply = wait_for(done, timeout, what="the script's end")
    return reply["Success"], reply["ErrorMessage"]


@pytest.fixture
def server(start, tmp_path):
    proc = start("NCDBServer", data_dir=tmp_path / "Data")
    wait_port(8001)
    yield proc
    proc.kill()


def test_a_script_with_externals_stored_and_started_through_the_server(server):
    store("Util.pas", "function Twice(x);\nbegin\n  Result := MyHelpers.Add(x, x);\nend;\n"
                      "function Fail;\nbegin\n  Result := 1 div 0;\nend;\n")
    store("My Helpers.pas", "function Add(a; b);\nbegin\n  Result := a + b;\nend;\n")
    store("Home\\Main.pas", "procedure Main;\nbegin\n  NC.Debug.WriteLn('twice ' + IntToStr(Util.Twice(21)));\n"
                            "  NC.Debug.Write(ecSetColor);\nend;\n", ["Util.pas", "My Helpers.pas"])
    assert result_of(ok("StartScript", ScriptFile="Home\\Main.pas")) == (True, "twice 42\r\n64")

    store("Fails.pas", "procedure Main;\nbegin\n  NC.Debug.WriteLn('before');\n  Util.Fail;\nend;\n", ["Util.pas"])
    assert result_of(ok("StartScript", ScriptFile="Fails.pas")) == \
        (False, "before\r\nLine: 7, Char: 19: Division by zero")

    store("Outside.pas", "procedure Main; begin end;", ["../Data/Setup.ini"])
    assert result_of(ok("StartScript", ScriptFile="Outside.pas")) == \
        (False, 'Line: 1, Char: 1: Could not load script file "..\\Scripts\\../Data/Setup.ini"')


def test_a_js_script_stored_and_started_through_the_server(server):
    for name, caps in (("lamp", 1), ("dimmer", 3)):
        device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": "", "Description": name,
                  "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
        endpoint = {"EndpointID": 0, "ScriptObjectID": name.capitalize() + "1",
                    "DeviceID": ok("StoreDevice", Device=device), "DeviceAddress": "", "DeviceModel": "",
                    "Description": name, "Address": "1", "EndpointType": 2, "Functional": True, "Capabilities": caps,
                    "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
        ok("StoreEndpoint", Endpoint=endpoint)
    store("Util.pas", "function Twice(x);\nbegin\n  Result := MyHelpers.Add(x, x);\nend;\n"
                      "function Fail;\nbegin\n  Result := 1 div 0;\nend;\n")
    store("My Helpers.js", "function Add(a, b) { return a + b; }\n"
                           "function Dimmers() {\n  var n = 0;\n"
                           "  for (var e = new Enumerator(NC.Endpoints); !e.atEnd(); e.moveNext())\n"
                           "    if (e.item().IsDimmer) n++;\n  return n + Util.Twice(1);\n}\n")
    store("Lights.js", "function Main() {\n  var ids = [];\n"
                       "  for (var e = new Enumerator(Roomwise.Endpoints); !e.atEnd(); e.moveNext()) ids.push(e.item().ID);\n"
                       "  NC.Debug.WriteLn(ids.join(' ') + ' ' + Util.Twice(ecSetColor) + ' ' + MyHelpers.Dimmers());\n"
                       "  NidoraCore.Debug.Write(NC.Endpoints.Count);\n}\n", ["Util.pas", "My Helpers.js"])
    assert result_of(ok("StartScript", ScriptFile="Lights.js")) == (True, "Lamp1 Dimmer1 128 3\r\n2")

    store("Fails.js", "function Main() {\n  NC.Debug.WriteLn('before');\n  Util.Fail();\n}\n", ["Util.pas"])
    assert result_of(ok("StartScript", ScriptFile="Fails.js")) == \
        (False, "before\r\nLine: 7, Char: 19: Division by zero")


@pytest.mark.parametrize("name,text", [
    ("Forever.pas", "procedure Main;\nbegin\n  while True do ;\nend;\n"),
    ("Forever.pas", "procedure Main;\nbegin\n  NC.System.Sleep(3600000);\nend;\n"),
    ("Forever.js", "function Main() {\n  for (;;) {}\n}\n"),
], ids=["loop", "sleep", "js loop"])
def test_the_servers_stop_ends_a_running_host(start, tmp_path, name, text):
    proc = start("NCDBServer", data_dir=tmp_path / "Data")
    wait_port(8001)
    store(name, text)
    handle = ok("StartScript", ScriptFile=name)
    hosts = wait_for(lambda: [p for p in descendants(proc.proc.pid) if running(p)], what="the host")
    code, reply = curl("ScriptFinished", {"ScriptHandle": handle})
    assert reply["Result"] is False, reply
    code, _, err = proc.stop()
    assert code == 0, err
    wait_for(lambda: not any(os.path.exists(f"/proc/{p}") for p in hosts), 10, what="the host to go")
