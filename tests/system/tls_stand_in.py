"""What the TLS stand-ins of the cloud services share: a certificate for 127.0.0.1 and localhost from
a CA that python3-trustme makes per run (clients trust it through NC_CA_FILE), and a threading HTTP
server that wraps each accepted connection."""
import os
import socket
import ssl
import tempfile
from http.server import ThreadingHTTPServer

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
