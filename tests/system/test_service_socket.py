"""The suite's own programs and the database server know each other on this machine by the kernel's
word, on the server's socket in the data folder: with loopback no longer trusted they still work (the
device control server's automatic switch-off, the script and macro hosts, the upload run), nothing a
request over TCP carries makes a caller the service, and another account that takes port 8001 (or the
socket's place) while the database server is down gets nothing that works as the service's credential."""
import base64
import hashlib
import json
import os
import re
import socket
import stat
import subprocess
import sys
import threading

import requests

from cloud_services import CloudServices
from ncsystem import program, read_logs, wait_for, wait_port
from tunnel_peers import Directory, TunnelServer, read_to_close

BASE = "http://127.0.0.1:8001/json/"
SERVICE = BASE + "DBService/"
ADMIN = {"username": "admin", "password": "root pw"}
NOBODY = 65534


def call(operation, body=None, params=None, headers=None, url=SERVICE):
    return requests.post(url + operation, json=body or {}, params=params, headers=headers, timeout=30)


def ok(operation, url=SERVICE, **body):
    r = call(operation, body, ADMIN, url=url)
    assert r.status_code == 200, (operation, r.status_code, r.text)
    return r.json().get("Result")


def virtual_endpoint(name):
    device = ok("StoreDevice", Device={
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "V", "Description": name,
        "Technology": 100, "Managed": True, "Address": "", "IsOnline": True, "Parameters": []})
    return ok("StoreEndpoint", Endpoint={
        "EndpointID": 0, "ScriptObjectID": name, "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
        "Description": name, "Address": "1", "EndpointType": 1, "Functional": True, "Capabilities": 1,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []})


def value(endpoint):
    return ok("GetEndpointValueStr", EndpointID=endpoint, ValueType="evtOn")


def finished(operation, handle_name, handle):
    reply = call(operation, {handle_name: handle}, ADMIN).json()
    return (reply["Success"], reply["ErrorMessage"]) if reply["Result"] else None


def give_admin_a_password():
    """The administrator logs in with ADMIN's password."""
    admin_hash = base64.b64encode(hashlib.sha1("root pw".encode("utf-16-le")).digest()).decode()
    r = call("StoreUser", {"User": {"UserID": "admin", "FullName": "", "Password": admin_hash,
                                    "DefaultPlanID": 0, "Groups": ["Admins"]}})
    assert r.status_code == 200, r.text


def untrust_loopback():
    """An administrator with a password; from here on a caller on loopback must log in."""
    give_admin_a_password()
    ok("SetSkipLANAuthentication", Value=False)
    assert call("GetUsers").status_code == 403


