"""An HTTP/1.1 server on loopback for the client tests, built on Python's http.server.

It prints "PORT <n>" once it listens, then answers:
  /echo...            200 with a JSON description of the request: method, target, the raw request
                      bytes (Base64) and the client's port
  /status/<code>      that status with Python's reason phrase and the body "body <code>"
  /raw/<hex>          200 with the bytes the hexadecimal digits spell, as text/plain without a charset
  /slow               waits 5 s before it answers
  /drip               answers at once and sends its 10-byte body a byte every 100 ms
  /big/<n>            200 with a body of n bytes "x"
  /digest             asks for Digest (user "u", password "p&w", qop auth) with a body of its own on the
                      401, then answers "digest ok"; /basic-only asks for Basic alone
  /json/.../<Method>  like the suite's JSON services (below)
  /soap/<case>        canned SOAP replies in unusual encodings and forms (soap_reply)
  /redirect?to=<url> 302 to the (percent-encoded) URL, which may be relative
  /redirect-close?to=<url>  the same, closing the connection after it
  http://... targets  as a forward proxy: 200 with the target and the Proxy-Authorization header

With arguments ADDRESS PORT [ADDRESS PORT ...] it listens on each (IPv6 too), and prints the first port.
"""
import base64
import hashlib
import http.server
import json
import socketserver
import sys
import socket
import threading
import time
import urllib.parse
import zlib


class Recorder:
    """Keeps every byte the handler reads from the connection."""

    def __init__(self, f):
        self.f = f
        self.data = bytearray()

    def readline(self, *args):
        line = self.f.readline(*args)
        self.data += line
        return line

    def read(self, *args):
        chunk = self.f.read(*args)
        self.data += chunk
        return chunk

    def take(self):
        data = bytes(self.data)
        self.data.clear()
        return data


