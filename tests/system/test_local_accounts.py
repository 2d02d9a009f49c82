"""An account of this machine gets only its own power over port 8001. Any account may connect from any
address of this machine, so LAN trust takes such a client as the account the kernel names for its
socket, and only when that is the account that runs the server or root. Every other account (guest)
logs in like a client elsewhere and is held to its user's rights, whichever address of this machine
it calls from, and a client that is gone before the kernel is asked is nobody's."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import time

import pytest

from ncsystem import as_account, clear_shared_memory, give_to, place_program, wait_for, wait_port

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
# Accounts this machine does not know: op runs the first steps in its own account (or is the
# services' user), guest is any other local account.
OP, GUEST = 4271, 4272
ROOT = 0
# Every way of this machine a client may call from: IPv4 and IPv6 loopback, an IPv4 address in an
# IPv6 socket, and an address of an interface that is put into LocalNetworks.
OTHER_ADDRESS = "10.88.0.1"
WAYS = ["127.0.0.1", "[::1]", "[::ffff:127.0.0.1]", OTHER_ADDRESS]
SETUP = "[Authentication]\r\nLocalNetworks=127.0.0;10.88.0\r\n"


def call(uid, operation, body, host="127.0.0.1", query=""):
    """A call of the data service by curl as uid: its status and body."""
    r = subprocess.run(as_account(uid, ["curl", "-s", "-g", "-w", "\n%{http_code}", "--json", json.dumps(body),
                                        f"http://{host}:8001/json/DBService/{operation}{query}"]),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (uid, operation, host, r.stderr)
    text, _, code = r.stdout.rpartition("\n")
    return int(code), text


def login(name, password):
    return f"?username={name}&password={password}"


def password_hash(password):
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def script(text):
    return base64.b64encode(text.encode()).decode()


class Home:
    def __init__(self, server, account, data, scripts):
        self.server, self.account, self.data, self.scripts = server, account, data, scripts

    def taken(self, uid):
        return uid in (ROOT, self.account)


def open_home(start, tmp_path, account):
    """The README's first command as account runs it: the database server of a program folder of
    root's, in the foreground, on a data folder of that account's (its unit's view of the folders)."""
    programs = tmp_path / "Server"
    programs.mkdir()
    for name in ("NCDBServer", "NCScriptHost", "NCMacroHost", "NCDataUpload"):
        place_program(name, programs)
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(SETUP)
    (tmp_path / "Scripts").mkdir()
    who = "root" if account == ROOT else str(account)
    if account != ROOT:
        give_to(tmp_path, account, but=[programs])
    subprocess.run(["ip", "address", "replace", f"{OTHER_ADDRESS}/24", "dev", "lo"], check=True)
    clear_shared_memory()  # an earlier server's table is root's: another account's server would not use it
    server = start(str(programs / "NCDBServer"), data_dir=data, env={"NC_SYSTEMCTL": "/bin/true"},
                   wrapper=(SERVICE_RUN, who, who, str(programs), str(tmp_path), "--"))
    wait_port(8001)
    return Home(server, account, data, tmp_path / "Scripts")


@pytest.fixture(params=[ROOT, OP], ids=["run as root", "run as op"])
def home(request, start, tmp_path):
    h = open_home(start, tmp_path, request.param)
    yield h
    code, _, err = h.server.stop()
    assert code == 0, err


def test_the_server_says_whom_it_takes_without_a_login(home):
    if home.account == ROOT:
        home.server.wait_log("Running as root: of the calls from this machine, only root's own are taken without a "
                             "login (LAN trust); other accounts log in")
    else:
        home.server.wait_log(f"Running as uid {OP}: of the calls from this machine, only those of uid {OP} and root "
                             "are taken without a login (LAN trust); other accounts log in")


def test_from_every_address_of_this_machine_only_the_servers_account_and_root_need_no_login(home):
    """Guest's StoreScriptFile and StartScript are refused with the login page by every way, and store
    nothing; the server's account and root store and start a script by every way, and it runs as the
    server's account."""
    for way in WAYS:
        for uid in (GUEST, OP, ROOT):
            name = f"m{uid}-{way.strip('[]').replace(':', '_')}.pas"
            ran = home.data / f"ran-{name}"
            text = f"procedure Main;\nbegin\n  NC.System.Execute('touch {ran}');\nend;\n"
            code, body = call(uid, "StoreScriptFile", {"ScriptFileName": name, "Content": script(text),
                                                       "ExternalScripts": []}, host=way)
            if not home.taken(uid):
                assert (code, "403 Forbidden" in body) == (403, True), (way, uid, body)
                assert not (home.scripts / name).exists()
                # Nor may it start a script that is there.
                (home.scripts / name).write_text(text)
                assert call(uid, "StartScript", {"ScriptFile": name}, host=way)[0] == 403, way
                continue
            assert (code, body) == (200, "{}"), (way, uid)
            code, body = call(uid, "StartScript", {"ScriptFile": name}, host=way)
            assert code == 200, (way, uid, body)
            handle = json.loads(body)["Result"]
            finished = wait_for(lambda: (lambda r: r if r["Result"] else None)(
                json.loads(call(uid, "ScriptFinished", {"ScriptHandle": handle}, host=way)[1])), 60,
                what=f"the script started by {uid} over {way}")
            assert finished["Success"], finished
            assert ran.exists()
            assert os.stat(ran).st_uid == home.account
    # Not one script that guest wrote there ran.
    assert not [p for p in os.listdir(home.data) if p.startswith(f"ran-m{GUEST}")]


def test_guest_logs_in_and_is_held_to_its_users_rights(home):
    admin = {"UserID": "Admin", "FullName": "Nidora system administrator", "Password": password_hash("Garden-Gate-42"),
             "DefaultPlanID": 0, "Groups": ["Admins", "AllUsers"]}
    anna = {"UserID": "anna", "FullName": "Anna", "Password": password_hash("Kitchen-7"), "DefaultPlanID": 0,
            "Groups": []}
    assert call(home.account, "StoreUser", {"User": admin}) == (200, "{}")
    assert call(ROOT, "StoreUser", {"User": anna}) == (200, "{}")
    (home.scripts / "Hello.pas").write_text("procedure Main;\nbegin\n  NC.Debug.WriteLn('Hello');\nend;\n")
    code, body = call(GUEST, "StartScript", {"ScriptFile": "Hello.pas"}, query=login("admin", "Garden-Gate-42"))
    assert code == 200 and json.loads(body)["Result"] > 0, body
    code, body = call(GUEST, "StartScript", {"ScriptFile": "Hello.pas"}, query=login("anna", "Kitchen-7"))
    assert code == 403 and json.loads(body)["Exception"]["ClassName"] == "EAccessDenied", body
    assert call(GUEST, "GetDevices", {}, query=login("anna", "Kitchen-7"))[0] == 200
    assert call(GUEST, "GetUsers", {}, query=login("admin", "wrong"))[0] == 403


# Guest's clients that send a StoreScriptFile and close at once, fully or after shutting their
# sending side, from every way in turn; each names its file after itself.
CLOSERS = r'''
import json, socket, sys
worker, count = sys.argv[1], int(sys.argv[2])
ways = [(socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1"), (socket.AF_INET6, "::ffff:127.0.0.1"),
        (socket.AF_INET, "10.88.0.1")]
for i in range(count):
    family, host = ways[i % len(ways)]
    body = json.dumps({"ScriptFileName": f"g{worker}-{i}.pas", "Content": "", "ExternalScripts": []}).encode()
    head = (f"POST /json/DBService/StoreScriptFile HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    s = socket.socket(family)
    s.connect((host, 8001))
    s.sendall(head + body)
    if (i // len(ways)) % 2:
        s.shutdown(socket.SHUT_WR)
    s.close()
'''

# The owner's own calls beside them, each answered.
OWNER = r'''
import json, sys, urllib.request
worker, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    body = json.dumps({"ScriptFileName": f"o{worker}-{i}.pas", "Content": "", "ExternalScripts": []}).encode()
    rq = urllib.request.Request("http://127.0.0.1:8001/json/DBService/StoreScriptFile", data=body,
                                headers={"Content-Type": "application/json"})
    assert urllib.request.urlopen(rq, timeout=60).read() == b"{}"
'''


def server_connections():
    """Connections of port 8001 on the server's side that may still carry a request: waiting to be
    accepted, established, or ended by the client but not yet by the server."""
    held = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1].endswith(":1F41") and fields[3] in ("01", "03", "08"):
                    held += 1
    return held


def test_a_client_that_closes_at_once_is_never_taken_for_the_servers_account(home):
    """Many of guest's clients at once send a call and close before any answer, mixed with the
    owner's calls: not one of guest's is carried out (the kernel reports a socket that nobody holds
    any more as root's, or names guest), and every one of the owner's is."""
    workers, count = 8, 60
    guests = [subprocess.Popen(as_account(GUEST, [sys.executable, "-c", CLOSERS, str(w), str(count)]))
              for w in range(workers)]
    owners = [subprocess.Popen(as_account(home.account, [sys.executable, "-c", OWNER, str(w), str(count)]))
              for w in range(2)]
    for p in guests + owners:
        assert p.wait(timeout=300) == 0
    # Once the server holds no connection of port 8001, it has judged everything it read.
    wait_for(lambda: server_connections() == 0, 120, interval=0.1, what="the server to close every connection")
    stored = sorted(os.listdir(home.scripts))
    assert [n for n in stored if n.startswith("g")] == []
    assert len([n for n in stored if n.startswith("o") and n.endswith(".pas")]) == 2 * count
    assert home.server.proc.poll() is None
