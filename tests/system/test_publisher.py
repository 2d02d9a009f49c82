"""The publisher (NCPublisher) between stand-ins for the cloud's tunnel directory and tunnel servers,
the database server on 8001 and a local web server on 26334: the choice of a tunnel server, the
relay with its user check, the bounds of the pool, and the program's service entry."""
import base64
import hashlib
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import threading
import time

import pytest
import requests
from hypothesis import HealthCheck, given, settings, strategies as st

from ncsystem import AccountListener, SysLog, program, wait_for, wait_port
from tunnel_peers import Directory, LocalWebServer, TunnelServer

SERVICE = "http://127.0.0.1:8001/json/DBService/"
GUEST = 4272  # any other account of this machine
CREDENTIALS_ERROR = b'{"Exception":{"Message":"The specified username and password are incorrect"}}'


def password_hash(password):
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def call(operation, body=None):
    r = requests.post(SERVICE + operation, json=body or {}, timeout=30)
    assert r.status_code == 200, (operation, r.text)
    return r.json().get("Result")


def write_setup(data_dir, **publisher):
    data_dir.mkdir(parents=True, exist_ok=True)
    lines = ["[Publisher]", "DirectoryHost=127.0.0.10"] + [f"{k}={v}" for k, v in publisher.items()]
    (data_dir / "Setup.ini").write_text("\r\n".join(lines) + "\r\n")


@pytest.fixture
def syslog(tmp_path):
    return SysLog(tmp_path / "syslog")


@pytest.fixture
def dbserver(start, tmp_path):
    write_setup(tmp_path / "Data")
    s = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    call("StoreUser", {"User": {"UserID": "bob", "FullName": "Bob", "Password": password_hash("p&w"),
                                "DefaultPlanID": 0, "Groups": []}})
    call("StoreUser", {"User": {"UserID": "eve", "FullName": "Eve", "Password": "", "DefaultPlanID": 0,
                                "Groups": []}})
    s.key = call("GetRemoteAccessInfo")["PublisherKey"]
    yield s
    s.kill()


def start_publisher(start, syslog, env=None, **kwargs):
    return start("NCPublisher", env={"NC_SYSLOG_SOCKET": syslog.path, **(env or {})}, **kwargs)


@pytest.fixture
def tunnel(start, syslog, dbserver):
    """One tunnel server (127.0.0.2) in the directory's list, the local web server, the publisher."""
    server = TunnelServer("127.0.0.2")
    directory = Directory(["127.0.0.2"])
    local = LocalWebServer()
    publisher = start_publisher(start, syslog)
    wait_for(lambda: server.idle() >= 1, 30, what="an idle tunnel connection")
    yield server, local, publisher, directory
    local.close()
    server.kill()
    directory.close()


