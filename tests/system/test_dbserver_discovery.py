"""UDP discovery on port 8000: apps on the local network ask, the software edition answers."""
import errno
import os
import socket
import subprocess
import time

import pytest
import requests

from ncsystem import AccountUdpSocket, SysLog, read_logs, wait_for, wait_port

KEY = "ABCDEFGHIJ0123456789"
GUEST = 4272
NAME = socket.gethostname().split(".")[0].upper()[:15]


def expected_reply(port):
    return ("Command=Discover.Response\r\nServerType=Software\r\nServerSerialNumber=%s\r\nServerModel=Pin Wheel\r\n"
            "DeviceName=Pin Wheel in %s\r\nHTTPPort=%d\r\n" % (NAME, NAME, port)).encode()


def udp_socket(address=("127.0.0.1", 0), reuse=False):
    """reuse: bind beside the server's socket, as a program of its account may."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if reuse:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(address)
    s.settimeout(20)
    return s


def start_server(start, tmp_path, setup):
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(setup.replace("\n", "\r\n"))
    server = start("NCDBServer", data_dir=data)
    wait_port(8001)
    # Calls are answered once the start is over, and discovery is on by then.
    requests.post("http://127.0.0.1:8001/json/DBService/GetDBSchemaVersion", json={}, timeout=30).raise_for_status()
    return server


def test_a_request_without_key_is_answered_on_port_8000_of_the_sender(start, tmp_path):
    start_server(start, tmp_path, f"[Publisher]\nKey={KEY}\n")
    # Another loopback address, so that this socket and not the server's own gets port 8000's reply.
    with udp_socket(("127.0.0.2", 8000), reuse=True) as client:
        client.sendto(b"Command=discover", ("127.0.0.1", 8000))
        reply, sender = client.recvfrom(65536)
    assert reply == expected_reply(-1)
    assert sender[1] == 8000


@pytest.mark.parametrize("request_text", [
    "Command=Discover\r\nAccessKey=abcdefghij0123456789\r\n",
    "AccessKey=%s\rCommand=DISCOVER" % KEY,
    "Other=1\nCommand=Discover\nAccessKey=%s\n" % KEY,
])
def test_a_request_with_the_key_is_answered_on_the_senders_port(start, tmp_path, request_text):
    start_server(start, tmp_path, f"[Publisher]\nKey={KEY}\n[HTTP Server]\nPort=8001\n")
    with udp_socket() as client:
        client.sendto(request_text.encode(), ("127.0.0.1", 8000))
        assert client.recvfrom(65536)[0] == expected_reply(8001)


def test_wrong_requests_get_no_answer(start, tmp_path):
    start_server(start, tmp_path, f"[Publisher]\nKey={KEY}\n")
    wrong = [b"Command=Discover\r\nAccessKey=WRONGKEY", b"Command=Find\r\nAccessKey=" + KEY.encode(),
             b"AccessKey=" + KEY.encode(), b"", b"\xff\xfe garbage", os.urandom(3000)]
    with udp_socket() as silent, udp_socket() as asker:
        for datagram in wrong:
            silent.sendto(datagram, ("127.0.0.1", 8000))
        # Datagrams are answered in turn: once the last one is, the wrong ones had their chance.
        asker.sendto(("Command=Discover\r\nAccessKey=%s" % KEY).encode(), ("127.0.0.1", 8000))
        assert asker.recvfrom(65536)[0] == expected_reply(-1)
        silent.setblocking(False)
        with pytest.raises(BlockingIOError):
            silent.recvfrom(65536)


@pytest.mark.parametrize("appliance", [0, 1])
def test_only_the_software_edition_listens(start, tmp_path, appliance):
    server = start_server(start, tmp_path, f"[General]\nIsAppliance={appliance}\n")
    if appliance:
        server.wait_log("DBServer: Skipped remote control software installation: installer executable not found")
        with udp_socket(("0.0.0.0", 8000)):  # nobody holds the port
            pass
    else:
        with pytest.raises(OSError) as e:
            udp_socket(("0.0.0.0", 8000))  # the server holds it (a socket that does not ask to share cannot join)
        assert e.value.errno == errno.EADDRINUSE


def discovery_answered():
    """Whether the server answers an app's discovery request on this machine within a few seconds."""
    with udp_socket() as client:
        client.settimeout(3)
        client.sendto(("Command=Discover\r\nAccessKey=%s" % KEY).encode(), ("127.0.0.1", 8000))
        try:
            return client.recvfrom(65536)[0] == expected_reply(-1)
        except OSError:  # no answer in time, or nobody there
            return False