MACRO = {"MacroID": 0, "ScriptObjectID": "", "Description": "Fan on", "TriggersEnabled": False, "State": "msIdle",
         "LastExecution": {"Date": {"Day": 30, "Month": 12, "Year": 1899},
                           "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
         "LastExecutionResult": 0, "LastExecutionMessage": "",
         "NextExecution": {"Date": {"Day": 30, "Month": 12, "Year": 1899},
                           "Time": {"Hour": 0, "Minute": 0, "Second": 0, "Millisecond": 0}},
         "AllowInteractiveRun": True, "AllowInteractiveScheduling": True, "RunForever": False,
         "SkipOnErrors": False, "Triggers": []}


def switch_on_step(endpoint):
    return {"ExtensionName": "Corvalis", "StepType": 10, "ParamInt1": endpoint, "ParamInt2": 0, "ParamInt3": 0,
            "ParamInt4": 0, "ParamStr1": "", "ParamStr2": "", "ParamStr3": "", "ParamStr4": ""}


def test_with_loopback_untrusted_the_suites_programs_still_work_and_other_callers_must_log_in(start, tmp_path):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Hosts]\r\nPortal=127.0.0.1\r\n")
    # What an earlier version left: a secret that nothing may honour any more.
    (data / "ServiceSecret").write_text("ab" * 32 + "\n")
    cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp_path / "cloud-ca.pem"))
    try:
        env = {"NC_CA_FILE": cloud.ca_path, "NC_SYSTEMCTL": "/bin/true"}
        db = start("NCDBServer", data_dir=data, env=env)
        wait_port(8001)
        sock = data / "NCDBServer.sock"
        assert stat.S_ISSOCK(os.lstat(sock).st_mode) and stat.S_IMODE(os.lstat(sock).st_mode) == 0o600
        assert not (data / "ServiceSecret").exists()

        untrust_loopback()
        # Over TCP nothing a request says makes it the suite's own: the former header least of all.
        for headers in ({}, {"X-NidoraCore-Service": "ab" * 32}, {"X-NidoraCore-Service": ""}):
            assert call("GetEndpointsToTurnOff", headers=headers).status_code == 403, headers
        # Credentials name who acts.
        assert call("GetUsers", params={"username": "admin", "password": "wrong"}).status_code == 403

        lamp, fan = virtual_endpoint("Lamp"), virtual_endpoint("Fan")

        # The device control server: its interfaces start and the automatic switch-off reaches the server.
        ctl = start("NCServer", data_dir=data, env=env)
        wait_port(9000)
        ok("SetEndpointValueInteger", EndpointID=lamp, ValueType="evtAutoOff", Value=1)
        assert ok("SwitchEndpoint", url=BASE + "ControlService/", EndpointID=lamp, TurnOn=True) is True
        wait_for(lambda: value(lamp) == "0", 15, 0.05, "the automatic switch-off")

        # The script host reads the home.
        ok("StoreScriptFile", ScriptFileName="Count.pas", ExternalScripts=[], Content=base64.b64encode(
            b"procedure Main;\nbegin\n  NC.Debug.Write(NC.Endpoints.Count);\nend;\n").decode())
        handle = ok("StartScript", ScriptFile="Count.pas")
        assert wait_for(lambda: finished("ScriptFinished", "ScriptHandle", handle), 60, what="the script") == \
            (True, "2")

        # The macro host switches the fan on.
        macro = ok("StoreMacro", Macro={**MACRO, "Steps": [switch_on_step(fan)]})
        handle = ok("StartMacro", MacroID=macro)
        assert wait_for(lambda: finished("MacroFinished", "MacroHandle", handle), 60, what="the macro")[0] is True
        assert value(fan) == "1"

        # The upload run reads the home and reaches the cloud's stand-in.
        upload_env = dict(os.environ, NC_DATA_DIR=str(data), **env)
        r = subprocess.run([program("NCDataUpload")], env=upload_env, capture_output=True, input=b"", timeout=300)
        out = r.stdout.decode()
        # (The server's own run a minute after its start may hold the lock: then that one uploads.)
        assert r.returncode == 0 and ("Reading entities ... Done.\nUploading entities ... Done.\n" in out or
                                      out == "Another upload run is in progress\n"), (out, r.stderr.decode())
        wait_for(lambda: cloud.ops("StoreEntities"), 120, 0.5, "the entities at the cloud")

        assert "403" not in "".join(line for line in read_logs(str(data)).splitlines() if "NCServer" in line)
        assert ctl.stop()[0] == 0
        assert db.stop()[0] == 0
        assert not sock.exists()  # the server takes its socket along
    finally:
        cloud.close()


