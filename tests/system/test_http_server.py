"""The HTTP server against real clients: curl, http.client, requests, zlib and raw sockets.

The server under test is tests/system/WebTestServer.cpp: a TWebServer with test actions.
"""
import http.client
import os
import re
import select
import socket
import subprocess
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

import pytest
import requests
from requests.auth import HTTPDigestAuth

from ncsystem import helper_program, wait_for

USER, PASSWORD = "Mufasa", "Circle Of Life"


class Server:
    def __init__(self, root, args):
        self.root = root
        self.proc = subprocess.Popen([helper_program("nc_webtestserver"), "--root", str(root), *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("PORT "), line + self.proc.stderr.read().decode()
        self.port = int(line.split()[1])
        self.url = f"http://127.0.0.1:{self.port}"

    def connect(self, timeout=10):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(timeout=30)


@pytest.fixture
def serve(tmp_path):
    started = []
    root = tmp_path / "root"
    root.mkdir()

    def run(*args):
        server = Server(root, args)
        started.append(server)
        return server

    yield run
    for s in started:
        if s.proc.poll() is None:
            s.proc.kill()
        s.proc.wait()


def curl(*args):
    return subprocess.run(["curl", "-sS", *args], capture_output=True, timeout=60)


def read_until_closed(sock, timeout=10):
    """Everything the server sends until it closes the connection."""
    sock.settimeout(timeout)
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    return data


def exchange(server, request):
    """Sends raw request bytes on a new connection and returns all the server sends before it closes."""
    with server.connect() as s:
        s.sendall(request)
        return read_until_closed(s)


class _SharedFile:
    """Lets several http.client responses read one after the other from one connection."""

    class _Unclosable:
        def __init__(self, file):
            self._file = file

        def __getattr__(self, name):
            return getattr(self._file, name)

        def close(self):
            pass

    def __init__(self, sock):
        self.file = self._Unclosable(sock.makefile("rb"))

    def makefile(self, *args, **kwargs):
        return self.file


def read_response(shared, method="GET"):
    response = http.client.HTTPResponse(shared, method=method)
    response.begin()
    return response, response.read()


def fields(body):
    return dict(line.split("=", 1) for line in body.decode().splitlines() if "=" in line)


def test_curl_keeps_one_connection_for_two_urls(serve):
    server = serve()
    r = curl("-v", f"{server.url}/echo/one?x=%41%42", f"{server.url}/main/two?UserName=bob")
    assert r.returncode == 0, r.stderr
    out = r.stdout.decode()
    assert "where=request\nmethod=GET\npath=/echo/one\nquery=x=%41%42\n" in out
    assert "x=AB" in out
    assert "where=main\nmethod=GET\npath=/main/two\n" in out and "user=bob" in out
    assert b"Re-using existing connection" in r.stderr
    assert r.stderr.count(b"Connected to") == 1
    assert b"< Keep-Alive: timeout=20" in r.stderr


def test_http10_and_head(serve):
    server = serve()
    (server.root / "index.htm").write_text("<html>home</html>")
    (server.root / "k.txt").write_bytes(b"k" * 1000)
    r = curl("--http1.0", "-D", "-", f"{server.url}/")
    head, _, body = r.stdout.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.0 200 OK\r\n")
    assert b"\r\nConnection: close" in head
    assert body == b"<html>home</html>"  # "/" stands for the default page
    r = curl("-I", f"{server.url}/k.txt")
    assert r.stdout.startswith(b"HTTP/1.1 200 OK\r\n")
    assert b"\r\nContent-Length: 1000\r\n" in r.stdout
    assert r.stdout.endswith(b"\r\n\r\n")  # no body


def test_expect_100_continue(serve, tmp_path):
    server = serve()
    blob = os.urandom(3000)
    (tmp_path / "blob").write_bytes(blob)
    r = curl("-v", "-H", "Expect: 100-continue", "--data-binary", f"@{tmp_path / 'blob'}", f"{server.url}/body")
    assert r.returncode == 0, r.stderr
    assert b"< HTTP/1.1 100 Continue" in r.stderr
    assert r.stdout == blob


def test_deflated_static_file_inflates_with_zlib(serve):
    server = serve()
    css = b"body { color: red; }\n" * 200
    (server.root / "style.css").write_bytes(css)
    (server.root / "data.json").write_bytes(b'{"a": 1}' * 100)
    r = curl("--compressed", f"{server.url}/style.css")
    assert r.stdout == css

    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
    conn.request("GET", "/style.css", headers={"Accept-Encoding": "gzip, deflate"})
    resp = conn.getresponse()
    raw = resp.read()
    assert resp.getheader("Content-Encoding") == "deflate"
    assert resp.getheader("Content-Type") == "text/css"
    assert zlib.decompress(raw, -15) == css
    conn.request("GET", "/style.css")
    resp = conn.getresponse()
    assert resp.getheader("Content-Encoding") is None and resp.read() == css
    # No row for .json: sent as it is, never deflated.
    conn.request("GET", "/data.json", headers={"Accept-Encoding": "deflate"})
    resp = conn.getresponse()
    assert resp.getheader("Content-Type") == "application/octet-stream"
    assert resp.getheader("Content-Encoding") is None
    assert resp.read() == b'{"a": 1}' * 100


def test_digest_authentication_with_curl_and_requests(serve):
    server = serve("--user", "Scar", "--password", "other", "--user", USER, "--password", PASSWORD)
    r = curl("--digest", "-u", f"{USER}:{PASSWORD}", f"{server.url}/secret/x")
    assert fields(r.stdout)["user"] == USER

    resp = requests.get(f"{server.url}/secret/y", timeout=10)
    assert resp.status_code == 401
    challenge = resp.headers["WWW-Authenticate"]
    assert re.fullmatch(r'Digest realm="NidoraCore test",qop="auth",nonce="[0-9a-f]{20}",opaque="[0-9a-f]{34}"',
                        challenge), challenge
    # The name as the client spells it goes into the digest; the list's spelling becomes the user.
    resp = requests.get(f"{server.url}/secret/y", auth=HTTPDigestAuth("MUFASA", PASSWORD), timeout=10)
    assert resp.status_code == 200 and fields(resp.content)["user"] == USER
    resp = requests.get(f"{server.url}/secret/y", auth=HTTPDigestAuth(USER, "wrong"), timeout=10)
    assert resp.status_code == 401
    assert b"401 Unauthorized." in resp.content


def test_rfc2617_example_with_its_nonce(serve):
    server = serve("--realm", "testrealm@host.com", "--user", USER, "--password", PASSWORD,
                   "--nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "--protect", "/dir")
    (server.root / "dir").mkdir()
    (server.root / "dir" / "index.html").write_text("the den")
    header = ('Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", '
              'uri="/dir/index.html", qop=auth, nc=00000001, cnonce="0a4f113b", '
              'response="6629fae49393a05397450978507c4ef1", opaque="5ccc069c403ebaf9f0171e9517f40e41"')
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
    conn.request("GET", "/dir/index.html", headers={"Authorization": header})
    resp = conn.getresponse()
    assert (resp.status, resp.read()) == (200, b"the den")
    conn.request("GET", "/dir/index.html", headers={"Authorization": header.replace("6629fae4", "6629fae5")})
    resp = conn.getresponse()
    resp.read()
    assert resp.status == 401
    # A wrong digest keeps the client's nonce, which is still valid.
    assert 'nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093"' in resp.getheader("WWW-Authenticate")


def test_static_files_stay_inside_their_root(serve, tmp_path):
    server = serve()
    (server.root / "inside.txt").write_text("inside")
    (server.root / "sub").mkdir()
    (tmp_path / "secret.txt").write_text("secret")
    os.symlink(tmp_path, server.root / "escape")
    assert curl(f"{server.url}/inside.txt").stdout == b"inside"
    for path in ["/../secret.txt", "/sub/../../secret.txt", "/escape/secret.txt", "//etc/passwd",
                 "/sub/%2e%2e/%2e%2e/secret.txt", "/..%2fsecret.txt", "/../root/inside.txt"]:
        r = curl("--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", server.url + path)
        assert r.stdout == b"404", path
    for target in [b"/..\\secret.txt", b"/inside.txt\x00.png"]:
        answer = exchange(server, b"GET " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        assert answer.startswith(b"HTTP/1.1 404 Not Found\r\n"), target


def test_pipelined_requests_are_answered_in_order(serve):
    server = serve()
    with server.connect() as s:
        s.sendall(b"".join(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % p for p in [b"/echo/1", b"/main/2", b"/echo/3"]))
        shared = _SharedFile(s)
        answers = [fields(read_response(shared)[1]) for _ in range(3)]
    assert [(a["path"], a["where"]) for a in answers] == [("/echo/1", "request"), ("/main/2", "main"),
                                                          ("/echo/3", "request")]


def test_requests_and_replies_split_across_packets(serve):
    server = serve()
    with server.connect() as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The head's end and the body arrive in pieces; the next request follows the body at once.
        for piece in [b"POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r", b"\n01234", b"56789GET /ec",
                      b"ho/next HTTP/1.1\r\nHost: x\r\n\r\n"]:
            s.sendall(piece)
            time.sleep(0.05)
        shared = _SharedFile(s)
        resp, body = read_response(shared)
        assert (resp.status, body) == (200, b"0123456789")
        assert fields(read_response(shared)[1])["path"] == "/echo/next"
    # A reply of several megabytes reaches the client in many packets and arrives whole.
    big = os.urandom(3 * 1024 * 1024)
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    conn.request("POST", "/body", body=big)
    assert conn.getresponse().read() == big


def test_idle_keep_alive_connections_hold_no_thread(serve):
    server = serve()
    held = []
    for i in range(60):
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        conn.request("GET", f"/echo/{i}")
        assert conn.getresponse().read()
        held.append(conn)  # kept alive and idle
    with server.connect() as late:
        late.settimeout(10)
        started = time.monotonic()
        late.sendall(b"GET /threads HTTP/1.1\r\nHost: x\r\n\r\n")
        resp, body = read_response(_SharedFile(late))
        assert time.monotonic() - started < 2
        assert resp.status == 200 and int(body) <= 50
    for conn in held:
        conn.close()


MALFORMED = [
    (b"PUT /echo/x HTTP/1.1\r\nHost: x\r\n\r\n", 501),
    (b"BREW /pot HTTP/1.1\r\n\r\n", 501),
    (b"POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501),
    (b"POST /body HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400),
    (b"POST /body HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400),
    (b"POST /body HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400),
    (b"POST /body HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413),
    (b"POST /body HTTP/1.1\r\nContent-Length: 100001\r\n\r\n", 413),
    (b"GET /echo/x HTTP/1.1\r\nX-Big: " + b"a" * 70000 + b"\r\n\r\n", 431),
    # Which name the request is for would be a guess (RFC 9112, 3.2).
    (b"GET /echo/x HTTP/1.1\r\n\r\n", 400),
    (b"GET /echo/x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
    (b"GET /echo/x HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400),
]


def test_malformed_requests_get_their_status_and_a_close(serve):
    server = serve("--max-body", "100000")
    for request, status in MALFORMED:
        answer = exchange(server, request)
        assert answer.startswith(b"HTTP/1.1 %d " % status), (request[:60], answer[:80])
        assert b"\r\nConnection: close\r\n" in answer
        assert curl(f"{server.url}/echo/after").returncode == 0  # the server keeps serving
    # HTTP/1.0 has no Host to require.
    answer = exchange(server, b"GET /echo/x HTTP/1.0\r\n\r\n")
    assert answer.split(b"\r\n")[0].split(b" ")[1] == b"200", answer[:80]


def test_a_request_without_length_or_transfer_coding_has_no_body(serve):
    server = serve()
    answer = exchange(server, b"POST /body HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:80]
    assert b"\r\nContent-Length: 0\r\n" in answer


def test_slow_clients_are_cut_off_while_others_are_served(serve):
    server = serve("--header-timeout", "1000", "--content-timeout", "500")
    slow = server.connect()
    slow.sendall(b"GET /echo/slow HTTP/1.1\r\n")
    started = time.monotonic()
    closed = False
    while time.monotonic() - started < 8:
        readable, _, _ = select.select([slow], [], [], 0.2)
        if readable and slow.recv(4096) == b"":
            closed = True
            break
        slow.sendall(b"X-Drip: 1\r\n")  # a byte now and then never renews the head's deadline
        assert curl(f"{server.url}/echo/other").returncode == 0
    elapsed = time.monotonic() - started
    slow.close()
    assert closed and 0.9 <= elapsed < 5, elapsed

    # A body that stops coming is the client's delay.
    answer = exchange(server, b"POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789")
    assert answer.startswith(b"HTTP/1.1 408 "), answer[:80]


def test_error_pages_escape_what_they_echo(serve):
    server = serve()
    r = curl("-D", "-", f"{server.url}/raise/x?message=%3Cscript%3Ealert(1)%3C/script%3E")
    head, _, body = r.stdout.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 500 Internal Server Error\r\n")
    assert body.startswith(b"partial<html>")  # appended to what the action wrote
    assert b"<td><b>Exception class:</b></td><td>Exception</td>" in body
    assert b"&lt;script&gt;alert(1)&lt;/script&gt;" in body and b"<script>" not in body
    answer = exchange(server, b'GET /<img%20src="x"> HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
    assert answer.startswith(b"HTTP/1.1 404 Not Found\r\n")
    assert b'File "/&lt;img src=&quot;x&quot;&gt;" is not on this server.<br>' in answer


def voluntary_switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def test_an_idle_server_sleeps(serve):
    server = serve()
    for _ in range(3):
        assert curl(f"{server.url}/echo/x", f"{server.url}/main/y").returncode == 0
    wait_for(lambda: len(os.listdir(f"/proc/{server.proc.pid}/task")) >= 3, what="request threads")
    time.sleep(0.3)  # let the close handler finish with the closed connections
    before = voluntary_switches(server.proc.pid)
    time.sleep(2)
    assert voluntary_switches(server.proc.pid) - before <= 2
    assert server.stop() == 0


def raise_fd_limit(wanted):
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def test_saturation_gets_200_or_503_and_recovers_at_once(serve):
    raise_fd_limit(4096)
    # Few threads and a short queue: the server is full even when a busy machine slows the clients.
    server = serve("--max-queue", "20", "--threads", "4")
    outcomes = {}
    lock = threading.Lock()
    stop = time.monotonic() + 4

    def hammer():
        while time.monotonic() < stop:
            try:
                conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=15)
                conn.request("GET", "/sleep?ms=50")
                status = conn.getresponse().status
                conn.close()
            except (ConnectionError, OSError) as e:
                # A refused client may see its connection closed right after the 503.
                status = type(e).__name__
            with lock:
                outcomes[status] = outcomes.get(status, 0) + 1

    threads = [threading.Thread(target=hammer) for _ in range(500)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads), "a client hung"
    assert outcomes.get(200, 0) > 0 and outcomes.get(503, 0) > 0, outcomes
    assert set(outcomes) <= {200, 503, "ConnectionResetError", "RemoteDisconnected", "BrokenPipeError"}, outcomes
    assert sum(v for k, v in outcomes.items() if k not in (200, 503)) * 20 < sum(outcomes.values()), outcomes
    started = time.monotonic()
    assert curl(f"{server.url}/sleep?ms=0").stdout == b"slept"
    assert time.monotonic() - started < 3  # a curl start on a busy machine included


def test_slow_readers_of_a_large_file_cost_no_copies(serve, tmp_path):
    server = serve()
    (server.root / "big.bin").write_bytes(os.urandom(1024 * 1024) * 32)  # 32 MiB
    readers = []
    for _ in range(20):
        s = server.connect()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n")
        readers.append(s)
    time.sleep(0.5)
    rss_kb = int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{server.proc.pid}/status").read()).group(1))
    assert rss_kb < 100 * 1024, rss_kb
    assert curl(f"{server.url}/echo/x").returncode == 0
    got = b""
    readers[0].settimeout(10)
    while len(got) < 1000:
        got += readers[0].recv(65536)
    assert got.startswith(b"HTTP/1.1 200 OK\r\n") and b"\r\nContent-Length: 33554432\r\n" in got
    for s in readers:
        s.close()


def test_a_body_that_trickles_in_is_answered_408(serve):
    server = serve("--min-body-rate", "1000", "--rate-window", "1000")
    with server.connect() as s:
        s.sendall(b"POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
        started = time.monotonic()
        answer = b""
        while time.monotonic() - started < 8:
            readable, _, _ = select.select([s], [], [], 0.1)
            if readable:
                answer = read_until_closed(s)
                break
            s.sendall(b"x" * 20)  # about 200 bytes a second: never quiet, always under the floor
        elapsed = time.monotonic() - started
    assert answer.startswith(b"HTTP/1.1 408 Request Timeout\r\n"), answer[:80]
    assert b"\r\nConnection: close\r\n" in answer
    assert 0.9 <= elapsed < 5, elapsed
    # A body above the floor goes through, however long it takes.
    with server.connect() as s:
        s.sendall(b"POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 6000\r\nConnection: close\r\n\r\n")
        for _ in range(20):
            s.sendall(b"y" * 300)  # 3000 bytes a second
            time.sleep(0.1)
        answer = read_until_closed(s)
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.endswith(b"y" * 6000), answer[:80]


def paced_upload(server, length, pieces, pause):
    """A body sent as over a slow uplink, a piece at a time, and then the answer read: its status
    line and head, or the error that ended it."""
    with server.connect(timeout=30) as s:
        try:
            s.sendall(b"POST /echo/up HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % length)
            for n in range(pieces):
                s.sendall(b"u" * (length * (n + 1) // pieces - length * n // pieces))
                time.sleep(pause)
            answer = b""
            while b"\r\n\r\n" not in answer:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError as e:
            return type(e).__name__
    head = answer.partition(b"\r\n\r\n")[0].decode() + "\r\n"
    if not head.startswith("HTTP/1.1 "):
        return head
    status = int(head.split(" ")[1])
    return "503 without Retry-After" if status == 503 and "\r\nRetry-After: 1\r\n" not in head else status


def upload(server, length):
    """A body sent at once, as requests sends it."""
    try:
        r = requests.post(f"{server.url}/echo/up", data=b"u" * length, timeout=60)
    except requests.RequestException as e:
        return type(e).__name__
    if r.status_code == 503 and r.headers.get("Retry-After") != "1":
        return "503 without Retry-After"
    if r.status_code == 200 and f"length={length}\n" not in r.text:
        return "200 without the whole body"
    return r.status_code


def test_bodies_refused_for_their_budget_reach_their_clients_as_503(serve):
    # All bodies in flight share 2 MiB; 24 clients at once each send 1 MiB. In the first round half
    # of them send as over a slow uplink, a piece at a time for eight seconds, long after the server
    # refused most of them; the others send at once, as in the rounds after. Every client reads
    # its answer, 200 or 503 with Retry-After, and none is reset.
    server = serve("--max-body-memory", str(2 << 20))
    for paced in (12, 0, 0):
        with ThreadPoolExecutor(24) as pool:
            slow = [pool.submit(paced_upload, server, 1 << 20, 20, 0.4) for _ in range(paced)]
            fast = [pool.submit(upload, server, 1 << 20) for _ in range(24 - paced)]
            outcomes = [f.result() for f in slow + fast]
        assert set(outcomes) <= {200, 503}, outcomes
        assert 503 in outcomes and (paced == 0 or 503 in outcomes[:paced]), outcomes
    assert curl(f"{server.url}/echo/after").returncode == 0
