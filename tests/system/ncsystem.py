"""Helpers for tests that drive whole programs from outside.

Every system test runs inside its own network, mount and IPC namespace (tests/system/nsrun), so the
suite's fixed ports and shared-memory names are private to it.
"""
import contextlib
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

PROGRAM_DIR = os.environ.get("NC_PROGRAM_DIR", os.path.join(os.path.dirname(__file__), "../../build/ci/Server"))
SOURCE_DIR = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def program(name):
    return os.path.join(PROGRAM_DIR, name)


def place_program(name, folder):
    """Puts the built program `name` into `folder` as a hard link where the file system allows it:
    the sanitizer builds run to hundreds of megabytes, and many tests want a program folder of their own."""
    target = os.path.join(folder, name)
    try:
        os.link(program(name), target)
    except OSError:
        shutil.copy2(program(name), target)
    return target


def give_to(folder, uid, gid=None, but=()):
    """Gives folder and all it holds to uid (and gid, else the group of that number), as an installed
    service's folders are, but for the folders `but` names: program folders stay root's, as -install wants
    them, and the programs in them are links of the build's own."""
    kept = {os.path.realpath(p) for p in but}
    for parent, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(parent, d)) not in kept]
        for name in [parent] + [os.path.join(parent, n) for n in dirs + files]:
            os.lchown(name, uid, uid if gid is None else gid)


def accounts_with(tmp_path, name, uid, gid, groups, more=""):
    """This machine's passwd and group and an account of the test's own, in tmp_path/accounts: name, of
    uid, whose own group is gid (made when the machine has none), and a member of groups (each made when
    the machine has none); group lines `more` besides. Mounted over the machine's by the command line
    in_accounts() gives."""
    accounts = tmp_path / "accounts"
    accounts.mkdir()
    with open("/etc/passwd") as f:
        (accounts / "passwd").write_text(f.read() + f"{name}:x:{uid}:{gid}::/:/bin/sh\n")
    with open("/etc/group") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    known = {line.split(":")[0] for line in lines}
    known_gids = {int(line.split(":")[2]) for line in lines}
    lines += [f"{g}:x:{4280 + i}:" for i, g in enumerate(groups) if g not in known]
    if gid not in known_gids:
        lines.append(f"{name}:x:{gid}:")
    (accounts / "group").write_text("".join(
        line + ("," if not line.endswith(":") else "") + name + "\n" if line.split(":")[0] in groups else line + "\n"
        for line in lines) + more)
    return accounts


def in_accounts(accounts):
    """A command line that runs the rest with the accounts mounted over the machine's."""
    return ("unshare", "--mount", "--propagation", "private", "sh", "-c",
            f'mount --bind "{accounts}/passwd" /etc/passwd && mount --bind "{accounts}/group" /etc/group && '
            'exec "$@"', "sh")


def as_account(uid, argv):
    """A command line that runs argv as uid (and its group of that number, no other), unless uid is root."""
    if uid == 0:
        return list(argv)
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", *argv]


# A client of port 9000: it sends a packet and says whether the server closed the connection.
_PORT_9000_CLIENT = r'''
import socket
s = socket.create_connection(("127.0.0.1", 9000), timeout=20)
s.sendall(bytes([0xFF, 0]) + bytes(598))
try:
    print("closed" if s.recv(600) == b"" else "a packet")
except ConnectionResetError:
    print("closed")
except socket.timeout:
    print("nothing")
'''