def deflate_raw(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.rfile = Recorder(self.rfile)

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/plain", headers=(), reason=None):
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        raw = self.rfile.take()
        path = self.path
        if path.startswith("http://"):
            info = {"target": path, "proxyAuthorization": self.headers.get("Proxy-Authorization", "")}
            return self.send(200, json.dumps(info).encode(), "application/json")
        if path.startswith("/echo"):
            info = {"method": self.command, "target": path, "raw": base64.b64encode(raw).decode(),
                    "clientPort": self.client_address[1], "body": body.decode("latin-1")}
            return self.send(200, json.dumps(info).encode(), "application/json")
        if path.startswith("/redirect?to="):
            to = urllib.parse.unquote(path[len("/redirect?to="):])
            return self.send(302, b"", headers=[("Location", to)])
        if path.startswith("/redirect-close?to="):
            to = urllib.parse.unquote(path[len("/redirect-close?to="):])
            self.close_connection = True
            return self.send(302, b"", headers=[("Location", to), ("Connection", "close")])
        if path.startswith("/raw/"):
            return self.send(200, bytes.fromhex(path[len("/raw/"):].split("?")[0]))
        if path.startswith("/status/"):
            code = int(path.split("?")[0].split("/")[2])
            return self.send(code, b"body %d" % code)
        if path in ("/digest", "/basic-only"):
            return self.challenge(path)
        if path == "/slow":
            time.sleep(5)
            return self.send(200, b"late")
        if path.startswith("/big/"):
            return self.send(200, b"x" * int(path.split("/")[2]))
        if path == "/drip":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            try:
                for _ in range(10):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
            return None
        if path.startswith("/soap/"):
            return self.soap_reply(path.split("/")[2])
        if path.startswith("/json/"):
            return self.json_service(path.split("?")[0].rsplit("/", 1)[1], raw, body)
        self.send(404, b"no such path")

    def challenge(self, path):
        auth = self.headers.get("Authorization", "")
        if path == "/digest" and auth.startswith("Digest "):
            fields = dict(p.strip().split("=", 1) for p in auth[7:].split(","))
            fields = {k: v.strip('"') for k, v in fields.items()}
            ha1 = hashlib.md5(b"u:nc:p&w").hexdigest()
            ha2 = hashlib.md5(f"{self.command}:{fields['uri']}".encode()).hexdigest()
            expected = hashlib.md5(
                f"{ha1}:{fields['nonce']}:{fields['nc']}:{fields['cnonce']}:{fields['qop']}:{ha2}".encode()).hexdigest()
            if fields.get("username") == "u" and fields.get("response") == expected:
                return self.send(200, b"digest ok")
        scheme = 'Digest realm="nc", nonce="abc123", qop="auth"' if path == "/digest" else 'Basic realm="nc"'
        self.send(401, b"challenge body", headers=[("WWW-Authenticate", scheme)])

    def json_service(self, method, raw, body):
        """Answers like the suite's JSON services: 200 with Result, 500 with the exception object."""
        def reply(status, obj, encoding=None):
            data = json.dumps(obj).encode()
            headers = []
            if encoding:
                data = deflate_raw(data)
                headers.append(("Content-Encoding", encoding))
            self.send(status, data, "application/json; charset=utf-8", headers)

        if method == "Echo":
            params = json.loads(body) if body else None
            return reply(200, {"Result": params, "Raw": base64.b64encode(raw).decode()})
        if method == "Fail":
            return reply(500, {"Exception": {"ClassName": "EDatabaseError", "Message": "Device ID \"7\" does not exist"}})
        if method == "FailTopLevel":
            return reply(500, {"ClassName": "E", "Message": "m"})
        if method == "FailNotJson":
            return self.send(500, b"<html>Internal error</html>", "text/html")
        if method == "NotJson":
            return self.send(200, b"", "application/json")
        if method == "Deflated":
            return reply(200, {"Result": "inflated \u00fc"}, "DEFLATE")
        if method == "DeflatedLarge":
            return reply(200, {"Result": "x" * 100000}, "deflate")
        if method == "BadDeflate":
            return self.send(200, b"not deflate at all", "application/json", [("Content-Encoding", "deflate")])
        if method == "Missing":
            return self.send(404, b"gone", reason="Not Found")
        if method == "Port":
            return reply(200, {"Result": self.client_address[1]})
        if method == "Dropped":  # closes the connection after its reply without saying so
            self.close_connection = True
            return reply(200, {"Result": "dropped"})
        if method == "Chunked":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = json.dumps({"Result": "in chunks " + "y" * 5000}).encode()
            for part in (data[:7], data[7:4000], data[4000:]):
                self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\nTrailer: t\r\n\r\n")
            return None
        if method == "Truncated":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"Result":')
            self.close_connection = True
            return None
        return reply(500, {"Exception": {"ClassName": "Exception",
                                         "Message": "Web service does not contain a method named \"%s\"" % method}})

    def soap_reply(self, case):
        env = ('<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
               '<R xmlns="urn:t"><Text>%s</Text></R></soap:Body></soap:Envelope>')
        xml = "text/xml; charset=utf-8"
        if case == "utf16":
            return self.send(200, ('<?xml version="1.0" encoding="utf-16"?>' + env % "wide \u00e9").encode("utf-16"), xml)
        if case == "ansi":
            return self.send(200, (env % "ansi \u00e9 \u20ac").encode("cp1252"), xml)
        if case == "deflated":
            return self.send(200, deflate_raw((env % "inflated").encode()), xml, [("Content-Encoding", "deflate")])
        if case == "doctype":
            return self.send(200, ('<?xml version="1.0"?><!DOCTYPE r [<!ENTITY e "expanded">]>' + env % "&e;").encode(), xml)
        if case == "html":
            return self.send(500, b"<html><body>Server Error", "text/html")
        fault = ('<{p}:Envelope xmlns:{p}="{ns}"><{p}:Body><{p}:Fault><faultcode>{p}:Server</faultcode>%s'
                 '</{p}:Fault></{p}:Body></{p}:Envelope>')
        if case == "sfault":
            body = fault.format(p="s", ns="http://schemas.xmlsoap.org/soap/envelope/") % "<faultstring>s said no</faultstring>"
        elif case == "codeonly":
            body = fault.format(p="soap", ns="http://schemas.xmlsoap.org/soap/envelope/") % ""
        elif case == "otherfault":
            body = ('<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:x="urn:other">'
                    '<soap:Body><x:Fault><faultcode>x</faultcode></x:Fault></soap:Body></soap:Envelope>')
        else:
            return self.send(404, b"no such case")
        return self.send(500, body.encode(), xml)

    do_GET = do_POST = do_PUT = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


if __name__ == "__main__":
    pairs = list(zip(sys.argv[1::2], sys.argv[2::2])) or [("127.0.0.1", "0")]
    servers = [(Server6 if ":" in a else Server)((a, int(p)), Handler) for a, p in pairs]
    print("PORT %d" % servers[0].server_address[1], flush=True)
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    servers[0].serve_forever()
