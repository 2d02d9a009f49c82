"""The suite's UDP ports are the suite's alone: the discovery port 8000 that NCDBServer holds (and
NCServer's appliance discoverer beside it), the maker IP ports 20910 and 20911 and the CoIoT port 5683
that NCServer holds. Another account binds none of them on any address of this machine, however it
asks, whether the suite runs as root, as another user by hand, or as its services; the devices' and
the apps' datagrams reach only the suite."""
import socket
import subprocess
import sys

import requests

from ncsystem import as_account, read_logs, wait_for
from test_local_listeners import GUEST, run, switch, switched_on  # noqa: F401 (run is a fixture)
from test_nidoraip import open_rig

PORTS = (8000, 20910, 20911, 5683)
KEY = "ABCDEFGHIJ0123456789"

# Binds every port given on every address of this machine (the rig's own among them), every way an
# account may ask to share, and bound to lo; holds what it could bind, reading what comes, until its
# input ends. Says "bound ..." for each, then "ready", and at the end how many datagrams it took.
_GUEST = r'''
import selectors, socket, sys
rig = sys.argv[1]
ports = [int(p) for p in sys.argv[2:]]
addresses = [("0.0.0.0", False), (rig, False), ("127.0.0.1", False), ("::", False), ("::", True), ("::1", False),
             ("::ffff:127.0.0.1", True), ("::ffff:" + rig, True)]
sel = selectors.DefaultSelector()
sel.register(sys.stdin, selectors.EVENT_READ)
for port in ports:
    for address, dual in addresses:
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        for how in range(8):
            s = socket.socket(family, socket.SOCK_DGRAM)
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0 if dual else 1)
            if how & 1:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if how & 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            if how & 4:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"lo")
            try:
                s.bind((address, port))
            except OSError:
                s.close()
                continue
            print("bound", address, port, "dual" if dual else "", how, flush=True)
            sel.register(s, selectors.EVENT_READ)
print("ready", flush=True)
taken = 0
while True:
    for key, _ in sel.select():
        if key.fileobj is sys.stdin:
            print("took", taken, flush=True)
            sys.exit(0)
        key.fileobj.recv(65536)
        taken += 1
'''


def held_by_someone(port):
    """Whether a plain socket of root's cannot bind the port on the wildcard."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        return False
    except OSError:
        return True
    finally:
        s.close()


def discovery_answer():
    """The first line of the database server's answer to an app's discovery request on this machine
    (with the key: to the app's own port); None when none comes."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as app:
        app.settimeout(10)
        app.bind(("127.0.0.1", 0))
        app.sendto(f"Command=Discover\r\nAccessKey={KEY}\r\n".encode(), ("127.0.0.1", 8000))
        try:
            return app.recvfrom(65536)[0].split(b"\r\n")[0]
        except socket.timeout:
            return None


def test_no_other_account_binds_beside_the_suites_udp_ports(run, tmp_path):
    # An appliance to look for: the discoverer binds the rig's address on port 8000 beside the
    # database server's wildcard socket, as the suite's account.
    setup = f"[Publisher]\r\nKey={KEY}\r\n[Nidora ZB Interface]\r\nEnabled=1\r\nComPort=serial:ABC123\r\n"
    for rig in open_rig(run, tmp_path, setup=setup):
        wait_for(lambda: all(held_by_someone(p) for p in PORTS), 30, what="the suite to hold its ports")
        rig.ctl.wait_log("could not be opened: Could not locate ethernet interface ABC123", 30)
        assert "bind to 10.77.0.1:8000" not in rig.logs()

        guest = subprocess.Popen(as_account(GUEST, [sys.executable, "-c", _GUEST, "10.77.0.1", *map(str, PORTS)]),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            said = []
            while not said or said[-1] != "ready":
                line = guest.stdout.readline()
                assert line, f"the guest ended: {said}"
                said.append(line.strip())
            # Commands and their answers, the devices' reports and an app's discovery meanwhile.
            switched = [switch(rig, on) for on in (True, False, True)]
            answer = discovery_answer()
            guest.stdin.close()
            took = guest.stdout.readline().strip()
            assert guest.wait(timeout=20) == 0
        finally:
            if guest.poll() is None:
                guest.kill()
                guest.wait()
        assert said == ["ready"]
        assert took == "took 0"
        assert switched == [(200, {"Result": True})] * 3
        assert switched_on(rig) is True
        assert answer == b"Command=Discover.Response"
        assert "bind to 10.77.0.1:8000" not in read_logs(rig.ctl.data_dir)
