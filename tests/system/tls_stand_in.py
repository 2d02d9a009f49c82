"""What the TLS stand-ins of the cloud services share: a certificate for 127.0.0.1 and localhost from
a CA that python3-trustme makes per run (clients trust it through NC_CA_FILE), and a threading HTTP
server that wraps each accepted connection."""
import os
import socket
import ssl
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import trustme


def trusted_context(ca_path=None, prefix="ca-"):
    """A server context with a fresh CA's certificate, and the file the CA is written to (a temporary
    one when ca_path is None)."""
    ca = trustme.CA()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ca.issue_cert("127.0.0.1", "localhost").configure_cert(context)
    if ca_path is None:
        fd, ca_path = tempfile.mkstemp(suffix=".pem", prefix=prefix)
        os.close(fd)
    ca.cert_pem.write_to_path(ca_path)
    return context, ca_path


class TLSServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        # Head and body go out in separate writes; without this the second waits for a delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The handshake runs on the connection's own thread, at its first read.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


class SecondHost:
    """Another HTTPS server with the stand-in's certificate, reached as localhost where the stand-in is
    reached as 127.0.0.1: what a redirect to another host would bring there. Records every request as
    (method, path, body) and answers each with an empty JSON object."""

    def __init__(self, context):
        host = self
        self.requests = []
        self.lock = threading.Lock()

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self):
                try:
                    body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                except (ssl.SSLError, OSError):
                    self.close_connection = True
                    return
                with host.lock:
                    host.requests.append((self.command, self.path, body))
                self.send_response(200)
                self.send_header("Content-Type", "application/json; charset=utf-8")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")

            do_GET = do_POST = _record

        self.server = TLSServer(("127.0.0.1", 0), Handler, context)
        self.url = "https://localhost:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def seen(self):
        with self.lock:
            return list(self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def send_redirect(handler, location):
    """A 307 (method and body kept) to location."""
    handler.send_response(307)
    handler.send_header("Location", location)
    handler.send_header("Content-Length", "0")
    handler.end_headers()