# Another account's stand-in for the database server: it listens (as nobody) on TCP port 8001 of every
# address of both families and, in
# the test's namespace where the test can put them there, on the server's sockets too, and tells on
# its standard output, a JSON line each time, what reached it: the heads of requests, and how many
# connections and bytes arrived on the sockets.
IMPOSTOR = r'''
import json, os, socket, sys, threading
tcp = socket.socket(socket.AF_INET6)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
tcp.bind(("::", 8001))
tcp.listen(64)
unixes = []
for sock_path in sys.argv[1:]:
    unixes.append(socket.socket(socket.AF_UNIX))
    unixes[-1].bind(sock_path)
    os.chmod(sock_path, 0o666)
os.setresgid(65534, 65534, 65534)
os.setresuid(65534, 65534, 65534)
for unix in unixes:
    unix.listen(64)  # the kernel tells clients who listens: nobody
seen = {"heads": [], "socket_connections": 0, "socket_bytes": 0}
lock = threading.Lock()
def tell():
    print(json.dumps(seen), flush=True)
def serve_tcp(conn):
    data = b""
    conn.settimeout(5)
    try:
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    with lock:
        seen["heads"].append(data.split(b"\r\n\r\n")[0].decode("latin-1"))
        tell()
    try:
        conn.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
    conn.close()
def serve_unix(conn):
    n = 0
    conn.settimeout(5)
    try:
        while chunk := conn.recv(65536):
            n += len(chunk)
    except OSError:
        pass
    with lock:
        seen["socket_connections"] += 1
        seen["socket_bytes"] += n
        tell()
    conn.close()
def accept(listener, serve):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
with lock:
    tell()
for unix in unixes:
    threading.Thread(target=accept, args=(unix, serve_unix), daemon=True).start()
accept(tcp, serve_tcp)
'''


