"""The suite's UDP ports are the suite's alone: the discovery port 8000 that NCDBServer holds (and
NCServer's appliance discoverer beside it), the maker IP ports 20910 and 20911 and the CoIoT port 5683
that NCServer holds. Another account binds none of them on any address of this machine, however it
asks, whether the suite runs as root, as another user by hand, or as its services; the devices' and
the apps' datagrams reach only the suite. One that bound a port first keeps the suite from no more
than it holds, is named, and loses the port within seconds of letting it go."""
import contextlib
import socket
import subprocess
import sys
import time

import pytest
import requests

from ncsystem import AccountUdpSocket, as_account, read_logs, wait_for, wait_port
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


def held_by_someone(port, host="0.0.0.0"):
    """Whether a plain socket of root's cannot bind the port on the wildcard (IPv6 alone for "::")."""
    s = socket.socket(socket.AF_INET6 if host == "::" else socket.AF_INET, socket.SOCK_DGRAM)
    if host == "::":
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    try:
        s.bind((host, port))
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


@pytest.mark.parametrize("side", ["::", "0.0.0.0"])
def test_another_account_on_a_side_of_the_discovery_port_first_keeps_the_data_service_up(run, tmp_path, side):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(f"[Publisher]\r\nKey={KEY}\r\n")
    named = f"Discovery: UDP port 8000 on {'[::]' if side == '::' else side} is held by uid {GUEST}"
    with AccountUdpSocket(GUEST, side, 8000) as guest:
        db = run("NCDBServer")
        wait_port(8001)
        requests.post("http://127.0.0.1:8001/json/DBService/GetDBSchemaVersion", json={},
                      timeout=30).raise_for_status()
        db.wait_log(named)
        if side == "::":
            assert discovery_answer() == b"Command=Discover.Response"
        guest.release()
        db.wait_log("Discovery: UDP port 8000 is the server's again", 10)
    assert discovery_answer() == b"Command=Discover.Response"
    assert held_by_someone(8000) and held_by_someone(8000, "::")
    assert read_logs(data).count(named) == 1
    assert db.stop()[0] == 0


@pytest.mark.parametrize("addresses", [1, 20000])
def test_another_account_on_the_ipv6_side_of_the_device_ports_first_leaves_ipv4_to_the_suite(run, tmp_path, addresses):
    """Guest binds the IPv6 side of the maker IP and CoIoT ports before NCServer starts, on [::] or
    on many addresses (which needs no privilege): the maker IP devices are enumerated and switched
    over IPv4 all the same, for the holders are named off the interfaces' threads; each interface
    names guest once while it holds them (by count when many), and takes them whole within seconds
    of their being free."""
    first = "::" if addresses == 1 else "2001:db8:99::1"
    with contextlib.ExitStack() as stack:
        holders = [stack.enter_context(AccountUdpSocket(GUEST, first, port, count=addresses))
                   for port in (20910, 20911, 5683)]
        # The rig's start waits for the enumeration to reach every device.
        for rig in open_rig(run, tmp_path):
            assert [switch(rig, on) for on in (True, False)] == [(200, {"Result": True})] * 2
            assert switched_on(rig) is False

            def held(port):
                return (f"UDP port {port} on [::] is held by uid {GUEST}" +
                        ("" if addresses == 1 else f" on {addresses:,} addresses"))
            ip_line = f"Nidora IP: {held(20910)}; {held(20911)}: the maker IP devices are served on IPv4 meanwhile"
            shelly_line = f"Shelly: {held(5683)}: the Shelly devices' reports are heard on IPv4 meanwhile"
            rig.ctl.wait_log(ip_line)
            rig.ctl.wait_log(shelly_line)
            time.sleep(5)  # NCServer tries again every 2 s meanwhile
            for holder in holders:
                holder.release()
            rig.ctl.wait_log("Nidora IP: the interface's UDP ports are its own again", 10)
            rig.ctl.wait_log("Shelly: the interface's UDP ports are its own again", 10)
            assert all(held_by_someone(port, "::") for port in (20910, 20911, 5683))
            logs = read_logs(rig.ctl.data_dir)
            assert (logs.count(ip_line), logs.count(shelly_line)) == (1, 1), "said once, not at every try"
            assert "Could not open server socket" not in logs
            assert switch(rig, True) == (200, {"Result": True})
