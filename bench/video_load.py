"""Loads a video worker in the test rig and prints its costs as ratios.

    tests/system/nsrun /usr/bin/python3 bench/video_load.py [seconds]

Runs NCDBServer and NCVideoThreadMJ from NC_PROGRAM_DIR (point it at a Release build,
build/bench/Server) and prints:
- the worker's CPU time while idle, as a share of one core (target: under 0.5%);
- the worker's CPU time on a 25 fps 640x480 stream from ffmpeg, against ffmpeg's own (target: at
  most 20%);
- the delay from a part's last byte on the camera's socket to its new frame id in the region,
  p50 and p99 (target: p99 under 20 ms), measured by a reader in a process of its own.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "system"))

from ncsystem import Program, program, wait_for, wait_port  # noqa: E402
from videorig import FfmpegCamera, Region, StandIn, add_camera as store_camera, ffmpeg_frames  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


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


READER = r"""
import mmap, struct, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
    last = struct.unpack_from("<i", m, 4)[0]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now_id = struct.unpack_from("<i", m, 4)[0]
        if now_id != last:
            seen = time.monotonic_ns()
            last = now_id
            head = m[16:16 + 400]
            at = head.find(b"seq=")
            if at >= 0:
                print(seen, int(head[at + 4:head.index(b";", at)]), flush=True)
"""


def with_sequence(picture, seq):
    """The picture with a comment naming its sequence number, right after its JFIF segment."""
    end = 4 + int.from_bytes(picture[4:6], "big")
    text = b"seq=%d;" % seq
    return picture[:end] + b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text + picture[end:]


def latency(data, seconds):
    frames = ffmpeg_frames(25, size="640x480")
    sent = {}

    def stream(request):
        request.send_response(200)
        request.send_header("Content-Type", "multipart/x-mixed-replace; boundary=camb")
        request.end_headers()
        seq = 0
        while True:
            picture = with_sequence(frames[seq % len(frames)], seq)
            request.wfile.write(b"--camb\r\nContent-Length: %d\r\n\r\n" % len(picture) + picture + b"\r\n")
            request.wfile.flush()
            sent[seq] = time.monotonic_ns()
            seq += 1
            time.sleep(0.04)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stream})
    endpoint = add_camera(f"127.0.0.1:{cam.port}")
    worker = start_worker(data, endpoint)
    region = Region(endpoint)
    wait_for(region.exists, 60, what="the region")
    stop = threading.Event()
    threading.Thread(target=keep_watching, args=(region, stop), daemon=True).start()
    region.wait_live(30)
    reader = subprocess.run([sys.executable, "-c", READER, region.path, str(seconds)], capture_output=True, text=True,
                            timeout=seconds + 60)
    stop.set()
    delays = []
    for line in reader.stdout.splitlines():
        seen, seq = (int(x) for x in line.split())
        if seq in sent:
            delays.append((seen - sent[seq]) / 1e6)
    worker.kill()
    cam.stop()
    delays.sort()
    if not delays:
        return None
    return delays[len(delays) // 2], delays[min(len(delays) - 1, int(len(delays) * 0.99))], len(delays)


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
            wait_for(region.exists, 60, what="the region")
            # The periodic camera test comes 15 s after the start at the earliest.
            idle = measure([worker.proc.pid], min(seconds, 12.0))[0] / min(seconds, 12.0)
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
            result = latency(data, seconds)
            if result:
                p50, p99, count = result
                print(f"last byte to new frame id: p50 {p50:.2f} ms, p99 {p99:.2f} ms over {count} pictures "
                      f"(target p99 < 20 ms)")
            else:
                print("no pictures reached the reader")
        finally:
            db.kill()


if __name__ == "__main__":
    main()
