#!/usr/bin/python3
"""Frames from the ZigBee coordinator to a port-9000 client: NCServer against a plain Python relay
from a pseudo-terminal to TCP, in the same run. Runs in the ZigBee rig, with the Release build:

    NC_PROGRAM_DIR=build/bench/Server tests/system/nsrun tests/system/zbrig /usr/bin/python3 bench/zigbee_link_load.py [frames] [idle seconds]

The coordinator simulator (tests/system/xbeesim.py, in this process) is plugged in as /dev/ttyUSB0.
Throughput: the frames (0x91, 60 data bytes each) are written as fast as the port takes them and
counted at the client. Latency: 2000 frames one per millisecond, from the write into the
pseudo-terminal to the client's read. Idle: NCServer's processor time over the idle seconds with the
coordinator open and a client connected."""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "system"))
import xbeesim  # noqa: E402
from ncsystem import Program, read_logs, wait_for, wait_port  # noqa: E402

SIZE = 600
DATA_BYTES = 60
LATENCY_FRAMES = 2000


def explicit_frame(sequence):
    data = struct.pack(">I", sequence) + bytes(DATA_BYTES - 4)
    body = bytes([0x91]) + bytes.fromhex("0013A20040000001") + struct.pack(">HBBHHB", 0x1234, 1, 1, 6, 0x0104, 1)
    return xbeesim.frame(body + data)


def sequence_of(record):
    return struct.unpack(">I", record[19:23])[0]


def relay(slave_path, port):
    """The reference: frames read from the pseudo-terminal, each sent on as a 600-byte record."""
    import termios
    import tty
    fd = os.open(slave_path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    print("ready", flush=True)
    client, _ = listener.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return
        buffer += chunk
        out = []
        while len(buffer) >= 4:
            start = buffer.find(b"\x7e")
            if start < 0:
                buffer = b""
                break
            buffer = buffer[start:]
            length = (buffer[1] << 8) | buffer[2]
            if len(buffer) < length + 4:
                break
            data, buffer = buffer[3:3 + length], buffer[4 + length:]
            packet = data[1:9] + struct.pack("<HBBHHBB", *struct.unpack(">H", data[9:11]), data[11], data[12],
                                             *struct.unpack(">HH", data[13:17]), 0, length - 18) + data[18:]
            out.append(bytes([0]) + packet.ljust(SIZE - 1, b"\0"))
        if out:
            client.sendall(b"".join(out))


class Reader(threading.Thread):
    """Reads 600-byte records and notes when each frame arrived."""

    def __init__(self, sock):
        super().__init__(daemon=True)
        self.sock, self.arrived = sock, {}

    def run(self):
        data = b""
        while True:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                return
            now = time.perf_counter()
            data += chunk
            whole = len(data) - len(data) % SIZE
            for at in range(0, whole, SIZE):
                if data[at] == 0:
                    self.arrived[sequence_of(data[at:at + SIZE])] = now
            data = data[whole:]


def measure(write, client, frames):
    reader = Reader(client)
    reader.start()
    start = time.perf_counter()
    write(b"".join(explicit_frame(i) for i in range(frames)))
    wait_for(lambda: len(reader.arrived) >= frames, 120, what="the frames")
    rate = frames / (max(reader.arrived.values()) - start)
    reader.arrived.clear()
    sent = {}
    base = frames
    for i in range(LATENCY_FRAMES):
        sent[base + i] = time.perf_counter()
        write(explicit_frame(base + i))
        time.sleep(0.001)
    wait_for(lambda: len(reader.arrived) >= LATENCY_FRAMES, 60, what="the paced frames")
    delays = sorted((reader.arrived[s] - t) * 1000 for s, t in sent.items())
    return rate, delays[len(delays) // 2], delays[int(len(delays) * 0.99)]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    folder = tempfile.mkdtemp()
    data = os.path.join(folder, "Data")
    os.makedirs(data)
    with open(os.path.join(data, "Setup.ini"), "w") as f:
        f.write("[Nidora ZB Interface]\r\nEnabled=1\r\nComPort=/dev/ttyUSB0\r\n")
    module = xbeesim.Module("/dev/ttyUSB0", False, "")
    db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"})
    ctl = None
    try:
        wait_port(8001)
        ctl = Program("NCServer", data, env={"NC_SERVER_DIR": folder})
        wait_port(9000)
        wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(data), 30, what="the set-up")
        client = socket.create_connection(("127.0.0.1", 9000))
        ours = measure(lambda b: module.write(b), client, frames)
        before, started = cpu_seconds(ctl.proc.pid), time.monotonic()
        time.sleep(idle)
        busy = (cpu_seconds(ctl.proc.pid) - before) / (time.monotonic() - started)
        client.close()
    finally:
        if ctl:
            ctl.stop()
        db.stop()
    # The reference on a pseudo-terminal of its own.
    master, slave = os.openpty()
    slave_path = os.ttyname(slave)
    os.close(slave)
    peer = subprocess.Popen([sys.executable, __file__, "--relay", slave_path, "9100"], stdout=subprocess.PIPE, text=True)
    assert peer.stdout.readline().strip() == "ready"
    client = socket.create_connection(("127.0.0.1", 9100))

    def write_all(b):
        view = memoryview(b)
        while view:
            view = view[os.write(master, view):]
    reference = measure(write_all, client, frames)
    client.close()
    peer.kill()
    module.unplug()
    print(f"frames per second: NCServer {ours[0]:.0f}, relay {reference[0]:.0f}, ratio {ours[0] / reference[0]:.2f} "
          "(target at least 0.5)")
    print(f"delay p50/p99 ms: NCServer {ours[1]:.2f}/{ours[2]:.2f}, relay {reference[1]:.2f}/{reference[2]:.2f}, "
          f"p99 difference {ours[2] - reference[2]:+.2f} ms (target at most +2)")
    print(f"idle: NCServer {busy * 100:.3f}% of a core over {idle:.0f} s (target under 0.5%)")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--relay":
        relay(sys.argv[2], int(sys.argv[3]))
    else:
        main()
