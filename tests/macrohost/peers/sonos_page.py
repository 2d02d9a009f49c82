"""A stand-in for the Sonos command page of the local web server, on loopback.

POST /sonos/sonoscommand.aspx answers by the player's UDN (see REPLIES; any other player "Ok="), and
a player whose UDN begins "notrack" refuses "trackuriset" only. "hang" never answers. GET /calls
gives every command request so far, one line each: the method, the path with its query, and the
length of the body. It prints "PORT <n>" once it listens.
"""
import http.server
import sys
import threading
import urllib.parse

REPLIES = {
    "lower": (200, b"ok=fine"),
    "msg": (200, b"Msg=queued"),
    "unknown": (200, b"Error=Unknown player"),
    "done": (200, b"Done"),
    "empty": (200, b""),
    "status500": (500, b"Ok=but broken"),
    "latin": (200, b"Error=caf\xe9"),
}

calls = []
lock = threading.Lock()
forever = threading.Event()


class Page(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with lock:
            body = "".join(line + "\n" for line in calls).encode()
        self.answer(200, body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        with lock:
            calls.append(f"POST {self.path} {length}")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        udn = query.get("UDN", [""])[0]
        command = query.get("command", [""])[0]
        if udn == "hang":
            forever.wait()
            return
        if udn.startswith("notrack") and command == "trackuriset":
            self.answer(200, b"Error=No such track")
            return
        self.answer(*REPLIES.get(udn, (200, b"Ok=done")))

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
