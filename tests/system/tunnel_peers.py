"""Stand-ins for the cloud's side of the publisher's tunnel, on loopback addresses of the test's
network namespace: the tunnel directory and tunnel servers (the line protocol on TCP port 32860),
and a local web server on port 26334 in place of the one outside the suite."""
import http.server
import select
import socket
import threading
import time

TUNNEL_PORT = 32860


def _listen(ip, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, port))
    s.listen(256)
    return s


def read_to_close(conn):
    """Everything the peer sends until it closes the connection."""
    data = b""
    while chunk := conn.recv(65536):
        data += chunk
    return data


def _read_line(conn, buffer=b""):
    """One CR LF line and what came after it; None when the peer closed first."""
    while b"\r\n" not in buffer:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        buffer += chunk
    line, _, rest = buffer.partition(b"\r\n")
    return line.decode("latin-1"), rest


def _closed(conn):
    """Whether the peer has closed the connection (nothing else makes an idle one readable)."""
    if not select.select([conn], [], [], 0)[0]:
        return False
    try:
        return conn.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class _LineServer:
    def __init__(self, ip):
        self.ip = ip
        self._listener = _listen(ip, TUNNEL_PORT)
        self._stopped = False
        self._threads = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._stopped:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._serve_safely, args=(conn,), daemon=True)
            self._threads.append(t)
            t.start()

    def _serve_safely(self, conn):
        try:
            self.serve(conn)
        except OSError:
            conn.close()

    def close(self):
        self._stopped = True
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()


class Directory(_LineServer):
    """Answers "Servers" with its list and records "Register" lines."""

    def __init__(self, servers, ip="127.0.0.10"):
        self.servers = servers
        self.registrations = []
        self.queries = 0
        super().__init__(ip)

    def serve(self, conn):
        with conn:
            line, _ = _read_line(conn)
            if line == "Servers":
                self.queries += 1
                conn.sendall("\r\n".join(self.servers).encode() + b"\r\n")
            elif line and line.startswith("Register "):
                self.registrations.append(line)


class TunnelServer(_LineServer):
    """Answers "Ping" after delay seconds (or with an empty line) and keeps "Publish" connections for
    the test, which hands one request to each with request()."""

    def __init__(self, ip, delay=0.0, empty_ping=False):
        self.delay = delay
        self.empty_ping = empty_ping
        self.publish_lines = []
        self.open = 0          # published connections not closed yet
        self.most_open = 0
        self._idle = []        # (socket, state) of published connections not yet carrying a request
        self._lock = threading.Condition()
        self._killed = False
        super().__init__(ip)

    def serve(self, conn):
        line, rest = _read_line(conn)
        if line == "Ping":
            time.sleep(self.delay)
            conn.sendall(b"\r" if self.empty_ping else b"Pong\r")
            conn.close()
            return
        if not line or not line.startswith("Publish "):
            conn.close()
            return
        state = {"taken": False, "closed": False}
        with self._lock:
            self.publish_lines.append(line)
            self.open += 1
            self.most_open = max(self.most_open, self.open)
            self._idle.append((conn, state))
            self._lock.notify_all()
        # Notice the publisher closing an idle connection (it expires) until a request takes it.
        conn.settimeout(0.05)
        while True:
            with self._lock:
                if state["taken"] or self._killed:
                    return
            try:
                if conn.recv(1, socket.MSG_PEEK) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        with self._lock:
            if state["taken"]:
                return  # the request owns it now
            if (conn, state) in self._idle:
                self._idle.remove((conn, state))
                self.open -= 1
        conn.close()

    def idle(self):
        with self._lock:
            return len(self._idle)

    def take(self, timeout=20.0):
        """An idle published connection, waiting for one; one the publisher has just closed, which its
        watcher has not noticed yet, is passed over, as a tunnel server would."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                while not self._idle:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise AssertionError(f"no idle tunnel connection at {self.ip}")
                    self._lock.wait(left)
                conn, state = self._idle.pop(0)
                state["taken"] = True
                if not _closed(conn):
                    break
                self.open -= 1
                conn.close()
        conn.settimeout(None)
        return conn

    def request(self, data, timeout=30.0, take_timeout=20.0):
        """Sends a request through an idle connection; what came back until the publisher closed it."""
        conn = self.take(take_timeout)
        try:
            conn.settimeout(timeout)
            conn.sendall(data)
            return read_to_close(conn)
        finally:
            conn.close()
            with self._lock:
                self.open -= 1

    def kill(self):
        """The server dies: its listener and every connection go."""
        self.close()
        with self._lock:
            self._killed = True
            for conn, _ in self._idle:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                conn.close()
            self.open -= len(self._idle)
            self._idle.clear()


class LocalWebServer:
    """The local web server on 26334: records each request (request line, headers, body) and answers
    with the raw bytes that answer(path) gives; hold, when set, keeps requests waiting until cleared."""

    def __init__(self, answer=None, port=26334):
        self.requests = []
        self.answer = answer or (lambda path: b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                                              b"Connection: close\r\n\r\nlocal")
        self.release = threading.Event()
        self.release.set()
        self.waiting = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def handle_one_request(self):
                self.raw_requestline = self.rfile.readline(65537)
                if not self.raw_requestline or not self.parse_request():
                    return
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                outer.requests.append({"line": self.requestline, "version": self.request_version,
                                       "path": self.path, "headers": dict(self.headers), "body": body})
                outer.waiting += 1
                outer.release.wait(60)
                outer.waiting -= 1
                self.wfile.write(outer.answer(self.path))
                self.wfile.flush()
                self.close_connection = True

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.daemon_threads = True
        http.server.ThreadingHTTPServer.request_queue_size = 512
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()
