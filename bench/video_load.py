"""Loads a video worker in the test rig and prints its costs as ratios.

    tests/system/nsrun /usr/bin/python3 bench/video_load.py [seconds]

Runs NCDBServer and NCVideoThreadMJ from NC_PROGRAM_DIR (point it at a Release build,
build/bench/Server) and prints:
- the worker's CPU time while idle, as a share of one core (target: under 0.5%);
- the worker's CPU time on a 25 fps 640x480 stream from ffmpeg, against ffmpeg's own (target: at
  most 20%);
- the delay from a part's last byte on the camera's socket to its new frame id in the region,
  p50 and p99 (target: p99 under 20 ms), measured by a reader in a process of its own, beside the
  delay of the same parts to a plain socket reader through the same loopback (the machine's own).
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "system"))

from ncsystem import Program, program, wait_for, wait_port  # noqa: E402
from videorig import FfmpegCamera, Region, StandIn, add_camera as store_camera, ffmpeg_frames  # noqa: E402



def cpu_seconds(pid):
    """Time on a CPU of every thread of the process, to the nanosecond (schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def measure(pids, seconds):
    before = [cpu_seconds(p) for p in pids]
    time.sleep(seconds)
    return [cpu_seconds(p) - b for p, b in zip(pids, before)]


def add_camera(address):
    return store_camera("AXIS-DVR", address)[0]


def start_worker(data, endpoint):
    return Program("NCVideoThreadMJ", data, [str(endpoint)], cwd=os.path.dirname(program("NCVideoThreadMJ")))


def keep_watching(region, stop):
    while not stop.is_set():
        try:
            region.request()
        except OSError:
            pass
        stop.wait(1)


# The reader watches the picture's sequence number (in a comment near its start) every 0.2 ms: the
# writer sets the frame ID just before it copies the picture, under a lock a script cannot take,
# so a change of the ID alone may still show the previous picture; the copy writes the start
# first, microseconds before the end. It sleeps between looks: a reader that spins would keep the
# worker off the CPU they share.
READER = r"""
import mmap, os, struct, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
os.nice(-10)
with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
    last = None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.0002)
        head = m[16:16 + 400]
        at = head.find(b"seq=")
        if at < 0:
            continue
        stop = head.find(b";", at)
        if stop < 0:
            continue
        seq = int(head[at + 4:stop])
        if seq != last:
            print(time.monotonic_ns(), seq, flush=True)
            last = seq
"""


def with_sequence(picture, seq):
    """The picture with a comment naming its sequence number, right after its JFIF segment."""
    end = 4 + int.from_bytes(picture[4:6], "big")
    text = b"seq=%d;" % seq
    return picture[:end] + b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text + picture[end:]


def send_parts(write, frames, sent, seconds):
    """Parts at 25 per second, each picture carrying its sequence number; sent[seq] is the moment
    its last byte was handed to the socket."""
    seq, end = 0, time.monotonic() + seconds + 30
    while time.monotonic() < end:
        picture = with_sequence(frames[seq % len(frames)], seq)
        write(b"--camb\r\nContent-Length: %d\r\n\r\n" % len(picture) + picture + b"\r\n")
        sent[seq] = time.monotonic_ns()
        seq += 1
        time.sleep(0.04)


# The reference: the same parts to a plain socket reader at the same priority as the region's
# reader, through the same loopback and under the same load; it notes when each part's last byte
# has arrived.
RECEIVER = r"""
import os, socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
os.nice(-10)
s = socket.create_connection(("127.0.0.1", port))
f = s.makefile("rb")
end = time.monotonic() + seconds
while time.monotonic() < end:
    f.readline()
    length = int(f.readline().split(b":")[1])
    f.readline()
    part = f.read(length + 2)
    at = part.find(b"seq=")
    print(time.monotonic_ns(), int(part[at + 4:part.index(b";", at)]), flush=True)
"""


def percentiles(lines, sent):
    delays = sorted((seen - sent[seq]) / 1e6 for seen, seq in ((int(a), int(b)) for a, b in
                                                                 (line.split() for line in lines.splitlines()))
                    if seq in sent)
    if not delays:
        return None
    return delays[len(delays) // 2], delays[min(len(delays) - 1, int(len(delays) * 0.99))], len(delays)


def reference_latency(frames, seconds):
    sent = {}
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)

    def serve():
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            send_parts(connection.sendall, frames, sent, seconds)
        except OSError:
            pass
        connection.close()

    threading.Thread(target=serve, daemon=True).start()
    receiver = subprocess.run([sys.executable, "-c", RECEIVER, str(listener.getsockname()[1]),
                               str(seconds)], capture_output=True, text=True, timeout=seconds + 60)
    listener.close()
    return percentiles(receiver.stdout, sent)


def latency(data, frames, seconds):
    sent = {}

    def stream(request):
        # The last byte leaves at once: Nagle's wait for an acknowledgement would be counted.
        request.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request.send_response(200)
        request.send_header("Content-Type", "multipart/x-mixed-replace; boundary=camb")
        request.end_headers()
        send_parts(request.wfile.write, frames, sent, seconds)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stream})
    endpoint = add_camera(f"127.0.0.1:{cam.port}")
    worker = start_worker(data, endpoint)
    region = Region(endpoint)
    wait_for(region.exists, 60, what="the region")
    stop = threading.Event()
    threading.Thread(target=keep_watching, args=(region, stop), daemon=True).start()
    region.wait_live(30)
    reader = subprocess.run([sys.executable, "-c", READER, region.path, str(seconds)],
                            capture_output=True, text=True, timeout=seconds + 60)
    stop.set()
    worker.kill()
    cam.stop()
    return percentiles(reader.stdout, sent)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "Data")
        db = Program("NCDBServer", data, env={"NC_SYSTEMCTL": "/bin/true"})
        try:
            wait_port(8001, timeout=60)
            camera = FfmpegCamera(size="640x480", rate=25)
            endpoint = add_camera(f"127.0.0.1:{camera.port}")
            worker = start_worker(data, endpoint)
            region = Region(endpoint)
            region.wait_picture(60)  # the start's work (fonts, the first status picture) is done
            time.sleep(1)
            # The periodic camera test comes 15 s after the start at the earliest.
            window = min(seconds, 10.0)
            idle = measure([worker.proc.pid], window)[0] / window
            print(f"idle worker: {idle * 100:.3f}% of a core (target < 0.5%)")
            stop = threading.Event()
            threading.Thread(target=keep_watching, args=(region, stop), daemon=True).start()
            region.wait_live(30)
            time.sleep(1)
            worker_cpu, ffmpeg_cpu = measure([worker.proc.pid, camera.proc.pid], seconds)
            print(f"streaming 640x480 at 25 fps: worker {worker_cpu:.2f} s, ffmpeg {ffmpeg_cpu:.2f} s of CPU, "
                  f"ratio {worker_cpu / ffmpeg_cpu:.3f} (target <= 0.2)")
            stop.set()
            worker.kill()
            camera.stop()
            frames = ffmpeg_frames(25, size="640x480")
            result, reference = latency(data, frames, seconds), reference_latency(frames, seconds)
            if result and reference:
                print(f"last byte to new frame id: p50 {result[0]:.2f} ms, p99 {result[1]:.2f} ms over {result[2]} "
                      f"pictures (target p99 < 20 ms); the same parts to a plain socket reader: p50 "
                      f"{reference[0]:.2f} ms, p99 {reference[1]:.2f} ms; ratio of the p99s {result[1] / reference[1]:.2f}")
            else:
                print("no pictures reached the reader")
        finally:
            db.kill()


if __name__ == "__main__":
    main()