class Impostor:
    def __init__(self, *sock_paths):
        self.seen = None
        self.proc = subprocess.Popen([sys.executable, "-c", IMPOSTOR, *sock_paths], stdout=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.seen = json.loads(line)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self._reader.join()
        self.proc.stdout.close()


def test_another_account_holding_port_8001_while_the_server_is_down_gets_no_credential(start, tmp_path):
    data = tmp_path / "Data"
    env = {"NC_SYSTEMCTL": "/bin/true"}
    db = start("NCDBServer", data_dir=data, env=env)
    wait_port(8001)
    untrust_loopback()
    lamp = virtual_endpoint("Lamp")
    macro = ok("StoreMacro", Macro={**MACRO, "Steps": [switch_on_step(lamp)]})
    ctl = start("NCServer", data_dir=data, env=env)
    wait_port(9000)
    scripts = tmp_path / "Scripts"
    scripts.mkdir(exist_ok=True)
    (scripts / "Count.pas").write_text("procedure Main;\nbegin\n  NC.Debug.Write(NC.Endpoints.Count);\nend;\n")
    assert db.stop()[0] == 0

    # The other account takes the port (and, here, the socket's place) as soon as the server is gone.
    impostor = Impostor(str(data / "NCDBServer.sock"))
    try:
        wait_for(lambda: impostor.seen is not None, 20, what="the impostor listening")
        # The suite's programs go on calling the database server: the device control server by
        # itself, the script and macro hosts and the upload run as they are started.
        program_env = dict(os.environ, NC_DATA_DIR=str(data), NC_SCRIPTS_DIR=str(scripts) + "/", **env)
        runs = [[program("NCScriptHost"), str(scripts / "Count.pas"), str(tmp_path / "script.out")],
                [program("NCMacroHost"), str(macro), str(tmp_path / "macro.out")],
                [program("NCDataUpload")]]
        for argv in runs:
            r = subprocess.run(argv, env=program_env, capture_output=True, input=b"", timeout=120)
            assert r.returncode != 0, argv  # without the database server none of them gets anywhere
        # On the old road the device control server's calls came to port 8001 a tenth of a second after
        # the server had gone; now they go to the socket, and the impostor there hears nothing.
        wait_for(lambda: impostor.seen["heads"] or impostor.seen["socket_connections"] >= 6, 60,
                 what="the suite's programs calling the impostor")
    finally:
        impostor.close()
    seen = impostor.seen

    # Not a byte on the socket, no request on the port: nothing to replay.
    assert seen["socket_bytes"] == 0, seen
    assert seen["heads"] == [], seen["heads"][:3]
    assert "Access is denied" in "".join(
        open(tmp_path / name, errors="replace").read() for name in ("script.out", "macro.out")
        if (tmp_path / name).exists())

    # The server comes back (its socket replaces the one left behind): what the impostor heard, if
    # anything, does not work as a credential, and the suite's programs are served again.
    db = start("NCDBServer", data_dir=data, env=env)
    wait_port(8001)
    for head in seen["heads"]:
        lines = head.split("\r\n")[1:]
        headers = dict(line.split(": ", 1) for line in lines if ": " in line)
        headers.pop("Content-Length", None)
        assert call("GetUsers", headers=headers).status_code == 403
    ok("SetEndpointValueInteger", EndpointID=lamp, ValueType="evtAutoOff", Value=1)
    assert ok("SwitchEndpoint", url=BASE + "ControlService/", EndpointID=lamp, TurnOn=True) is True
    wait_for(lambda: value(lamp) == "0", 30, 0.05, "the automatic switch-off after the server's return")
    assert ctl.stop()[0] == 0
    assert db.stop()[0] == 0


def script_storing_a_secret(scripts, server):
    """A script that names the database server as server and stores an alarm code there."""
    path = scripts / "Store.pas"
    path.write_text("procedure Main;\nbegin\n"
                    f"  NC.Server := '{server}';\n"
                    "  NC.Variables['alarm-code'].AsString := '8642';\n"
                    "  NC.Debug.Write('stored');\nend;\n")
    return path


def test_every_name_of_this_machine_takes_the_servers_socket_and_never_port_8001(start, tmp_path):
    """Whatever a script calls this machine (its host name, an address of its interfaces or one the
    kernel routes here, loopback or the unspecified address in any spelling the resolver takes, of
    either family), its calls go to
    the database server's socket: while the server is down, another account that holds port 8001
    on every address hears not a byte; while it runs, each form reaches it and is served."""
    data = tmp_path / "Data"
    scripts = tmp_path / "Scripts"
    scripts.mkdir()
    env = {"NC_SYSTEMCTL": "/bin/true"}
    # An address of one of this machine's interfaces that is no loopback address, and a prefix the
    # kernel delivers here though no interface holds an address of it.
    subprocess.run(["ip", "addr", "add", "10.9.8.7/32", "dev", "lo"], check=True)
    subprocess.run(["ip", "route", "add", "local", "10.88.0.0/24", "dev", "lo"], check=True)
    forms = [socket.gethostname(), "10.9.8.7", "10.88.0.5", "[::ffff:10.88.0.6]", "127.1", "0.0.0.0", "0",
             "2130706433", "0x7f000001", "[::ffff:7f00:1]", "[::]", "[::1]", "localhost"]
    program_env = dict(os.environ, NC_DATA_DIR=str(data), NC_SCRIPTS_DIR=str(scripts) + "/", **env)

    def run_script(server):
        out = tmp_path / "script.out"
        out.unlink(missing_ok=True)
        r = subprocess.run([program("NCScriptHost"), str(script_storing_a_secret(scripts, server)), str(out)],
                           env=program_env, capture_output=True, input=b"", timeout=120)
        return r.returncode, out.read_text(errors="replace") if out.exists() else ""

    db = start("NCDBServer", data_dir=data, env=env)
    wait_port(8001)
    assert db.stop()[0] == 0

    impostor = Impostor()
    try:
        wait_for(lambda: impostor.seen is not None, 20, what="the impostor listening")
        for server in forms:
            code, out = run_script(server)
            assert code != 0 and "stored" not in out, (server, code, out)
            assert "Connection to the server failed." in out, (server, out)
        assert impostor.seen["heads"] == [], impostor.seen["heads"][:3]
    finally:
        impostor.close()

    db = start("NCDBServer", data_dir=data, env=env)
    wait_port(8001)
    def variable(operation, **body):
        r = call(operation, body)
        assert r.status_code == 200, r.text
        return r.json().get("Result")

    for server in forms:
        variable("VariableSetAsString", VariableName="alarm-code", Value="")
        assert run_script(server) == (0, "stored"), server
        assert variable("VariableGetAsString", VariableName="alarm-code") == "8642", server
    assert db.stop()[0] == 0


def test_no_other_account_takes_port_8001_of_either_family_while_the_server_runs(start, tmp_path):
    """The server holds port 8001 on IPv6 too: another account can take neither [::1]:8001 nor
    [::]:8001 beside it, and a client that goes to ::1 reaches the server itself, trusted as
    127.0.0.1 is."""
    db = start("NCDBServer", data_dir=tmp_path / "Data", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    v6 = "http://[::1]:8001/json/DBService/"
    # The IPv6 loopback is this machine as 127.0.0.1 is: the default LAN trust lets it in.
    assert call("GetUsers", url=v6).status_code == 200
    untrust_loopback()
    code = ("import socket, sys\n"
            "for host in sys.argv[1:]:\n"
            "    s = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET)\n"
            "    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)\n"
            "    try:\n"
            "        s.bind((host, 8001)); s.listen(); print(host, 'taken')\n"
            "    except OSError as e:\n"
            "        print(host, e.errno)\n")
    r = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", sys.executable, "-c",
                        code, "::1", "::", "127.0.0.1", "0.0.0.0"], capture_output=True, text=True, timeout=60)
    assert r.stdout.split("\n")[:4] == ["::1 98", ":: 98", "127.0.0.1 98", "0.0.0.0 98"], (r.stdout, r.stderr)
    assert call("GetUsers", url=v6).status_code == 403
    assert call("GetUsers", params=ADMIN, url=v6).status_code == 200
    assert db.stop()[0] == 0


