"""Stand-ins for the outside devices of the generic IP interface's control extensions:

- ThermostatFake: a Wi-Fi radio thermostat's JSON interface over HTTP (GET /tstat; POST /tstat,
  /tstat/tmode, /tstat/fmode, /tstat/time answering {"success": 0}), in degrees Fahrenheit, with a
  clock of its own that runs clock_offset seconds off ours;
- ModuleFake: a temperature sensor module serving /temp.csv;
- RelayFake: the thermostat relay of the maker's cloud portal (SOAP 1.1 by spyne, namespace
  "http://" + host + "/NestService") over TLS, with a certificate of a CA that openssl makes per
  run (clients trust it through NC_CA_FILE), answering as Nest's cloud would from thermostats it
  keeps;
- meter records as three-phase power meters push them (meter_record).

Each fake records its calls in `calls` and can misbehave: behaviour "hang" (answer only once
released, or after 60 s), "drip" (one body byte a second), "500", "blank" (an empty body), "bad"
(a body that is no JSON). Used in two ways: imported by a test, which sets the attributes and
reads `calls`; or run as a program (`ipext_fakes.py thermostat|module|relay [--host H] [--port P]
[--ca FILE]`), which prints "PORT <n>" and takes POST /_control (a JSON object of attributes),
/_control/calls and /_control/release.
"""
import argparse
import io
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOLD_SECONDS = 60


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, context=None):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.context:
            return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address
        return sock, address


class Fake:
    """What every fake shares: the server thread, the recorded calls, misbehaviour and release."""

    def __init__(self, host, port, context=None):
        self.lock = threading.Lock()
        self.calls = []
        self.behaviour = "ok"
        self.released = threading.Event()
        fake = self

        class Handler(FakeHandler):
            owner = fake

        self.server = Server((host, port), Handler, context)
        self.host, self.port = host, self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def record(self, method, path, body=""):
        call = {"method": method, "path": path, "body": body, "at": time.monotonic()}
        with self.lock:
            self.calls.append(call)
        return call

    def taken(self, method=None):
        with self.lock:
            return [c for c in self.calls if method is None or c["method"] == method]

    def control(self, settings):
        for name, value in settings.items():
            setattr(self, name, value)
        if settings.get("behaviour", "ok") != "hang":
            self.released.set()
        else:
            self.released.clear()

    def answer(self, method, path, body, headers):
        return 404, "text/plain", b"no such path"


class FakeHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    owner = None

    def log_message(self, *args):
        pass

    def send(self, status, content_type, data):
        fake = self.owner
        if fake.behaviour == "hang":
            fake.released.wait(HOLD_SECONDS)
        if fake.behaviour == "500":
            status, content_type, data = 500, "text/plain", b"Internal Server Error"
        elif fake.behaviour == "blank":
            data = b""
        elif fake.behaviour == "bad":
            data = b"{this is not JSON"
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if fake.behaviour == "drip":
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1)
            else:
                self.wfile.write(data)
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_GET(self):
        status, content_type, data = self.owner.answer("GET", self.path, b"", self.headers)
        self.send(status, content_type, data)

    def do_POST(self):
        try:
            body = self.body()
        except (OSError, ssl.SSLError):
            self.close_connection = True
            return
        fake = self.owner
        if self.path == "/_control":
            fake.control(json.loads(body))
            return self.reply_json(200, {})
        if self.path == "/_control/calls":
            return self.reply_json(200, fake.taken())
        if self.path == "/_control/release":
            fake.released.set()
            return self.reply_json(200, {})
        status, content_type, data = fake.answer("POST", self.path, body, self.headers)
        self.send(status, content_type, data)

    def reply_json(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class ThermostatFake(Fake):
    """state: what GET /tstat answers besides the time; omit: members it leaves out; refuse: POSTs
    answer an error; clock_offset: seconds its clock is ahead of ours."""

    def __init__(self, host="127.0.0.1", port=0):
        self.state = {"temp": 72.5, "tmode": 1, "fmode": 0, "t_heat": 68, "t_cool": 78, "hold": 0}
        self.omit = []
        self.refuse = False
        self.clock_offset = 0
        super().__init__(host, port)

    def status(self):
        t = time.localtime(time.time() + self.clock_offset)
        state = dict(self.state, time={"day": t.tm_wday, "hour": t.tm_hour, "minute": t.tm_min})
        for name in self.omit:
            state.pop(name, None)
        return state

    def answer(self, method, path, body, headers):
        text = body.decode("utf-8", "replace")
        self.record(method, path, text)
        if method == "GET" and path == "/tstat":
            return 200, "application/json", json.dumps(self.status()).encode()
        if method != "POST" or path not in ("/tstat", "/tstat/tmode", "/tstat/fmode", "/tstat/time"):
            return 404, "text/plain", b"no such path"
        if self.refuse:
            return 200, "application/json", b'{"error": "refused"}'
        try:
            values = json.loads(text)
        except ValueError:
            return 200, "application/json", b'{"error": "bad JSON"}'
        with self.lock:
            if path == "/tstat/time":
                now = time.localtime()
                mine = now.tm_wday * 1440 + now.tm_hour * 60 + now.tm_min
                theirs = values["day"] * 1440 + values["hour"] * 60 + values["minute"]
                self.clock_offset = (theirs - mine) * 60
            else:
                if "t_heat" in values:
                    self.state["tmode"] = 1
                if "t_cool" in values:
                    self.state["tmode"] = 2
                self.state.update(values)
        return 200, "application/json", b'{"success": 0}'


class ModuleFake(Fake):
    """csv: the text /temp.csv answers."""

    def __init__(self, host="127.0.0.1", port=0):
        self.csv = "215,230,9990\r\n"
        super().__init__(host, port)

    def answer(self, method, path, body, headers):
        self.record(method, path)
        if method == "GET" and path == "/temp.csv":
            return 200, "text/csv", self.csv.encode()
        return 404, "text/plain", b"no such path"


def make_ca(folder, hosts):
    """A CA and a server certificate for the hosts (IP addresses or names), made by openssl."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "srv.key", "srv.csr", "srv.pem"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=NidoraCore test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=%s" % hosts[0])
    names = ",".join(("IP:" if h.replace(".", "").isdigit() else "DNS:") + h for h in hosts)
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % names)
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return ca, context


def make_relay_application(fake, tns):
    from spyne import Application, Fault, ServiceBase, Unicode, rpc
    from spyne.protocol.soap import Soap11
    from spyne.server.wsgi import WsgiApplication

    def required(kind):
        return kind.customize(min_occurs=1, nillable=False)

    class NestService(ServiceBase):
        @rpc(required(Unicode), Unicode, _returns=Unicode)
        def NestGet(ctx, AccessToken, PathAndQuery):
            return fake.nest("NestGet", AccessToken, PathAndQuery or "", None)

        @rpc(required(Unicode), Unicode, required(Unicode), _returns=Unicode)
        def NestPut(ctx, AccessToken, PathAndQuery, Data):
            return fake.nest("NestPut", AccessToken, PathAndQuery or "", Data)

        @rpc(required(Unicode), required(Unicode), required(Unicode), _returns=Unicode)
        def NestGetAccessToken(ctx, AuthorizationCode, ClientID, ClientSecret):
            fake.record("NestGetAccessToken", "", json.dumps([AuthorizationCode, ClientID]))
            return json.dumps({"access_token": "token-for-" + AuthorizationCode})

    fake.Fault = Fault
    return WsgiApplication(Application([NestService], tns=tns, in_protocol=Soap11(validator="lxml"),
                                       out_protocol=Soap11()))


class RelayFake(Fake):
    """thermostats: serial -> Nest's thermostat object; token: the access token it takes; fail: the
    operations that answer a SOAP fault. Calls are recorded with their operation as method, the
    path and the JSON data (the token is checked, not recorded)."""

    def __init__(self, host="127.0.0.1", port=0, tns_host=None, ca_path=None):
        self.token = "nest-secret-token-7f3a"
        self.thermostats = {"TH1": {"name_long": "Hall", "can_heat": True, "can_cool": True, "has_fan": False,
                                    "ambient_temperature_c": 21.5, "target_temperature_c": 21.0,
                                    "target_temperature_low_c": 19.0, "target_temperature_high_c": 24.0,
                                    "hvac_mode": "heat", "fan_timer_active": False}}
        self.fail = []
        self.tns = "http://%s/NestService" % (tns_host or "%s:%d" % (host, port))
        self.folder = tempfile.mkdtemp(prefix="relay-ca-")
        ca, context = make_ca(self.folder, [host, "localhost"])
        self.ca_path = ca_path or ca
        if ca_path:
            shutil.copy(ca, ca_path)
        self.app = None
        super().__init__(host, port, context)
        if tns_host is None:
            self.tns = "http://%s:%d/NestService" % (host, self.port)
        self.app = make_relay_application(self, self.tns)

    def close(self):
        super().close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def nest(self, op, token, path, data):
        self.record(op, path, data or "")
        if op in self.fail:
            raise self.Fault(faultcode="Server", faultstring="The relay could not reach Nest")
        if token != self.token:
            return json.dumps({"error": "unauthorized", "message": "invalid access token"})
        with self.lock:
            if path == "":
                return json.dumps({"devices": {"thermostats": self.thermostats}})
            parts = [p for p in path.split("/") if p]
            if len(parts) != 3 or parts[:2] != ["devices", "thermostats"] or parts[2] not in self.thermostats:
                return json.dumps({"error": "not found", "message": "no such path " + path})
            thermostat = self.thermostats[parts[2]]
            if op == "NestPut":
                values = json.loads(data)
                thermostat.update(values)
                return json.dumps(values)
            return json.dumps(thermostat)

    def answer(self, method, path, body, headers):
        if method != "POST" or path != "/NestService/NestServiceWS.asmx":
            return 404, "text/plain", b"no such path"
        environ = {
            "REQUEST_METHOD": "POST", "PATH_INFO": path, "SCRIPT_NAME": "", "QUERY_STRING": "",
            "CONTENT_TYPE": "text/xml; charset=utf-8", "CONTENT_LENGTH": str(len(body)),
            "SERVER_NAME": self.host, "SERVER_PORT": str(self.port), "SERVER_PROTOCOL": "HTTP/1.1",
            "HTTP_SOAPACTION": headers.get("SOAPAction", ""), "wsgi.input": io.BytesIO(body), "wsgi.errors": sys.stderr,
            "wsgi.version": (1, 0), "wsgi.url_scheme": "https", "wsgi.multithread": True,
            "wsgi.multiprocess": False, "wsgi.run_once": False,
        }
        started = {}

        def start_response(status, headers, exc_info=None):
            started["status"] = status

        data = b"".join(self.app(environ, start_response))
        return int(started["status"].split()[0]), "text/xml; charset=utf-8", data


def meter_record(meter, t, phases, energy=False):
    """One record as a meter sends it: phases is a list of (name, a, b, c) for voltage, active and
    reactive power, or (name, active, reactive) energy with energy=True."""
    if energy:
        f = [{"n": n, "a": a, "r": r} for n, a, r in phases]
    else:
        f = [{"n": n, "v": v, "p": p, "q": q} for n, v, p, q in phases]
    return json.dumps({"id": meter, "t": t, "f": f}, separators=(",", ":"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["thermostat", "module", "relay"])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ca")
    options = parser.parse_args()
    import logging
    logging.disable(logging.CRITICAL)
    if options.kind == "thermostat":
        fake = ThermostatFake(options.host, options.port)
    elif options.kind == "module":
        fake = ModuleFake(options.host, options.port)
    else:
        fake = RelayFake(options.host, options.port, ca_path=options.ca)
    print("PORT %d" % fake.port, flush=True)
    fake.thread.join()


if __name__ == "__main__":
    main()