def head_and_body(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


# ---- choosing the tunnel server -----------------------------------------------------------------

def test_the_fastest_answering_server_is_chosen_registered_and_replaced_when_it_dies(start, syslog, dbserver):
    slow, fast, mute = (TunnelServer("127.0.0.2", delay=0.04), TunnelServer("127.0.0.3", delay=0.005),
                        TunnelServer("127.0.0.4", empty_ping=True))
    directory = Directory(["127.0.0.2", "127.0.0.3", "127.0.0.4"])
    local = LocalWebServer()
    try:
        publisher = start_publisher(start, syslog)
        wait_for(lambda: fast.idle() == 1, 30, what="the pool at the fastest server")
        assert fast.publish_lines == ["Publish " + dbserver.key]
        assert directory.registrations == [f"Register {dbserver.key} 127.0.0.3"]
        assert slow.publish_lines == [] and mute.publish_lines == []
        syslog.wait("The Publisher is now connected to 127.0.0.3")
        assert head_and_body(fast.request(b"GET /page HTTP/1.1\r\n\r\n"))[1] == b"local"

        # The chosen server dies: the pool empties and the other server that answers takes over.
        fast.kill()
        wait_for(lambda: slow.idle() == 1, 60, what="the pool at the remaining server")
        syslog.wait("The Publisher is now connected to 127.0.0.2")
        assert directory.registrations[-1] == f"Register {dbserver.key} 127.0.0.2"
        assert mute.publish_lines == []
        assert head_and_body(slow.request(b"GET /page HTTP/1.1\r\n\r\n"))[1] == b"local"
        assert publisher.proc.poll() is None
    finally:
        for peer in (slow, fast, mute, directory):
            peer.close()
        local.close()


# ---- routing and the user check ----------------------------------------------------------------

BIG_BODY = (b"HTTP/1.0 200 OK\r\nConnection: close\r\n" * 40000)[:1 << 20]


def big_answer(path):
    if path == "/big":
        return (b"http/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                b"Content-Length: " + str(len(BIG_BODY)).encode() + b"\r\n\r\n" + BIG_BODY)
    return b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlocal"


def post(path, body=b"{}", version="HTTP/1.1"):
    # As the cloud's pages send it: their host and origin, which the database server would refuse.
    return (f"POST {path} {version}\r\nHost: tunnel.example\r\nOrigin: https://tunnel.example\r\n"
            f"Content-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def refused(answer):
    return answer == (b"HTTP/1.0 500 Error\r\nConnection: close\r\nExpires:-1\r\n"
                      b"Content-Type: application/json; charset=utf-8\r\nContent-Length: 77\r\n\r\n" + CREDENTIALS_ERROR)


def from_dbserver(answer, status):
    head, body = head_and_body(answer)
    assert head.startswith(f"HTTP/1.1 {status} "), head
    # Forced to HTTP/1.0, the server closed after its answer, which the relay marks kept alive.
    assert "\r\nConnection: Keep-Alive\r\n" in head and "Keep-Alive: timeout" not in head
    assert "\r\nServer: " in head
    return body


def test_requests_are_routed_and_checked_as_the_database_server_would(tunnel):
    server, local, _, _ = tunnel
    local.answer = big_answer
    call("StoreUser", {"User": {"UserID": "ann", "FullName": "Ann", "Password": password_hash("a1"), "DefaultPlanID": 0,
                                "Groups": ["Admins"]}})
    cases = [
        ("a lower-case path, the user in other letters, a password with & sent escaped",
         post("/json/dbservice/GetDBSchemaVersion?username=BOB&password=p%26w"),
         lambda a: b'"Result"' in from_dbserver(a, 200)),
        ("the same again, remembered", post("/json/dbservice/GetDBSchemaVersion?username=bob&password=p%26w"),
         lambda a: b'"Result"' in from_dbserver(a, 200)),
        ("the password unescaped is another password", post("/json/DBService/GetDBSchemaVersion?username=bob&password=p&w"),
         refused),
        ("a wrong password", post("/json/DBService/GetDBSchemaVersion?username=bob&password=x"), refused),
        ("the user name twice", post("/json/DBService/GetDBSchemaVersion?username=bob&password=p%26w&username=admin"),
         refused),
        ("the password twice", post("/json/DBService/GetDBSchemaVersion?username=bob&password=p%26w&Password=x"),
         refused),
        ("names that only end in the field names", post("/json/DBService/GetDBSchemaVersion?xusername=bob&xpassword=p%26w"),
         refused),
        ("no password", post("/json/DBService/GetDBSchemaVersion?username=bob"), refused),
        ("no credentials", post("/json/DBService/GetDBSchemaVersion"), refused),
        ("an empty password for a user stored without one", post("/json/DBService/GetDBSchemaVersion?username=eve&password="),
         refused),
        ("the unchecked operation named in the query only",
         post("/json/DBService/DeleteUser?x=/JSON/DBSERVICE/UPDATECLOUDCREDENTIALS", b'{"UserID":"bob"}'), refused),
        ("the cloud link without credentials", post("/json/DBService/UpdateCloudCredentials", b'{"AccessToken":"t"}'),
         refused),
        ("the cloud link with a wrong password",
         post("/json/dbservice/updatecloudcredentials?username=bob&password=x", b'{"AccessToken":"t"}'), refused),
        ("the cloud link with a user's credentials: the server keeps it for administrators",
         post("/json/DBService/UpdateCloudCredentials?username=bob&password=p%26w", b'{"AccessToken":"t"}'),
         lambda a: b"EAccessDenied" in from_dbserver(a, 403)),
        ("the cloud link with an administrator's credentials",
         post("/json/DBService/UpdateCloudCredentials?username=ann&password=a1", b'{"AccessToken":""}'),
         lambda a: from_dbserver(a, 200) == b"{}"),
        ("a user check answered here", post("/json/DBService/EnsureUser?username=bob&password=p%26w"),
         lambda a: a == (b"HTTP/1.0 200 OK\r\nConnection: close\r\nExpires:-1\r\nContent-Type: application/json; "
                         b"charset=utf-8\r\nContent-Length: 17\r\n\r\n{\"Result\":\"true\"}")),
        ("a user check with wrong credentials", post("/json/DBService/EnsureUser?username=bob&password=w"), refused),
        ("another path goes to the local web server unchecked",
         b"GET /index.html?username=x&next=/JSON/DBService/GetUsers HTTP/1.1\r\nHost: x\r\n\r\n",
         lambda a: head_and_body(a) == ("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive", b"local")),
        ("a 1 MiB answer: its status line in lower case rewritten, the rest unchanged",
         b"GET /big HTTP/1.1\r\nHost: x\r\n\r\n",
         lambda a: a.startswith(b"HTTP/1.1 200 OK\r\n") and b"\r\nConnection: Keep-Alive\r\n" in a.split(b"\r\n\r\n")[0]
         and a.endswith(b"\r\n\r\n" + BIG_BODY)),
    ]
    for name, request, check in cases:
        answer = server.request(request)
        assert check(answer), (name, answer[:400])
    assert "bob" in [u["UserID"] for u in call("GetUsers")]
    lines = [r["line"] for r in local.requests]
    assert lines == ["GET /index.html?username=x&next=/JSON/DBService/GetUsers HTTP/1.0", "GET /big HTTP/1.0"]


def barred(answer):
    head, body = head_and_body(answer)
    return (head.startswith("HTTP/1.0 429 Too Many Requests\r\n") and re.search(r"\r\nRetry-After: \d+(\r\n|$)", head)
            and b"Too many failed logins" in body)


def store_user(user, password="right"):
    call("StoreUser", {"User": {"UserID": user, "FullName": user, "Password": password_hash(password),
                                "DefaultPlanID": 0, "Groups": []}})


def login(server, user, password):
    return server.request(post(f"/json/DBService/GetDBSchemaVersion?username={user}&password={password}"))


def test_passwords_cannot_be_guessed_through_the_tunnel(tunnel, syslog):
    server, _, publisher, _ = tunnel
    users = [f"u{i}" for i in range(12)]
    for user in ["carol", "dave"] + users:
        store_user(user)

    def schema(user, password):
        return not refused(login(server, user, password))

    # Five wrong passwords in a row: the right one is refused too, for that user alone, and says why.
    assert [schema("carol", f"guess{i}") for i in range(5)] == [False] * 5
    assert barred(login(server, "carol", "right"))
    assert schema("bob", "p%26w") is True
    # Names that are no users bar nobody, however many.
    for i in range(60):
        assert refused(login(server, f"nobody{i}", "guess"))
    assert schema("dave", "right") is True
    # Guesses spread over many users: after fifty in a minute (carol's five count too), only
    # credentials accepted before still pass.
    for i in range(45):
        assert refused(login(server, users[i % 12], f"guess{i // 12}")), i
    assert barred(login(server, "u0", "right"))
    assert schema("bob", "p%26w") is True

    # The log tells once who was refused and barred, with counts and names and no password.
    publisher.proc.send_signal(signal.SIGTERM)
    publisher.stop()
    syslog.wait("The Pin Wheel Publisher service has been successfully stopped")
    text = syslog.text()
    assert 'user "carol": 5 wrong passwords, barred for 300 s, 1 refused while barred' in text, text
    assert "60 for names that are no users" in text and '"nobody0"' in text
    assert "refused while every login not remembered was barred after 50 wrong passwords" in text
    assert "guess" not in text


def test_guesses_sent_together_count_as_guesses_in_a_row(tunnel):
    """Eleven wrong passwords and then the right one, each on a tunnel connection of its own, whose
    last bytes arrive together: the user's logins are judged one after the other, so only five
    guesses are checked, and the right password, coming after them, is refused as barred."""
    server, _, _, _ = tunnel
    store_user("carol")
    requests_ = [post(f"/json/DBService/GetDBSchemaVersion?username=carol&password={p}")
                 for p in [f"guess{i}" for i in range(11)] + ["right"]]
    connections = []
    try:
        for request in requests_:
            conn = server.take()
            conn.settimeout(60)
            conn.sendall(request[:-4])  # all but the end of the head; the publisher opens the next spare
            connections.append(conn)
        for conn in connections[:11]:
            conn.sendall(b"\r\n{}")

        def answer(conn):
            got = b""
            while chunk := conn.recv(65536):
                got += chunk
            return got
        answers = [answer(conn) for conn in connections[:11]]
        assert sum(map(refused, answers)) == 5, answers
        assert sum(map(barred, answers)) == 6, answers
        connections[11].sendall(b"\r\n{}")
        assert barred(answer(connections[11]))
    finally:
        for conn in connections:
            conn.close()


def test_a_flood_of_made_up_names_keeps_no_user_out(tunnel):
    """Users who have not logged in before (nothing remembered) log in while others flood the
    tunnel with wrong logins of made-up names."""
    server, _, _, _ = tunnel
    for k in range(20):
        store_user(f"d{k}")
    stop, flooded, failures = threading.Event(), [0], []

    def flood(n):
        i = 0
        while not stop.is_set():
            answer = login(server, f"x{n}-{i}", "guess")
            if not refused(answer):
                failures.append(answer)
            flooded[0] += 1
            i += 1

    threads = [threading.Thread(target=flood, args=(n,)) for n in range(6)]
    for t in threads:
        t.start()
    try:
        logins = []
        for k in range(20):
            wait_for(lambda n=flooded[0]: flooded[0] >= n + 10, 60, what="ten more made-up logins")
            logins.append(not refused(login(server, f"d{k}", "right")))
    finally:
        stop.set()
        for t in threads:
            t.join(60)
    assert logins == [True] * 20
    assert failures == [] and flooded[0] >= 200


def test_heads_the_server_would_read_otherwise_are_refused_by_the_relay(tunnel):
    """A field the relay removes must not reach the server in another spelling: a folded line, a
    control byte before or after the name, a line that ends in LF alone. Such heads are answered
    400 here and relayed nowhere."""
    server, local, _, _ = tunnel
    good = post("/json/DBService/GetDBSchemaVersion?username=bob&password=p%26w")
    assert b'"Result"' in from_dbserver(server.request(good), 200)
    for bent in (b"X-A: b\r\n Sec-Fetch-Site: cross-site\r\n", b"\x01Sec-Fetch-Site: cross-site\r\n",
                 b"Sec-Fetch-Site\x0b: cross-site\r\n", b"Origin : https://tunnel.example\r\n",
                 b"X-A: b\nSec-Fetch-Site: cross-site\r\n"):
        answer = server.request(good.replace(b"Content-Type", bent + b"Content-Type"))
        assert head_and_body(answer)[0].startswith("HTTP/1.0 400 Bad Request\r\n"), (bent, answer[:200])
        answer = server.request(b"GET /page HTTP/1.1\r\nHost: x\r\n" + bent + b"\r\n")
        assert head_and_body(answer)[0].startswith("HTTP/1.0 400 Bad Request\r\n"), (bent, answer[:200])
    # A head whose lines all end in LF alone would never end: answered at once.
    answer = server.request(b"GET /page HTTP/1.1\nHost: x\n\n")
    assert head_and_body(answer)[0].startswith("HTTP/1.0 400 Bad Request\r\n"), answer[:200]
    assert local.requests == []


def test_a_local_server_that_refuses_gets_a_bad_gateway_answer(tunnel):
    server, local, _, _ = tunnel
    local.close()
    answer = server.request(b"GET /page HTTP/1.1\r\n\r\n")
    head, body = head_and_body(answer)
    assert head.startswith("HTTP/1.0 502 Bad Gateway\r\n")
    assert f"\r\nContent-Length: {len(body)}" in head
    assert b"26334" in body
    # The tunnel connection was closed after the answer (request() read to its end); the pool goes on.
    wait_for(lambda: server.idle() >= 1, 20, what="a new idle connection")


def test_another_accounts_listener_on_the_local_web_port_gets_nothing(tunnel, syslog):
    """Nothing listens on 26334 unless someone installs that web server, and any account may: the
    data service's and the mobile API's second paths, with a cloud user's credentials in the query,
    and every other request for the local web server go only to a listener of the suite's accounts.
    Guest's gets nothing, the cloud gets 502, the log says whose the port is; once a listener of the
    suite's account is back, it gets its requests."""
    server, local, _, _ = tunnel
    local.close()
    with AccountListener(GUEST, 26334) as guest:
        for path in ("/jsonapi/db/GetDevices?username=bob&password=p%26w",
                     "/jsonapi/mobile/GetDataPacket2?username=bob&password=p%26w", "/index.html"):
            head, body = head_and_body(server.request(post(path)))
            assert head.startswith("HTTP/1.0 502 Bad Gateway\r\n"), (path, head)
            assert b"an account other than the suite's holds its port" in body, (path, body)
        assert guest.release() == ""
    syslog.wait(f"1 relayed request for 127.0.0.1:26334 not sent: 127.0.0.1:26334 is held by uid {GUEST}, not by "
                "an account of the suite")
    ours = LocalWebServer()
    try:
        wait_for(lambda: server.idle() >= 1, 20, what="an idle tunnel connection")
        head, body = head_and_body(server.request(post("/jsonapi/db/GetDevices?username=bob&password=p%26w")))
        assert (head.split("\r\n")[0], body) == ("HTTP/1.1 200 OK", b"local")
        assert [r["path"] for r in ours.requests] == ["/jsonapi/db/GetDevices?username=bob&password=p%26w"]
    finally:
        ours.close()


def test_a_long_poll_outlasts_the_tunnels_thirty_seconds_while_other_requests_are_served(tunnel):
    """A phone's long poll of 35 s through the tunnel: the relay waits for the database server past
    the 30 s it gives the tunnel server, and requests sent meanwhile, one at the 30 s mark, when the
    spare opened for the poll's own reaches its end, are served."""
    server, _, _, _ = tunnel
    mobile = "/json/MobileService/GetDataPacket2?username=bob&password=p%26w"
    serials = json.loads(from_dbserver(server.request(post(mobile, b'{"Timeout":1000}')), 200))["NewSerials"]
    waiting = {}

    def long_poll():
        began = time.monotonic()
        answer = server.request(post(mobile, json.dumps({"Timeout": 35000, "Serials": serials}).encode()), timeout=120)
        waiting.update(answer=answer, took=time.monotonic() - began)

    started = time.monotonic()
    thread = threading.Thread(target=long_poll)
    thread.start()
    try:
        for mark in (10, 20, 30, 31):
            time.sleep(max(0.0, started + mark - time.monotonic()))
            assert head_and_body(server.request(b"GET /page HTTP/1.1\r\n\r\n"))[1] == b"local", mark
    finally:
        thread.join(120)
    assert waiting["took"] >= 34, waiting
    answer = json.loads(from_dbserver(waiting["answer"], 200))
    assert answer["NewSerials"] == {"Endpoints": 0, "EndpointValues": 0, "Macros": 0, "Scenes": 0}, answer


# ---- bounds ------------------------------------------------------------------------------------

def publisher_tunnel_sockets(server_ip="127.0.0.2"):
    """The publisher's open ends of connections to the tunnel server, as the kernel lists them (the
    stand-in notices a close later than the publisher makes it): connecting, established, or closed by
    the server only."""
    remote = "%08X:%04X" % (int.from_bytes(socket.inet_aton(server_ip), "little"), 32860)
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    # By local port: the listing is not one snapshot, and a socket can show twice in it.
    return len({r[1] for r in rows if r[2] == remote and r[3] in ("01", "02", "08")})


def test_held_requests_never_open_more_than_max_connections(start, syslog, dbserver, tmp_path):
    write_setup(tmp_path / "Data", MaxConnections=8)
    server = TunnelServer("127.0.0.2")
    directory = Directory(["127.0.0.2"])
    local = LocalWebServer()
    local.release.clear()
    most, done = [0], threading.Event()

    def sample():
        while not done.is_set():
            most[0] = max(most[0], publisher_tunnel_sockets())
            time.sleep(0.002)

    sampler = threading.Thread(target=sample)
    try:
        start_publisher(start, syslog)
        sampler.start()
        answers = []

        def one(i):
            answers.append(server.request(f"GET /held/{i} HTTP/1.1\r\n\r\n".encode(), take_timeout=120))

        threads = [threading.Thread(target=one, args=(i,)) for i in range(200)]
        for t in threads:
            t.start()
        wait_for(lambda: local.waiting == 8, 30, what="eight requests held")
        time.sleep(0.5)  # room to overshoot, were the bound not kept
        # The kernel's listing is read in pieces, so once connections come and go (after the release)
        # it can show a closed one beside its successor: the sockets are counted while all are held.
        done.set()
        sampler.join()
        assert most[0] == 8
        assert server.most_open == 8 and local.waiting == 8
        local.release.set()
        for t in threads:
            t.join(120)
        assert len(answers) == 200 and all(a.endswith(b"local") for a in answers)
    finally:
        done.set()
        local.close()
        server.kill()
        directory.close()


def test_a_head_without_end_closes_the_connection(tunnel):
    server, local, publisher, _ = tunnel
    conn = server.take()
    got = b""
    try:
        conn.settimeout(30)
        conn.sendall(b"G" * (1 << 20))
        got = conn.recv(100)
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        conn.close()
    assert got == b"" and local.requests == []
    assert publisher.proc.poll() is None


@settings(max_examples=60, deadline=None, suppress_health_check=list(HealthCheck))
@given(line=st.binary(max_size=300), headers=st.lists(st.binary(max_size=80), max_size=5))
def test_made_up_request_heads_never_harm_it(tunnel, line, headers):
    server, local, publisher, _ = tunnel
    head = b"\r\n".join([line] + headers) + b"\r\n\r\n"
    server.request(head, timeout=30)
    assert publisher.proc.poll() is None


# ---- the program ---------------------------------------------------------------------------------

def test_install_writes_a_unit_that_needs_the_database_server_and_restarts(tmp_path):
    root = tmp_path / "root"
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(tmp_path / "Data"))
    for name in ("NCDBServer", "NCPublisher"):
        r = subprocess.run([program(name), "-install"], env=env, capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
    unit = root / "etc/systemd/system/NidoraCorePublisherServer.service"
    text = unit.read_text()
    assert "Description=Pin Wheel Publisher Server" in text
    assert "Allows secure HTTPS data exchange to the internet" in text
    assert "Requires=NidoraCoreDBServer.service\n" in text
    assert re.search(r"^After=.*\bNidoraCoreDBServer.service$", text, re.M)
    assert "Restart=on-failure" in text
    # The database server's unit lies beside it, where systemd looks first.
    verify = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, SYSTEMD_UNIT_PATH=f"{unit.parent}:"))
    assert verify.returncode == 0, verify.stderr
    r = subprocess.run([program("NCPublisher"), "/Uninstall"], env=env, capture_output=True, timeout=60)
    assert r.returncode == 0 and not unit.exists()

    blocked = tmp_path / "not-a-folder"
    blocked.write_text("")
    env["NC_SYSTEMD_ROOT"] = str(blocked)
    r = subprocess.run([program("NCPublisher"), "-install", "-silent"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0 and r.stdout == b"" and r.stderr == b""
    r = subprocess.run([program("NCPublisher"), "-install"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0 and b"Error installing the service:\r\n" in r.stderr


def test_a_start_without_the_database_server_fails_with_its_reason(start, syslog, tmp_path):
    write_setup(tmp_path / "Data")
    publisher = start_publisher(start, syslog)
    assert publisher.proc.wait(60) != 0
    syslog.wait("The Pin Wheel Publisher service could not be started because of the following error: ")
    assert "successfully started" not in syslog.text()  # a start that failed is never said to have succeeded


def test_service_mode_relays_and_stops_on_sigterm(start, syslog, dbserver, tmp_path):
    server = TunnelServer("127.0.0.2")
    directory = Directory(["127.0.0.2"])
    local = LocalWebServer()
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(str(tmp_path / "notify"))
    notify.settimeout(30)
    try:
        publisher = start_publisher(start, syslog, env={"NOTIFY_SOCKET": str(tmp_path / "notify")})
        messages = []
        while not any("READY=1" in m for m in messages):
            messages.append(notify.recv(4096).decode())
        answer = server.request(b"GET /page HTTP/1.1\r\n\r\n")
        assert head_and_body(answer)[1] == b"local"
        publisher.proc.send_signal(signal.SIGTERM)
        code, out, _ = publisher.stop()
        assert code == 0 and out == ""
        syslog.wait("The Pin Wheel Publisher service has been successfully stopped")
        assert syslog.text().index("successfully started") < syslog.text().index("successfully stopped")
    finally:
        local.close()
        server.kill()
        directory.close()


def test_traces_on_a_terminal_hold_no_password_or_key(start, syslog, dbserver):
    server = TunnelServer("127.0.0.2")
    directory = Directory(["127.0.0.2"])
    local = LocalWebServer()
    main, sub = pty.openpty()
    try:
        publisher = start_publisher(start, syslog, output=sub)
        os.close(sub)
        server.request(post("/json/DBService/GetDBSchemaVersion?username=bob&password=p%26w"))
        server.request(post("/json/DBService/GetDBSchemaVersion?username=bob&Password=Secret9"))
        text = b""

        def traced():
            nonlocal text
            while select.select([main], [], [], 0)[0]:
                try:
                    text += os.read(main, 65536)
                except OSError:
                    break
            return b"Password=***" in text
        wait_for(traced, 20, what="the trace of both requests")
        assert b"Starting..." in text and b"Using publisher key: sha256:" in text
        assert b"username=bob&password=*** HTTP/1.1" in text
        for secret in (dbserver.key.encode(), b"p%26w", b"Secret9"):
            assert secret not in text
        publisher.stop()
    finally:
        os.close(main)
        local.close()
        server.kill()
        directory.close()