def port_9000_as(uid):
    """What a client of port 9000 running as uid meets: "closed" when the server closed it."""
    import sys
    r = subprocess.run(as_account(uid, [sys.executable, "-c", _PORT_9000_CLIENT]), capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


# A listener of another account: it accepts every connection, keeps what comes, and when its
# standard input ends prints how many bytes came and what they held (as latin-1 text). Arguments:
# host, port, the device it is bound to alone ("" for none) and, when given, a datagram and a port
# that it sends the datagram to, from its address to that port of it, every 10 ms.
_LISTENER = r'''
import selectors, socket, sys, time
host, port = sys.argv[1], int(sys.argv[2])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
s = socket.socket(family)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if len(sys.argv) > 3 and sys.argv[3]:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, sys.argv[3].encode())
s.bind((host, port))
shape = sys.argv[4]
if shape == "full":
    # A queue of none holds one connection; the kernel drops the handshakes of all later ones.
    s.listen(0)
    filler = socket.create_connection((host, port))
elif shape == "accepts":
    s.listen(64)
chatter = None
if len(sys.argv) > 6:
    chatter, to = sys.argv[5].encode("latin-1"), (host, int(sys.argv[6]))
    u = socket.socket(family, socket.SOCK_DGRAM)
    u.bind((host, 0))
print("listening", flush=True)
sel = selectors.DefaultSelector()
if shape == "accepts":
    sel.register(s, selectors.EVENT_READ)
sel.register(sys.stdin, selectors.EVENT_READ)
got = b""
sent = 0.0
while True:
    if chatter is not None and time.monotonic() - sent >= 0.01:
        u.sendto(chatter, to)
        sent = time.monotonic()
    for key, _ in sel.select(None if chatter is None else 0.01):
        if key.fileobj is sys.stdin:
            print(len(got), got.decode("latin-1").replace("\n", " ").replace("\r", " "), flush=True)
            sys.exit(0)
        if key.fileobj is s:
            c, _ = s.accept()
            sel.register(c, selectors.EVENT_READ)
            continue
        try:
            data = key.fileobj.recv(65536)
        except OSError:
            data = b""
        got += data
        if not data:
            sel.unregister(key.fileobj)
            key.fileobj.close()
'''


class AccountListener:
    """A port of this machine held by another account (uid), as anyone may hold one while the suite's
    server is not there, on host (and on a device alone, as any account may bind: "lo"): it accepts
    every connection and keeps what comes, until release(), which lets the port go and returns what
    it got (bytes, as latin-1 text). chatter: (datagram, port) that it sends from host to that port
    of host every 10 ms meanwhile. shape: "accepts" as said; "refuses", the port bound without a
    listener, so a connection is refused; "full", a listener whose queue is full and never taken
    from, so a connection waits for its time-out."""

    def __init__(self, uid, port, host="127.0.0.1", device=None, chatter=None, shape="accepts"):
        import sys
        assert shape in ("accepts", "refuses", "full")
        more = [device or "", shape] + ([chatter[0], str(chatter[1])] if chatter else [])
        self.proc = subprocess.Popen(as_account(uid, [sys.executable, "-c", _LISTENER, host, str(port), *more]),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="latin-1")
        line = self.proc.stdout.readline().strip()
        assert line == "listening", f"the listener of uid {uid} on {host}:{port} did not start: {line!r}"
        self.got = None

    def release(self):
        if self.got is None:
            self.proc.stdin.close()
            count, _, text = self.proc.stdout.readline().rstrip("\n").partition(" ")
            self.proc.wait(timeout=20)
            self.got = text if int(count or 0) == len(text) else f"({count} bytes) {text}"
        return self.got

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.got is None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# A UDP socket of another account: it binds host:port (an IPv6 one for IPv6 alone unless dual), says
# "bound" and holds the port, reading nothing, until its standard input ends.
_UDP_HOLDER = r'''
import ipaddress, resource, socket, sys
first, port, dual, count = ipaddress.ip_address(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "dual", int(sys.argv[4])
_, most = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
family = socket.AF_INET6 if first.version == 6 else socket.AF_INET
held = []
for i in range(count):
    s = socket.socket(family, socket.SOCK_DGRAM)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0 if dual else 1)
        s.setsockopt(socket.IPPROTO_IPV6, getattr(socket, "IPV6_FREEBIND", 78), 1)  # any address, no privilege
    s.bind((str(first + i), port))
    held.append(s)
print("bound", flush=True)
sys.stdin.read()
'''


class AccountUdpSocket:
    """A UDP port of this machine held by another account (uid), as anyone may bind one while the
    suite's server is not there: on host (an IPv6 address for IPv6 alone, unless dual), or on count
    addresses from host on (all of 127/8 is this machine's; an IPv6 one needs no privilege), in as
    many processes as the limit of descriptors asks for, until release(), after which the port is
    free."""

    def __init__(self, uid, host, port, dual=False, count=1):
        import ipaddress
        import resource
        import sys
        each = max(1, resource.getrlimit(resource.RLIMIT_NOFILE)[1] - 64)
        first = ipaddress.ip_address(host)
        self.procs = []
        try:
            for offset in range(0, count, each):
                proc = subprocess.Popen(as_account(uid, [sys.executable, "-c", _UDP_HOLDER, str(first + offset), str(port),
                                                         "dual" if dual else "", str(min(each, count - offset))]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
                self.procs.append(proc)
                if proc.stdout.readline().strip() != "bound":
                    _, error = proc.communicate(timeout=20)
                    raise AssertionError(f"uid {uid} could not bind UDP {host}:{port}: "
                                         f"{error.strip().splitlines()[-1:]}")
        except BaseException:
            self.__exit__()
            raise

    def release(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.stdin.close()
                proc.wait(timeout=20)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


class SysLog:
    """A datagram socket that takes the programs' service events (NC_SYSLOG_SOCKET)."""

    def __init__(self, path):
        self.path = str(path)
        self.lines = []
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._sock.bind(self.path)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                self.lines.append(self._sock.recv(65536).decode())
            except OSError:
                return

    def text(self):
        return "\n".join(self.lines)

    def wait(self, text, timeout=30.0):
        wait_for(lambda: text in self.text(), timeout, what=f"system log line {text!r}")


def wait_for(predicate, timeout=20.0, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


@contextlib.contextmanager
def far_host():
    """A host beyond a veth pair (tests/system/iprig), at 10.77.0.2, which is no address of this
    machine: it reaches this machine at 10.77.0.1. Yields a function that runs a command (an
    argument vector, with subprocess.run's keywords) there."""
    rig = os.path.join(os.path.dirname(os.path.abspath(__file__)), "iprig")
    far = subprocess.Popen(["unshare", "--net", "sleep", "600"])
    try:
        ours = os.readlink("/proc/self/ns/net")
        wait_for(lambda: os.readlink(f"/proc/{far.pid}/ns/net") != ours, 20, what="the far host's network")
        subprocess.run([rig, "up", str(far.pid)], check=True)
        yield lambda argv, **kw: subprocess.run(["nsenter", "-t", str(far.pid), "-n", *argv], **kw)
    finally:
        subprocess.run([rig, "down"])
        far.kill()
        far.wait()


def read_logs(data_dir):
    logs = os.path.join(data_dir, "Logs")
    if not os.path.isdir(logs):
        return ""
    text = ""
    for name in sorted(os.listdir(logs)):
        with open(os.path.join(logs, name), "rb") as f:
            text += f.read().decode("utf-8")
    return text


def _parents():
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            parents[int(name)] = int(stat.rsplit(")", 1)[1].split()[1])
    return parents


def children(pid):
    """The processes pid started itself, not those they started in turn."""
    return [child for child, parent in _parents().items() if parent == pid]


def descendants(pid):
    """The processes started by pid, and by them in turn."""
    parents = _parents()
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        children = [child for child, p in parents.items() if p == parent]
        found += children
        todo += children
    return found


def running(pid):
    """True while pid exists and is not a zombie (a zombie holds no descriptors)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Program:
    """A program of the suite (by name, or by its path) started with its own data folder."""

    def __init__(self, name, data_dir, args=(), env=None, output=None, cwd=None, wrapper=()):
        """output: where the program's standard output and error go; by default files that stop()
        reads. Never a pipe that nobody reads while the program runs: it fills after 64 KiB, and a
        program that echoes its log then waits in every log line. wrapper: a command line that runs
        the program (umockdev-run ... --)."""
        self.data_dir = str(data_dir)
        full_env = dict(os.environ)
        full_env["NC_DATA_DIR"] = self.data_dir
        # Pictures and scripts live beside the programs by default, a folder every test would share:
        # a server that replaces an endpoint's picture deletes the other servers' files of the same
        # name. Each program under test gets its own, beside its data folder.
        beside = os.path.dirname(os.path.normpath(self.data_dir))
        full_env["NC_IMAGES_DIR"] = os.path.join(beside, "Images") + "/"
        full_env["NC_SCRIPTS_DIR"] = os.path.join(beside, "Scripts") + "/"
        full_env.pop("NOTIFY_SOCKET", None)
        if env:
            full_env.update(env)
        exe = name if os.path.isabs(name) else program(name)
        self._files = None
        if output is None:
            self._files = (tempfile.TemporaryFile(), tempfile.TemporaryFile())
            out, err = self._files
        else:
            out = err = output
        self.proc = subprocess.Popen([*wrapper, exe, *args], env=full_env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                     cwd=cwd)

    def _output(self):
        if not self._files:
            return b"", b""
        texts = []
        for f in self._files:
            f.seek(0)
            texts.append(f.read())
            f.close()
        self._files = None
        return texts[0], texts[1]

    def wait_log(self, text, timeout=20.0):
        return wait_for(lambda: text in read_logs(self.data_dir), timeout, what=f"log line {text!r}")

    def stop(self, sig=signal.SIGINT, timeout=20.0):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        self.proc.wait(timeout=timeout)
        out, err = self._output()
        return self.proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def kill(self):
        """Kills the program and whatever it started. A child caught between its start and its
        exec still holds a copy of every descriptor, listening sockets too: until it is gone, the
        next program cannot have the port, and clients would reach a socket nobody serves."""
        if self.proc.poll() is None:
            try:
                os.kill(self.proc.pid, signal.SIGSTOP)  # it starts nothing more while its family is listed
            except ProcessLookupError:
                pass
            family = descendants(self.proc.pid)
            self.proc.kill()
            for pid in family:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.proc.wait()
            wait_for(lambda: not any(map(running, family)), 10, what="the program's children to end")
        self._output()


class LinePeer:
    """A peer process spoken to in JSON lines (the device simulators): it first says what it is
    ready with, then answers each command with one line; an answer with "error" fails the test."""

    def __init__(self, command):
        import json
        self._json = json
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ready = json.loads(self.proc.stdout.readline())

    def __call__(self, **command):
        self.proc.stdin.write(self._json.dumps(command) + "\n")
        self.proc.stdin.flush()
        answer = self._json.loads(self.proc.stdout.readline())
        assert "error" not in answer, answer
        return answer

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


CONTROL_PACKET_SIZE = 600


def control_packets(sock, until=None, pick=None, count=None, timeout=10.0):
    """What pick makes of each whole control packet a port-9000 connection sends (all of them without
    pick; None leaves one out), however the reads cut the stream: count packets, and not a byte more
    read; or as many as arrive until until(picked) holds, what came with the last of them dropped."""
    sock.settimeout(timeout)
    picked, data, taken = [], b"", 0
    while taken != count if count is not None else not until(picked):
        want = (count - taken) * CONTROL_PACKET_SIZE - len(data) if count is not None else 65536
        chunk = sock.recv(want)
        if not chunk:
            raise AssertionError(f"connection closed after {taken} packets and {len(data)} bytes")
        data += chunk
        while len(data) >= CONTROL_PACKET_SIZE:
            record, data = data[:CONTROL_PACKET_SIZE], data[CONTROL_PACKET_SIZE:]
            taken += 1
            item = pick(record) if pick else record
            if item is not None:
                picked.append(item)
    return picked


def wait_port(port, host="127.0.0.1", timeout=20.0):
    def connectable():
        try:
            with socket.create_connection((host, port), timeout=0.2):
                return True
        except OSError:
            return False
    wait_for(connectable, timeout, what=f"port {port}")


def clear_shared_memory(prefixes=("NC.", "NCVS.")):
    """Removes the suite's names in this test's /dev/shm that the tests before it left (of other users,
    maybe, which a program would refuse)."""
    for name in os.listdir("/dev/shm"):
        if name.startswith(prefixes):
            os.unlink(os.path.join("/dev/shm", name))


def helper_program(name):
    """A helper program built for the tests (tests/ in the build tree)."""
    folder = os.environ.get("NC_TEST_PROGRAM_DIR", os.path.join(os.path.dirname(__file__), "../../build/ci/tests"))
    return os.path.join(folder, name)


def recording_systemctl(folder):
    """A stand-in for systemctl in folder that records its arguments ("reboot|"): its path, and a reader
    of what it recorded so far."""
    calls = os.path.join(folder, "systemctl-calls")
    fake = os.path.join(folder, "systemctl")
    with open(fake, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s|" "$@" >> {calls}\n')
    os.chmod(fake, 0o755)

    def recorded():
        if not os.path.exists(calls):
            return ""
        with open(calls) as f:
            return f.read()
    return fake, recorded


@contextlib.contextmanager
def silent_appliance(data_dir):
    """The gateway edition (IsAppliance=1 in data_dir's Setup.ini) with its appliance service's
    place, 127.0.0.1:8000, taken by a peer that accepts, reads and never answers. Yields the list of
    the connections it accepted; closes them all at the end."""
    with open(os.path.join(data_dir, "Setup.ini"), "a") as f:
        f.write("\n[General]\nIsAppliance=1\n")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 8000))
    listener.listen(128)
    accepted = []
    stop = threading.Event()

    def accept():
        listener.settimeout(0.1)
        while not stop.is_set():
            try:
                accepted.append(listener.accept()[0])
            except socket.timeout:
                pass

    peer = threading.Thread(target=accept)
    peer.start()
    try:
        yield accepted
    finally:
        stop.set()
        peer.join()
        for c in accepted:
            c.close()
        listener.close()


class ServiceStatus:
    """Stands in for the service manager's notification socket: start a program with env, then
    wait until the latest STATUS= it sent is the one expected (the database server says there how
    many long polls wait). initial: the status taken before the program sends one."""

    def __init__(self, folder, initial=None):
        self.path = os.path.join(str(folder), "notify.sock")
        self.env = {"NOTIFY_SOCKET": self.path}
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self._sock.bind(self.path)
        self._sock.settimeout(0.1)
        self._latest = initial
        self._changed = threading.Condition()
        self._stop = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while not self._stop.is_set():
            try:
                datagram = self._sock.recv(4096).decode(errors="replace")
            except socket.timeout:
                continue
            for line in datagram.split("\n"):
                if line.startswith("STATUS="):
                    with self._changed:
                        self._latest = line[len("STATUS="):]
                        self._changed.notify_all()

    def wait(self, status, timeout=20.0):
        with self._changed:
            if not self._changed.wait_for(lambda: self._latest == status, timeout):
                raise AssertionError(f"status {status!r} not reached, last {self._latest!r}")

    def close(self):
        self._stop.set()
        self._reader.join()
        self._sock.close()


class Flood:
    """A client at address that keeps every one of its connections sending changes of variables
    together (a few always on their way, the next sent as each is answered), cycling through
    `names` names, until stopped; it counts the statuses it gets, and the connections the server
    closes (it goes on with the others)."""

    def __init__(self, address, connections, names):
        self.statuses = {}
        self.closed = 0  # connections the server closed
        self._stop = threading.Event()
        self._socks = []
        for _ in range(connections):
            s = socket.socket()
            s.bind((address, 0))
            s.connect(("127.0.0.1", 8001))
            s.setblocking(False)
            self._socks.append(s)
        self._names = names
        self._thread = threading.Thread(target=self._run)
        self._thread.start()

    def _request(self, n):
        body = json.dumps({"VariableName": f"flood{n % self._names}", "Value": str(n)}).encode()
        return (b"POST /json/DBService/VariableSetAsString HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))

    def _run(self):
        selector = selectors.DefaultSelector()
        waiting = {}
        n = 0
        for s in self._socks:
            s.sendall(b"".join(self._request(n + i) for i in range(4)))
            n += 4
            waiting[s] = 4
            selector.register(s, selectors.EVENT_READ)
        while not self._stop.is_set():
            for key, _ in selector.select(0.1):
                s = key.fileobj
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                answered = 0
                for status in re.findall(rb"HTTP/1\.1 (\d\d\d) ", data):
                    self.statuses[int(status)] = self.statuses.get(int(status), 0) + 1
                    answered += 1
                if answered:
                    try:
                        s.send(b"".join(self._request(n + i) for i in range(answered)))
                    except BlockingIOError:
                        pass
                    except OSError:  # the server closed it: a connection the client's share had no room for
                        data = b""
                    n += answered
                if not data:
                    selector.unregister(s)
                    self.closed += 1
        selector.close()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=60)
        for s in self._socks:
            s.close()
