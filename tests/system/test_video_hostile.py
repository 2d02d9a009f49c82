"""The video worker against cameras that misbehave: its pictures stay whole, its memory stays
bounded, and what cannot work ends clearly."""
import os
import socket
import threading
import time

import pytest

from test_video_camera import assert_secret_kept, frames, home  # noqa: F401 (fixtures)
from ncsystem import wait_for
from videorig import MAX_PICTURE, Region, StandIn, send_multipart_head, send_picture, send_stream


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settled_rss_kib(pid):
    """The worker's size once its start is over: on a loaded machine it may still be setting up (its
    first status picture, its first calls) when its frame region appears, and what that takes is no
    growth of the stream's."""
    last = rss_kib(pid)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = rss_kib(pid)
        if abs(now - last) < 256:
            return now
        last = now
    return last


# AddressSanitizer keeps freed memory aside (256 MiB by default), which would hide what the worker
# holds.
SMALL_QUARANTINE = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"}


def start_camera(home, cam, model="AXIS-CAM"):
    endpoint, _ = home.camera(model, f"127.0.0.1:{cam.port}")
    worker = home.worker(endpoint, env=SMALL_QUARANTINE)
    region = Region(endpoint)
    wait_for(region.exists, 30, what="the frame region")
    return worker, region


def test_boundary_split_in_every_segment_gives_whole_pictures(home, frames):
    cam = StandIn({"/axis-cgi/mjpg/video.cgi": lambda r: send_stream(r, frames, pieces=3, pause=0.02)})
    try:
        _, region = start_camera(home, cam)
        seen, last = set(), None
        deadline = time.monotonic() + 30
        while len(seen) < 4 and time.monotonic() < deadline:
            region.request()
            frame_id, _, picture = region.wait_live(15, after=last)
            assert picture in frames, "a picture cut or joined wrongly"
            seen.add(picture)
            last = frame_id
        assert len(seen) == 4
    finally:
        cam.stop()


@pytest.mark.parametrize("lengths", [True, False], ids=["counted", "searched"])
def test_oversize_part_is_dropped_and_memory_stays_bounded(home, frames, lengths):
    huge = b"\xff\xd8" + os.urandom(MAX_PICTURE + (2 << 20)).replace(b"\n--camb", b"\n--cam_") + b"\xff\xd9"

    def stream(request):
        send_multipart_head(request)
        for part in [huge, huge, frames[0]] + frames[:3] * 200:
            head = b"--camb\r\nContent-Type: image/jpeg\r\n"
            if lengths:
                head += b"Content-Length: %d\r\n" % len(part)
            request.wfile.write(head + b"\r\n" + part + b"\r\n")
            time.sleep(0.05)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stream})
    try:
        worker, region = start_camera(home, cam)
        before = settled_rss_kib(worker.proc.pid)
        region.request()
        assert region.wait_live(30)[2] in frames
        worker.wait_log("Dropped a stream part larger than %d bytes" % MAX_PICTURE)
        grown = rss_kib(worker.proc.pid) - before
        # Reading the stream costs 13-16 MiB under AddressSanitizer; a part kept goes far beyond this.
        assert grown < 20 * 1024, f"the worker grew by {grown} KiB"
        assert home.log().count("Dropped a stream part larger than") == 1, "logged once"
    finally:
        cam.stop()


def test_pictures_the_region_cannot_hold_are_told_once_and_the_stream_goes_on(home, frames):
    """A camera on a slow link whose pictures are larger than the region holds: each takes longer to
    come than a silent stream may last (2 s here), yet the stream is not silent. Its viewers are told
    once, by a status picture, and the worker goes on for as long as the camera streams."""
    idle = 2
    with open(home.data / "Setup.ini", "a") as f:
        f.write(f"\r\n[Video Server]\r\nStreamIdleSeconds={idle}\r\n")
    too_large = b"\xff\xd8" + bytes(MAX_PICTURE) + b"\xff\xd9"
    part = b"--camb\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(too_large) + too_large + b"\r\n"
    connected, go, stop = threading.Event(), threading.Event(), threading.Event()
    sent = []  # when the camera had sent each part whole

    def stream(request):
        send_multipart_head(request)
        request.wfile.flush()
        connected.set()
        go.wait(60)
        while not stop.is_set():
            # 1.6 MiB every 0.1 s: a picture takes 2.5 s, on a slow machine longer.
            for at in range(0, len(part), 1600 << 10):
                if stop.is_set():
                    return
                request.wfile.write(part[at:at + (1600 << 10)])
                request.wfile.flush()
                stop.wait(0.1)
            sent.append(time.monotonic())

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stream})
    try:
        worker, region = start_camera(home, cam)
        region.request()
        assert connected.wait(30), "the worker connects to the camera"
        waiting = region.wait_picture()[0]  # "Please wait...", shown before the worker connected
        began = time.monotonic()
        go.set()
        worker.wait_log("Dropped a stream part larger than ", timeout=30)
        told = wait_for(lambda: (lambda got: got if got and got[0] != waiting else None)(region.read()), 30,
                        what="the status picture that tells it")
        assert not told[1], "a status picture"
        # Three whole pictures and three times the stall that ends a silent stream.
        while len(sent) < 3 or time.monotonic() - began < 3 * idle:
            assert worker.proc.poll() is None, "the worker ended"
            assert time.monotonic() - began < 120, "the camera sent too little"
            region.request()
            got = region.read()
            assert got and got[:2] == told[:2], "told once"
            time.sleep(0.25)
        log = home.log()
        assert "Lost communication with video feed" not in log
        assert log.count("Dropped a stream part larger than %d bytes" % MAX_PICTURE) == 1
    finally:
        stop.set()
        cam.stop()


