#!/usr/bin/python3
"""Requests relayed by NCPublisher from a stand-in tunnel server (tests/system/tunnel_peers.py) to
nginx on port 26334, against the same requests relayed by socat to the same nginx in the same run:
requests per second for 1 KiB answers and bytes per second for a 4 MiB answer, each as a ratio to
socat's, and the relay's added 99th-percentile latency over requests straight to nginx.

The client side is the same Python code on both roads: it sends a request on a connection (an idle
tunnel connection of the publisher's pool, or a new connection to socat) and reads the answer to
the connection's close. NCDBServer runs too, since the publisher reads its key there.

Run as root inside a namespace of its own, with the programs built in Release:
    NC_PROGRAM_DIR=build/bench/Server tests/system/nsrun /usr/bin/python3 bench/publisher_relay.py [requests]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import Program, wait_for, wait_port  # noqa: E402
from tunnel_peers import Directory, TunnelServer  # noqa: E402

SOCAT_PORT = 26335
NGINX_CONF = """
daemon off;
worker_processes 1;
error_log stderr error;
pid {root}/nginx.pid;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {root}/tmp; proxy_temp_path {root}/tmp; fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp; scgi_temp_path {root}/tmp;
    server {{ listen 127.0.0.1:26334; root {root}/www; }}
}}
"""


def read_to_close(conn):
    data = b""
    while chunk := conn.recv(262144):
        data += chunk
    return data


def direct(port, request):
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(request)
        return read_to_close(c)


def measure(send, request, count, expect):
    latencies = []
    began = time.perf_counter()
    for _ in range(count):
        t = time.perf_counter()
        answer = send(request)
        latencies.append(time.perf_counter() - t)
        assert answer.endswith(expect), answer[:200]
    return time.perf_counter() - began, sorted(latencies)


def p99(latencies):
    return latencies[int(len(latencies) * 0.99) - 1]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    small, large = os.urandom(1024), os.urandom(4 << 20)
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        tmp.chmod(0o755)  # nginx's workers read the files as another user
        (tmp / "www").mkdir()
        (tmp / "tmp").mkdir()
        (tmp / "www" / "1k").write_bytes(small)
        (tmp / "www" / "4m").write_bytes(large)
        (tmp / "nginx.conf").write_text(NGINX_CONF.format(root=tmp))
        data = tmp / "Data"
        data.mkdir()
        (data / "Setup.ini").write_text("[Publisher]\r\nDirectoryHost=127.0.0.10\r\n")
        nginx = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-c", str(tmp / "nginx.conf")])
        socat = subprocess.Popen(["socat", f"TCP-LISTEN:{SOCAT_PORT},bind=127.0.0.1,fork,reuseaddr",
                                  "TCP:127.0.0.1:26334"])
        tunnel, directory = TunnelServer("127.0.0.2"), Directory(["127.0.0.2"])
        db = Program("NCDBServer", data, (), {"NC_SYSTEMCTL": "/bin/true"}, output=subprocess.DEVNULL)
        publisher = None
        try:
            wait_port(26334)
            wait_port(SOCAT_PORT)
            wait_port(8001)
            publisher = Program("NCPublisher", data, (), None, output=subprocess.DEVNULL)
            wait_for(lambda: tunnel.idle() >= 1, 30, what="the publisher's pool")
            through_tunnel = tunnel.request
            small_request = b"GET /1k HTTP/1.0\r\nHost: bench\r\n\r\n"  # each road closes after one answer
            large_request = b"GET /4m HTTP/1.0\r\nHost: bench\r\n\r\n"
            for send in (through_tunnel, lambda r: direct(SOCAT_PORT, r), lambda r: direct(26334, r)):
                measure(send, small_request, 50, small)  # warm up
            t_pub, lat_pub = measure(through_tunnel, small_request, count, small)
            t_socat, lat_socat = measure(lambda r: direct(SOCAT_PORT, r), small_request, count, small)
            _, lat_nginx = measure(lambda r: direct(26334, r), small_request, count, small)
            big = 20
            tb_pub, _ = measure(through_tunnel, large_request, big, large)
            tb_socat, _ = measure(lambda r: direct(SOCAT_PORT, r), large_request, big, large)
            rps_pub, rps_socat = count / t_pub, count / t_socat
            bps_pub, bps_socat = big * len(large) / tb_pub, big * len(large) / tb_socat
            print(f"1 KiB answers: publisher {rps_pub:.0f}/s, socat {rps_socat:.0f}/s, "
                  f"ratio {rps_pub / rps_socat:.2f} (target >= 0.5)")
            print(f"4 MiB answers: publisher {bps_pub / 1e6:.0f} MB/s, socat {bps_socat / 1e6:.0f} MB/s, "
                  f"ratio {bps_pub / bps_socat:.2f} (target >= 0.5)")
            added = (p99(lat_pub) - p99(lat_nginx)) * 1000
            print(f"p99 latency: publisher {p99(lat_pub) * 1000:.2f} ms, socat {p99(lat_socat) * 1000:.2f} ms, "
                  f"nginx {p99(lat_nginx) * 1000:.2f} ms; added by the publisher {added:.2f} ms (target < 5)")
        finally:
            if publisher:
                publisher.stop()
            db.stop()
            tunnel.kill()
            directory.close()
            for p in (socat, nginx):
                p.terminate()
                p.wait()


if __name__ == "__main__":
    main()