def status_from_elsewhere(run, operation):
    """The status the server answers a data-service call of the administrator from the far host."""
    r = run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", "-X", "POST",
             "-H", "Content-Type: application/json", "-d", "{}",
             f"http://10.77.0.1:8001/json/DBService/{operation}?username=admin&password=root%20pw"],
            capture_output=True, text=True, timeout=60)
    return r.stdout or r.stderr


def test_a_host_holding_more_connections_than_there_are_descriptors_keeps_no_call_of_the_suite_out(
        start, tmp_path, elsewhere):
    """The server raises its soft limit of descriptors to the hard one and shares out what it has:
    one host that holds more idle connections than there are descriptors gets its share, and the
    suite's own programs on the socket, other hosts and the server's own work go on; the log says
    what was refused, with a count."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(soft, 4096), hard), hard))
    data = tmp_path / "Data"
    scripts = tmp_path / "Scripts"
    scripts.mkdir()
    (scripts / "Count.pas").write_text("procedure Main;\nbegin\n  NC.Debug.Write(NC.Endpoints.Count);\nend;\n")
    env = {"NC_SYSTEMCTL": "/bin/true"}
    db = start("NCDBServer", data_dir=data, env=env, wrapper=("prlimit", "--nofile=1000:1100", "--"))
    wait_port(8001)
    give_admin_a_password()
    limits = open(f"/proc/{db.proc.pid}/limits").read()
    assert re.search(r"Max open files\s+1100\s+1100\s", limits), limits
    held = []
    try:
        for _ in range(1100):
            held.append(socket.create_connection(("127.0.0.1", 8001), timeout=30))
        assert status(on_socket(str(data / "NCDBServer.sock"), service_request("GetDBSchemaVersion"))) == 200
        assert status_from_elsewhere(elsewhere, "GetDBSchemaVersion") == "200"
        program_env = dict(os.environ, NC_DATA_DIR=str(data), NC_SCRIPTS_DIR=str(scripts) + "/", **env)
        r = subprocess.run([program("NCScriptHost"), str(scripts / "Count.pas"), str(tmp_path / "script.out")],
                           env=program_env, capture_output=True, input=b"", timeout=120)
        assert r.returncode == 0 and (tmp_path / "script.out").read_text() == "0", r
        # 1,100 descriptors: 825 for TCP clients, 412 of them for one client (this machine).
        db.wait_log("connection refused in the last 1 s to keep descriptors for the others: 1 from this "
                    "machine's addresses (the last 127.0.0.1) beyond their 412")
    finally:
        for s in held:
            s.close()
    assert db.stop()[0] == 0


# Another account that holds all it can of port 8001 from each of the loopback addresses given, as
# nobody; says how many connections were answered from each, and keeps them until its standard input
# closes.
LOOPBACK_HOG = r'''
import json, os, resource, socket, sys
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
os.setresgid(65534, 65534, 65534)
os.setresuid(65534, 65534, 65534)
tries = int(sys.argv[1])
request = (b"POST /json/DBService/GetDBSchemaVersion HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
           b"Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
held, answered = [], {}
for address in sys.argv[2:]:
    answered[address] = 0
    for _ in range(tries):
        s = socket.socket()
        s.settimeout(30)
        s.bind((address, 0))
        s.connect(("127.0.0.1", 8001))
        try:
            s.sendall(request)
            head = s.recv(12)
        except OSError:
            head = b""
        if head.startswith(b"HTTP/1.1 ") and head != b"HTTP/1.1 503":
            answered[address] += 1
            held.append(s)
        else:
            s.close()
print(json.dumps(answered), flush=True)
sys.stdin.read()
'''


def test_an_account_on_many_loopback_addresses_holds_one_clients_share(start, tmp_path, elsewhere):
    """Any local account may connect from every loopback address, and all of them are this machine:
    one client, whose share is half of what TCP clients may hold. Another account that takes all it
    can from three of them holds one share, not three; a host elsewhere and the suite's programs on
    the socket are still answered."""
    data = tmp_path / "Data"
    db = start("NCDBServer", data_dir=data, env={"NC_SYSTEMCTL": "/bin/true"},
               wrapper=("prlimit", "--nofile=1000:1100", "--"))
    wait_port(8001)
    give_admin_a_password()
    hog = subprocess.Popen([sys.executable, "-c", LOOPBACK_HOG, "500", "127.0.0.3", "127.0.0.4", "127.0.0.5"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        answered = json.loads(hog.stdout.readline())
        # 1,100 descriptors: 825 for TCP clients, 412 of them for this machine, whatever its address.
        # (A connection of the start's port check may still count while the first ones come.)
        assert 400 <= sum(answered.values()) <= 412, answered
        assert answered["127.0.0.3"] >= 400, answered
        assert status(on_socket(str(data / "NCDBServer.sock"), service_request("GetDBSchemaVersion"))) == 200
        assert status_from_elsewhere(elsewhere, "GetDBSchemaVersion") == "200"
        db.wait_log("connection refused in the last 1 s to keep descriptors for the others: 1 from this "
                    "machine's addresses (the last 127.0.0.3) beyond their 412")
    finally:
        hog.stdin.close()
        hog.wait(timeout=60)
        hog.stdout.close()
    assert db.stop()[0] == 0


# A program of the service's own user gone wrong: it asks on many connections of the server's socket
# and keeps them, then says how many were answered and waits until its standard input closes.
HOLDER = r'''
import resource, socket, sys
path, count = sys.argv[1], int(sys.argv[2])
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
request = b"POST /json/DBService/GetDBSchemaVersion HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nContent-Length: 2\r\n\r\n{}"
held, answered = [], 0
for _ in range(count):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(60)
    s.connect(path)
    try:
        s.sendall(request)
        answered += s.recv(12) == b"HTTP/1.1 200"
    except OSError:
        pass
    held.append(s)
print(answered, flush=True)
sys.stdin.read()
'''


def test_a_program_holding_connections_on_the_socket_leaves_room_for_the_others(start, tmp_path):
    """One process on the server's socket that holds 2,100 connections gets its share (each process
    counts by itself), and every other caller there is answered."""
    data = tmp_path / "Data"
    db = start("NCDBServer", data_dir=data, env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    sock = str(data / "NCDBServer.sock")
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, sock, "2100"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        answered = int(holder.stdout.readline())
        assert 0 < answered < 2100, answered
        statuses = [status(on_socket(sock, service_request("GetDBSchemaVersion"))) for _ in range(300)]
        assert statuses == [200] * 300, {s: statuses.count(s) for s in set(statuses)}
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
        holder.stdout.close()
    assert db.stop()[0] == 0


def test_the_socket_is_the_servers_own_and_its_user_alone_may_use_it(start, tmp_path):
    data = tmp_path / "Data"
    db = start("NCDBServer", data_dir=data, env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    untrust_loopback()
    sock = str(data / "NCDBServer.sock")

    def raw(request, uid=None):
        """A request on the socket, as this process or as another user; the status line, or the error."""
        def as_user():
            if uid is not None:
                os.setresgid(uid, uid, uid)
                os.setresuid(uid, uid, uid)
        code = ("import socket, sys\n"
                "s = socket.socket(socket.AF_UNIX)\n"
                "try:\n"
                "    s.connect(sys.argv[1])\n"
                "except OSError as e:\n"
                "    print(type(e).__name__); sys.exit(0)\n"
                "s.sendall(sys.argv[2].encode())\n"
                "print(s.recv(100).split(b'\\r\\n')[0].decode())\n")
        r = subprocess.run([sys.executable, "-c", code, sock, request], capture_output=True, timeout=60,
                           preexec_fn=as_user)
        return r.stdout.decode().strip()

    request = "POST /json/DBService/GetUsers HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nContent-Length: 2\r\n\r\n{}"
    assert raw(request) == "HTTP/1.1 200 OK"
    # Another account cannot even connect (the socket is the service user's, mode 0600).
    assert raw(request, NOBODY) == "PermissionError"
    # A folded header line, a control byte beside a name or a line that ends in LF alone is refused
    # on the socket as on TCP; a head whose lines all end so, which would never end, at once.
    lf_head = "POST /json/DBService/GetUsers HTTP/1.1\nHost: 127.0.0.1:8001\nContent-Length: 2\n\n{}"
    assert raw(lf_head) == "HTTP/1.1 400 Bad Request"
    with socket.create_connection(("127.0.0.1", 8001), timeout=30) as s:
        s.sendall(lf_head.encode())
        assert s.recv(100).startswith(b"HTTP/1.1 400 ")
    for bad in ("X-A: b\r\n Sec-Fetch-Site: cross-site\r\n", "\x01Sec-Fetch-Site: cross-site\r\n",
                "Sec-Fetch-Site\x0b: cross-site\r\n", "X-A: b\nSec-Fetch-Site: cross-site\n"):
        bent = request.replace("Content-Length", bad + "Content-Length")
        assert raw(bent) == "HTTP/1.1 400 Bad Request", repr(bad)
        with socket.create_connection(("127.0.0.1", 8001), timeout=30) as s:
            s.sendall(bent.encode())
            assert s.recv(100).startswith(b"HTTP/1.1 400 "), repr(bad)

    # A restart replaces the socket; a former secret file left beside it is removed.
    assert db.stop()[0] == 0
    (data / "ServiceSecret").write_text("cd" * 32 + "\n")
    db = start("NCDBServer", data_dir=data, env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    assert raw(request) == "HTTP/1.1 200 OK"
    assert not (data / "ServiceSecret").exists()
    assert db.stop()[0] == 0
    assert not os.path.exists(sock)


def password_hash(password):
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def service_request(operation, query="", body=b"{}", connection="close"):
    """A data-service request as the cloud's pages send it through the tunnel (or a client on a socket)."""
    return (f"POST /json/DBService/{operation}{query} HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
            f"Connection: {connection}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def on_socket(path, data):
    """What the server at the socket answers to data, read until it closes."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(30)
        s.connect(path)
        s.sendall(data)
        return read_to_close(s)


def status(answer):
    return int(answer[9:12]) if answer[:5] == b"HTTP/" else answer[:200]


def private_socket(path):
    """Whether a socket of its owner alone is at path."""
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return False
    return stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600


def user_ids():
    return [u["UserID"] for u in call("GetUsers").json()["Result"]]


def test_the_publisher_relays_the_clouds_users_to_the_database_server_alone(start, tmp_path):
    """The publisher relays a tunnel user's request to the database server's relay socket once the
    kernel said who listens there: another account that holds port 8001 and the sockets' places
    while the server is down hears nothing, not even a remembered login's password. On the relay
    socket a request comes from elsewhere (loopback stays trusted here: SkipLAN on, the default), and
    a connection carries one request, so nothing rides behind the one the publisher checked."""
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text("[Publisher]\r\nDirectoryHost=127.0.0.10\r\n")
    env = {"NC_SYSTEMCTL": "/bin/true"}
    db = start("NCDBServer", data_dir=data, env=env)
    wait_port(8001)
    for user, password, groups in (("bob", "p&w", []), ("carol", "c1", []), ("ann", "a1", ["Admins"])):
        r = call("StoreUser", {"User": {"UserID": user, "FullName": user, "Password": password_hash(password),
                                        "DefaultPlanID": 0, "Groups": groups}})
        assert r.status_code == 200, r.text
    sock, relay = str(data / "NCDBServer.sock"), str(data / "NCDBServer.relay.sock")
    bob = service_request("GetDBSchemaVersion", "?username=bob&password=p%26w")
    tunnel, directory = TunnelServer("127.0.0.2"), Directory(["127.0.0.2"])
    impostor = None
    try:
        start("NCPublisher", data_dir=data, env=env)
        wait_for(lambda: tunnel.idle() >= 1, 30, what="an idle tunnel connection")
        assert status(tunnel.request(bob)) == 200  # the publisher remembers bob's login from now on

        # The server goes; another account takes its port and both its sockets' places.
        assert db.stop()[0] == 0
        impostor = Impostor(sock, relay)
        wait_for(lambda: impostor.seen is not None, 20, what="the impostor listening")
        # bob's login needs no check (remembered), carol's does: neither reaches the impostor.
        answers = [tunnel.request(r) for r in (bob, service_request("GetDBSchemaVersion",
                                                                    "?username=carol&password=c1"))]
        wait_for(lambda: impostor.seen["heads"] or impostor.seen["socket_connections"] >= 2, 20,
                 what="the publisher calling the impostor")
        impostor.close()
        seen, impostor = impostor.seen, None
        assert seen["heads"] == [] and seen["socket_bytes"] == 0, seen
        assert [status(a) for a in answers] == [502, 502], answers

        # Back, the server replaces what was left in its sockets' places and the relay works again.
        db = start("NCDBServer", data_dir=data, env=env)
        wait_port(8001)
        wait_for(lambda: private_socket(relay), 20, what="the server's relay socket")
        assert status(tunnel.request(bob)) == 200

        # On the relay socket nothing is local and nobody the service, though loopback is trusted and
        # the test runs as the server's user: logins are needed, and checked.
        for request, local, relayed in [
                (service_request("GetUsers"), 200, 403),
                (service_request("GetUsers", "?username=bob&password=wrong"), 403, 403),
                (service_request("GetDBSchemaVersion", "?username=bob&password=p%26w"), 200, 200)]:
            assert status(on_socket(relay, request)) == relayed, request
            # On loopback and on the service's socket, the same requests pass or fail as logins say.
            assert status(on_socket(sock, request)) == local, request
            with socket.create_connection(("127.0.0.1", 8001), timeout=30) as s:
                s.sendall(request)
                assert status(s.recv(100)) == local, request

        # What rides behind a request the publisher checked, kept alive or pipelined: an
        # administrator's login nobody checked, and no login at all. Neither is read.
        smuggled = (service_request("GetDBSchemaVersion", "?username=bob&password=p%26w", connection="keep-alive") +
                    service_request("DeleteUser", "?username=ann&password=a1", b'{"UserID":"carol"}',
                                    connection="keep-alive") +
                    service_request("DeleteUser", "", b'{"UserID":"carol"}'))
        for answer in (tunnel.request(smuggled), on_socket(relay, smuggled)):
            assert status(answer) == 200 and len(re.findall(rb"HTTP/1\.[01] \d\d\d ", answer)) == 1, answer
        assert "carol" in user_ids()
        assert db.stop()[0] == 0
        assert not os.path.exists(relay) and not os.path.exists(sock)
    finally:
        if impostor:
            impostor.close()
        tunnel.kill()
        directory.close()
