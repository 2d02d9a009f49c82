"""Cameras and viewers for the video tests, all inside the test's namespaces.

- FfmpegCamera: ffmpeg as an MJPEG camera (one client per run; restarted for the next client).
- DigestProxy: lighttpd with an htdigest file in front of a camera, as Axis cameras ask for Digest.
- StandIn: a Python http.server camera that records every request line and Authorization header
  and answers by path: streams, snapshots, snapshot pages and hostile replies.
- Region: a reader of /dev/shm/NCVS.<id> that sets the viewer byte and reads pictures.
"""
import hashlib
import http.server
import mmap
import os
import re
import socket
import socketserver
import struct
import subprocess
import threading
import time
import urllib.parse

import requests

from ncsystem import place_program, wait_for

MAX_PICTURE = 4096 * 2304 * 9 // 2  # what the region holds: the largest picture of the largest size
PAYLOAD = MAX_PICTURE + 12
SERVICE = "http://127.0.0.1:8001/json/DBService/"
HEADER = "<iiBBBxi"  # lock word, frame id, viewer byte, live byte, writing byte, unused, picture length


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def listening(port):
    """True once a socket listens on the port, seen without connecting (ffmpeg serves one client)."""
    with open("/proc/net/tcp") as f:
        return any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A" for line in f.readlines()[1:])


def ffmpeg_frames(count, size="352x288", quality=5):
    """JPEG pictures from ffmpeg's testsrc, as files would hold them."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=10",
                          "-frames:v", str(count), "-q:v", str(quality), "-f", "mjpeg", "pipe:1"],
                         check=True, capture_output=True, timeout=60).stdout
    frames, start = [], 0
    while True:
        end = out.find(b"\xff\xd9", start)
        if end < 0:
            break
        # Marker FF D9 cannot appear inside the scan data, but a thumbnail could hold one: ffmpeg
        # writes none.
        frames.append(out[start:end + 2])
        start = end + 2
    return frames


class FfmpegCamera:
    """ffmpeg serving testsrc as multipart MJPEG on a port; a new ffmpeg for every client."""

    def __init__(self, port=None, size="352x288", rate=10):
        self.port = port or free_port()
        self.size, self.rate = size, rate
        self.proc = None
        self.running = True
        self.runs = 0
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        wait_for(lambda: listening(self.port), 60, what="ffmpeg to listen")

    def _serve(self):
        while self.running:
            self.proc = subprocess.Popen(
                ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
                 f"testsrc=size={self.size}:rate={self.rate}", "-q:v", "5", "-f", "mpjpeg", "-boundary_tag", "camb",
                 "-content_type", "multipart/x-mixed-replace;boundary=camb", "-listen", "1",
                 f"http://127.0.0.1:{self.port}/"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.runs += 1
            self.proc.wait()

    def stop(self):
        self.running = False
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._thread.join(10)


class DigestProxy:
    """lighttpd asking for Digest and passing what it lets through to a camera."""

    def __init__(self, folder, upstream_port, user, password, realm="AXIS"):
        self.folder = str(folder)
        os.makedirs(self.folder, exist_ok=True)
        self.port = free_port()
        ha1 = hashlib.md5(f"{user}:{realm}:{password}".encode()).hexdigest()
        with open(os.path.join(self.folder, "htdigest"), "w") as f:
            f.write(f"{user}:{realm}:{ha1}\n")
        conf = os.path.join(self.folder, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write(f"""
