"""UDP discovery on port 8000: apps on the local network ask, the software edition answers."""
import errno
import os
import socket

import pytest
import requests

from ncsystem import wait_port

KEY = "ABCDEFGHIJ0123456789"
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