def test_endless_bytes_without_a_boundary_hold_little(home, frames):
    def stream(request):
        send_multipart_head(request)
        request.wfile.write(b"--camb\r\n\r\n" + frames[0] + b"\r\n--camb\r\n\r\n\xff\xd8")
        block = (b"x" * 63 + b"\n") * 16384  # 1 MiB
        for _ in range(100):
            request.wfile.write(block)
        request.wfile.write(b"\r\n--camb\r\n\r\n" + frames[1] + b"\r\n--camb\r\n")
        time.sleep(30)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stream})
    try:
        worker, region = start_camera(home, cam)
        before = settled_rss_kib(worker.proc.pid)
        region.request()
        first = region.wait_live(30)
        if first[2] == frames[0]:
            region.request()
            first = region.wait_live(30, after=first[0])
        assert first[2] == frames[1]
        grown = rss_kib(worker.proc.pid) - before
        assert grown < 20 * 1024, f"the worker grew by {grown} KiB"
    finally:
        cam.stop()


def test_stalled_stream_ends_the_worker(home, frames):
    def stall(request):
        send_multipart_head(request)
        request.wfile.write(b"--camb\r\nContent-Length: %d\r\n\r\n" % len(frames[0]) + frames[0] + b"\r\n")
        request.wfile.flush()
        time.sleep(60)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": stall})
    try:
        worker, region = start_camera(home, cam)
        region.request()
        region.wait_live(15)
        began = time.monotonic()
        for _ in range(30):
            if worker.proc.poll() is not None:
                break
            if region.exists():
                region.request()
            time.sleep(0.5)
        code, _, _ = worker.stop()
        assert code == 1
        assert 8 < time.monotonic() - began < 14
        assert "Lost communication with video feed. The feed will be restarted." in home.log()
    finally:
        cam.stop()


def test_stop_signal_ends_the_worker_at_once_while_a_request_hangs(home):
    # A camera that takes the connection and never answers.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    try:
        endpoint, _ = home.camera("AXIS-CAM", f"127.0.0.1:{listener.getsockname()[1]}")
        # LeakSanitizer's scan at the exit takes a second of its own; the other tests look for leaks.
        worker = home.worker(endpoint, env={"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        worker.wait_log("Camera starting.")
        time.sleep(0.5)
        began = time.monotonic()
        code, _, _ = worker.stop(sig=15)
        assert code == 0 and time.monotonic() - began < 1.0
        assert not region.exists()
    finally:
        listener.close()


@pytest.mark.parametrize("kind", ["text/html", "endless headers", "no boundary"])
def test_replies_that_are_no_stream_fail_the_start(home, kind):
    def reply(request):
        if kind == "endless headers":
            request.wfile.write(b"HTTP/1.1 200 OK\r\n")
            try:
                for i in range(200000):
                    request.wfile.write(b"X-Header-%d: %s\r\n" % (i, b"v" * 60))
            except OSError:
                pass
            return
        content_type = "text/html" if kind == "text/html" else "multipart/x-mixed-replace"
        body = b"<html>camera</html>"
        request.send_response(200)
        request.send_header("Content-Type", content_type)
        request.send_header("Content-Length", str(len(body)))
        request.end_headers()
        request.wfile.write(body)

    cam = StandIn({"/axis-cgi/mjpg/video.cgi": reply})
    try:
        worker, region = start_camera(home, cam)
        before = settled_rss_kib(worker.proc.pid)
        region.request()
        worker.wait_log("Could not start camera stream: ", timeout=30)
        assert worker.proc.poll() is None, "the worker keeps running and tries again"
        frame_id, live, _ = region.read()
        assert not live, "a status picture tells the error"
        assert rss_kib(worker.proc.pid) - before < 24 * 1024
        log = home.log()
        if kind != "endless headers":
            assert "names no multipart boundary" in log
        assert "Activity: Error: " not in log  # the failure is said once, by the line above
        assert_secret_kept(home)
    finally:
        cam.stop()


def test_snapshot_that_is_no_picture_is_never_published_as_one(home):
    error = b'<CGI_Result><result>-2</result></CGI_Result>'
    cam = StandIn({"/cgi-bin/CGIProxy.fcgi": lambda r: send_picture(r, error, "text/plain")})
    try:
        worker, region = start_camera(home, cam, model="FOSC-264")
        region.request()
        worker.wait_log("Could not start camera stream: The camera's snapshot is no JPEG picture", timeout=30)
        _, live, picture = region.read()
        assert not live and picture != error
    finally:
        cam.stop()
