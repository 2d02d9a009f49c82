"""pyftpdlib serving a folder on loopback for the FTP client's tests.

Usage: ftp_peer.py ROOT. It prints "PORT <n>" once it listens. Its greeting is longer than 75
characters, which pyftpdlib sends as a multi-line reply ("220-<banner>", then "220 ").

Every user has the password "p&w" and ROOT as home; some users change what the server does:
  u         nothing
  nopasv    PASV is answered "502 PASV refused for this user." (the client must fall back to PORT)
  masq      PASV announces 10.99.99.99 instead of the server's own address
  intruder  on PORT, a connection from 127.0.0.2 reaches the client's data port before the server's
            own and sends "intruder"; when the client has gone, ROOT/intruder.txt tells what that
            connection saw: "closed" (the client closed it unread), "open", or "got <bytes>"
  announce  SIZE is refused, and the reply that opens a download names the file's size in bytes
            ("... (300000 bytes).")
For every user, a file whose name begins with "cut-" is sent only as far as its first 1000 bytes;
the transfer then ends as a whole one does, with "226 Transfer complete."
A file whose name begins with "over-" is announced as 10 bytes long (SIZE, or the reply that opens
the download) and sent whole; "over-flood" sends 64 MiB whatever the file holds, and when its
transfer ends ROOT/served.txt tells how many of them the server could hand to the connection.
"""
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

PASSWORD = "p&w"
USERS = ("u", "nopasv", "masq", "intruder", "announce")
CUT_AT = 1000
ANNOUNCED = 10
FLOOD = 64 << 20


class CutFile:
    """A file that ends early for whoever reads it (and has no descriptor to send it whole by)."""

    def __init__(self, f, size):
        self.f, self.left = f, size
        self.name, self.closed = f.name, False

    def read(self, n=-1):
        data = self.f.read(self.left if n < 0 else min(n, self.left))
        self.left -= len(data)
        return data

    def seek(self, *args):
        return self.f.seek(*args)

    def tell(self):
        return self.f.tell()

    def close(self):
        self.closed = True
        self.f.close()


class FloodFile:
    """FLOOD bytes for whoever reads it, whatever the file holds; served.txt gets what was read."""

    def __init__(self, f):
        self.f, self.name, self.closed = f, f.name, False
        self.read_bytes = 0

    def read(self, n=-1):
        n = FLOOD - self.read_bytes if n < 0 else min(n, FLOOD - self.read_bytes)
        self.read_bytes += n
        return b"f" * n

    def seek(self, *args):
        return 0

    def tell(self):
        return self.read_bytes

    def close(self):
        if not self.closed:
            self.closed = True
            self.f.close()
            # Written aside and renamed: the test polls for the file and reads it at once.
            path = os.path.join(os.path.dirname(self.name), "served.txt")
            with open(path + ".part", "w") as out:
                out.write(str(self.read_bytes))
            os.replace(path + ".part", path)


class CuttingFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "r" in mode and os.path.basename(filename).startswith("cut-"):
            return CutFile(f, CUT_AT)
        if "r" in mode and os.path.basename(filename) == "over-flood":
            return FloodFile(f)
        return f


class Handler(FTPHandler):
    banner = "NidoraCore test server: a greeting long enough to be sent as a multi-line reply"
    intruders = []
    auth_failed_timeout = 0  # a wrong password is answered at once
    abstracted_fs = CuttingFS
    retr_size = None

    def ftp_SIZE(self, path):
        if self.username == "announce":
            return self.respond("502 SIZE not offered to this user.")
        if os.path.basename(path).startswith("over-") and os.path.isfile(path):
            return self.respond("213 %d" % ANNOUNCED)
        return super().ftp_SIZE(path)

    def ftp_RETR(self, file):
        self.retr_size = os.path.getsize(file) if os.path.isfile(file) else None
        if os.path.basename(file).startswith("over-") and self.retr_size is not None:
            self.retr_size = ANNOUNCED
        return super().ftp_RETR(file)

    def respond(self, resp, *args, **kwargs):
        if self.username == "announce" and resp[:4] in ("125 ", "150 ") and self.retr_size is not None:
            resp = "%s (%d bytes)." % (resp.rstrip("."), self.retr_size)
        return super().respond(resp, *args, **kwargs)

    def ftp_PASV(self, line):
        if self.username == "nopasv":
            return self.respond("502 PASV refused for this user.")
        self.masquerade_address = "10.99.99.99" if self.username == "masq" else None
        return super().ftp_PASV(line)

    def ftp_PORT(self, line):
        if self.username == "intruder":
            numbers = [int(x) for x in line.split(",")]
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.connect(("%d.%d.%d.%d" % tuple(numbers[:4]), numbers[4] * 256 + numbers[5]))
            s.sendall(b"intruder")
            self.intruders.append(s)
        return super().ftp_PORT(line)

    def report_intruder(self):
        for s in self.intruders:
            s.setblocking(False)
            try:
                data = s.recv(100)
                seen = "closed" if data == b"" else "got %r" % data
            except BlockingIOError:
                seen = "open"
            except ConnectionResetError:
                seen = "closed"
            s.close()
            # Written aside and renamed: the test polls for the file and reads it at once.
            path = self.authorizer.get_home_dir(self.username) + "/intruder.txt"
            with open(path + ".part", "w") as f:
                f.write(seen)
            os.replace(path + ".part", path)
        self.intruders.clear()

    def on_disconnect(self):
        # Once the client has gone it has long dealt with the intruder (which came first).
        self.report_intruder()


def main():
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    for user in USERS:
        authorizer.add_user(user, PASSWORD, sys.argv[1], perm="elradfmwMT")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