def taken_whole():
    """Whether another account can bind port 8000 on neither side now."""
    for host in ("0.0.0.0", "::"):
        try:
            AccountUdpSocket(GUEST, host, 8000).release()
            return False
        except AssertionError:
            pass
    return True


@pytest.mark.parametrize("held", ["::", ":: dual", "0.0.0.0", "127.0.0.1", "10.79.0.1"])
def test_the_data_service_starts_while_another_account_holds_the_discovery_port(request, start, tmp_path, held):
    """Any account may bind port 8000 while the server is not there, on the IPv6 side alone, on both
    or on an IPv4 address: the server starts all the same and serves port 8001, names the account
    once (not at every try), answers discovery on IPv4 when that side is its own, and takes the port
    whole within seconds of its being free."""
    host, _, dual = held.partition(" ")
    if host == "10.79.0.1":  # an interface's address
        subprocess.run(["ip", "address", "add", "10.79.0.1/32", "dev", "lo"], check=True)
        request.addfinalizer(lambda: subprocess.run(["ip", "address", "del", "10.79.0.1/32", "dev", "lo"]))
    with AccountUdpSocket(GUEST, host, 8000, dual=bool(dual)) as guest:
        server = start_server(start, tmp_path, f"[Publisher]\nKey={KEY}\n")
        where = f"[{host}]" if ":" in host else host
        named = f"Discovery: UDP port 8000 on {where} is held by uid {GUEST}"
        ipv6_alone = host == "::" and not dual
        server.wait_log(named + (": discovery is answered on IPv4 meanwhile" if ipv6_alone
                                 else ": the appliance search and the apps' discovery wait"))
        assert discovery_answered() == ipv6_alone
        time.sleep(5)  # the server tries again every 2 s meanwhile
        guest.release()
        server.wait_log("Discovery: UDP port 8000 is the server's again: discovery is answered", timeout=10)
    assert discovery_answered()
    assert taken_whole()
    assert read_logs(server.data_dir).count(named) == 1, "said once, not at every try"
    requests.post("http://127.0.0.1:8001/json/DBService/GetDBSchemaVersion", json={}, timeout=30).raise_for_status()
    assert server.stop()[0] == 0


def test_a_discovery_port_held_on_many_addresses_is_named_with_a_count_once_the_start_is_over(start, tmp_path):
    """Guest binds port 8000 on 40,000 loopback addresses before the server starts (all of 127/8 is
    this machine's): the data service starts as it does beside one, for the kernel's list is walked
    off the main loop and the line comes once the start is over; it names guest with a count, short
    enough for one datagram of the system log, where it arrives too."""
    syslog = SysLog(tmp_path / "syslog")
    named = (f"UDP port 8000 on 0.0.0.0 is held by uid {GUEST} on 40,000 addresses: the appliance search and the "
             "apps' discovery wait")
    with AccountUdpSocket(GUEST, "127.1.0.1", 8000, count=40000):
        data = tmp_path / "Data"
        data.mkdir()
        (data / "Setup.ini").write_text(f"[Publisher]\r\nKey={KEY}\r\n")
        server = start("NCDBServer", data_dir=data, env={"NC_SYSLOG_SOCKET": syslog.path})
        wait_port(8001)
        requests.post("http://127.0.0.1:8001/json/DBService/GetDevices", json={}, timeout=30).raise_for_status()
        syslog.wait(named)
        server.wait_log("Discovery: " + named)
    events = list(syslog.lines)
    started = next(i for i, line in enumerate(events) if "successfully started" in line)
    held = next(i for i, line in enumerate(events) if named in line)
    assert started < held, "named before the start was over"
    assert max(len(line) for line in events) < 1024
    assert server.stop()[0] == 0