server.modules = ("mod_auth", "mod_authn_file", "mod_proxy")
server.document-root = "{self.folder}"
server.bind = "127.0.0.1"
server.port = {self.port}
server.errorlog = "{self.folder}/error.log"
server.stream-response-body = 2
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "{self.folder}/htdigest"
auth.require = ("/" => ("method" => "digest", "realm" => "{realm}", "require" => "valid-user"))
proxy.server = ("" => (("host" => "127.0.0.1", "port" => {upstream_port})))
""")
        self.proc = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: port_open(self.port), 30, what="lighttpd to listen")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def _digest_ok(header, method, password, realm):
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header[len("Digest "):]))
    ha1 = hashlib.md5(f"{fields.get('username')}:{realm}:{password}".encode()).hexdigest()
    ha2 = hashlib.md5(f"{method}:{fields.get('uri')}".encode()).hexdigest()
    if "qop" in fields:
        expected = hashlib.md5(f"{ha1}:{fields['nonce']}:{fields['nc']}:{fields['cnonce']}:{fields['qop']}:{ha2}".encode())
    else:
        expected = hashlib.md5(f"{ha1}:{fields.get('nonce')}:{ha2}".encode())
    return expected.hexdigest() == fields.get("response")


class StandIn:
    """A camera stand-in: routes map a path (without query) to a handler(request) that writes the
    reply. Every request is recorded as (request line, Authorization header or None). With digest
    set, requests without valid Digest credentials get 401 first."""

    def __init__(self, routes=None, digest=None, realm="cam"):
        self.routes = dict(routes or {})
        self.requests = []
        self.lock = threading.Lock()
        self.digest, self.realm = digest, realm
        rig = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                auth = self.headers.get("Authorization")
                with rig.lock:
                    rig.requests.append((self.requestline, auth, self.headers.get("User-Agent")))
                if rig.digest is not None and not (auth and auth.startswith("Digest ")
                                                   and _digest_ok(auth, "GET", rig.digest, rig.realm)):
                    body = b"login"
                    self.send_response(401, "Unauthorized")
                    self.send_header("WWW-Authenticate", f'Digest realm="{rig.realm}", nonce="n{time.time_ns()}", qop="auth"')
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                path = urllib.parse.urlsplit(self.path).path
                handler = rig.routes.get(path)
                if handler is None:
                    self.send_error(404)
                    return
                try:
                    handler(self)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def lines(self):
        with self.lock:
            return [r[0] for r in self.requests]

    def authorizations(self):
        with self.lock:
            return [r[1] for r in self.requests]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def query_of(request_line):
    target = request_line.split(" ")[1]
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query, keep_blank_values=True))


def send_picture(request, picture, content_type="image/jpeg"):
    request.send_response(200)
    request.send_header("Content-Type", content_type)
    request.send_header("Content-Length", str(len(picture)))
    request.end_headers()
    request.wfile.write(picture)


def send_multipart_head(request, boundary="camb"):
    """The reply's head of a stream; the body runs until the connection closes."""
    request.send_response(200)
    request.send_header("Content-Type", f"multipart/x-mixed-replace; boundary={boundary}")
    request.send_header("Connection", "close")
    request.end_headers()
    request.close_connection = True


def send_stream(request, pictures, boundary="camb", pause=0.1, forever=True, pieces=None, lengths=True):
    """A multipart stream of the pictures, round and round; pieces cuts every write into pieces of
    that many bytes."""
    send_multipart_head(request, boundary)
    while True:
        for p in pictures:
            part = f"--{boundary}\r\nContent-Type: image/jpeg\r\n".encode()
            if lengths:
                part += f"Content-Length: {len(p)}\r\n".encode()
            part += b"\r\n" + p + b"\r\n"
            if pieces:
                for i in range(0, len(part), pieces):
                    request.wfile.write(part[i:i + pieces])
                    request.wfile.flush()
                    time.sleep(0.0005)
            else:
                request.wfile.write(part)
                request.wfile.flush()
            time.sleep(pause)
        if not forever:
            return


class Region:
    """The frame region of a camera, as another program reads it."""

    def __init__(self, endpoint_id):
        self.path = f"/dev/shm/NCVS.{endpoint_id}"

    def exists(self):
        return os.path.exists(self.path)

    def request(self):
        """Sets the viewer byte, as the database server's snapshot does."""
        with open(self.path, "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
            m[8] = 1

    def read(self):
        """(frame id, live, picture) of the picture there now; None while a write changed it
        during the copy. Without the region's lock: a copy counts when no write was under way as
        it began (the writing byte, set before the frame id changes) and the frame id and writing
        byte are the same after it."""
        with open(self.path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
            for _ in range(50):
                _, frame_id, _, live, writing, length = struct.unpack_from(HEADER, m, 0)
                if not 0 <= length <= PAYLOAD - 12:
                    raise AssertionError(f"length {length} beyond the payload")
                picture = m[16:16 + length]
                if not writing and struct.unpack_from("<i", m, 4)[0] == frame_id and m[10] == 0:
                    return frame_id, bool(live), picture
                time.sleep(0.001)
        return None

    def wait_picture(self, timeout=10.0):
        """The first picture of any kind: (frame id, live, picture)."""
        return wait_for(lambda: (lambda got: got if got and got[2] else None)(self.read() if self.exists() else None),
                        timeout, what="a picture")

    def wait_live(self, timeout=10.0, after=None):
        """The first live picture whose frame id differs from after."""
        def live():
            if not self.exists():
                return None
            got = self.read()
            if got and got[1] and got[2] and got[0] != after:
                return got
            return None
        return wait_for(live, timeout, what="a live picture")


def program_folder(tmp_path, stub_hk=None):
    """A program folder of the test's own: the video programs and the canvas, plus a stand-in for
    the outside worker of HIKV-DVR cameras that records its arguments and waits."""
    folder = tmp_path / "Server"
    folder.mkdir(exist_ok=True)
    for name in ("NCVideoServer", "NCVideoThreadMJ", "VideoCanvas.jpg"):
        place_program(name, folder)
    hk = folder / "NCVideoThreadHk"
    # One process that forks nothing, so it is found as one.
    hk.write_text(f"#!/usr/bin/python3\nimport sys, time\nwith open('{tmp_path}/hk-calls', 'a') as f:\n"
                  f"    f.write(' '.join(sys.argv[1:]) + '\\n')\ntime.sleep(100000)\n")
    hk.chmod(0o755)
    return folder


def camera_device(model, address, user="", password="", extra=()):
    params = [{"Name": "UserName", "Value": user}, {"Name": "Password", "Value": password}]
    params += [{"Name": n, "Value": v} for n, v in extra]
    return {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": model, "Description": model,
            "Technology": 5, "Managed": False, "Address": address, "IsOnline": False, "Parameters": params}


def call(operation, **arguments):
    """An operation of the database server's data service; its result."""
    r = requests.post(SERVICE + operation, json=arguments, timeout=30)
    assert r.status_code == 200, r.text
    return r.json().get("Result")


def add_camera(model, address, user="admin", password="", extra=()):
    """A camera device and its camera endpoint: (EndpointID, DeviceID)."""
    device_id = call("StoreDevice", Device=camera_device(model, address, user, password, extra))
    return call("StoreEndpoint", Endpoint=camera_endpoint(device_id)), device_id


def camera_endpoint(device_id, name="Camera"):
    return {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
            "Description": name, "Address": "0", "EndpointType": 13, "Functional": True, "Capabilities": 0,
            "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}


def video_processes(name="NCVideoThread"):
    """Process IDs of running programs whose name starts so (zombies left out), of this test's
    network namespace: tests running beside it have workers of their own."""
    found = {}
    ours = os.readlink("/proc/self/ns/net")
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/ns/net") != ours:
                continue
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        comm = stat[stat.find("(") + 1:stat.rfind(")")]
        state = stat[stat.rfind(")") + 2]
        if state == "Z" or not any(argv):
            continue  # ended, or on its way out
        names = [os.path.basename(a.decode(errors="replace")) for a in argv[:2] if a]
        if comm.startswith(name) or any(n.startswith(name) for n in names):
            found[int(pid)] = [a.decode(errors="replace") for a in argv if a]
    return found
