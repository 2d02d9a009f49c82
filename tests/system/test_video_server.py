"""The video server NCVideoServer with the database server: one worker per camera, restarts, stop."""
import io
import os
import re
import signal
import subprocess
import threading
import time

import pytest
from PIL import Image

from ncsystem import program, read_logs, wait_for, wait_port
from videorig import (DigestProxy, FfmpegCamera, Region, StandIn, call, ffmpeg_frames, program_folder,
                      send_multipart_head, send_picture, video_processes)
from videorig import add_camera as store_camera

PASSWORD = "p&w=d#x/"


def add_camera(model, address):
    return store_camera(model, address, "root", PASSWORD)


def workers():
    """Endpoint ID -> process ID of every running worker, by its argument."""
    found = {}
    for pid, argv in video_processes().items():
        found[int(argv[-1])] = pid
    return found


def wait_workers(count, replacing=()):
    """The workers once there are count of them, none of the processes replacing names."""
    def ready():
        w = workers()
        return w if len(w) == count and not set(w.values()) & set(replacing) else None
    return wait_for(ready, 30, what=f"{count} workers")


def cameras(stops):
    """ffmpeg streaming, and a snapshot camera stand-in: the ffmpeg camera and the snapshot."""
    camera = FfmpegCamera()
    stops.append(camera.stop)
    snapshot = ffmpeg_frames(1)[0]
    fosc = StandIn({"/cgi-bin/CGIProxy.fcgi": lambda r: send_picture(r, snapshot)})
    stops.append(fosc.stop)
    return camera, fosc, snapshot


class Viewer(threading.Thread):
    """Asks for pictures of the cameras every second, as an app showing them would."""

    def __init__(self, *endpoints):
        super().__init__(daemon=True)
        self.regions = [Region(e) for e in endpoints]
        self.running = True
        self.start()

    def run(self):
        while self.running:
            for r in self.regions:
                try:
                    r.request()
                except OSError:
                    pass  # between two workers
            time.sleep(1)

    def stop(self):
        self.running = False
        self.join(5)


@pytest.fixture
def rig(request, start, tmp_path):
    """The database server and a video server to start. A test may give the [Video Server] settings its
    workers' times take (indirect parameter), so it need not wait the minutes of the defaults."""
    settings = getattr(request, "param", "")
    if settings:
        data = tmp_path / "Data"
        data.mkdir(exist_ok=True)
        (data / "Setup.ini").write_text("[Video Server]\r\n" + settings.replace("\n", "\r\n") + "\r\n")
    start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    folder = program_folder(tmp_path)
    stops = []

    def server():
        return start(str(folder / "NCVideoServer"))

    yield server, stops, tmp_path
    for stop in stops:
        stop()


def test_server_keeps_one_worker_per_camera_and_restarts_them(rig):
    server, stops, tmp_path = rig
    camera, fosc, snapshot = cameras(stops)
    proxy = DigestProxy(tmp_path / "lighttpd", camera.port, "root", PASSWORD)
    stops.append(proxy.stop)
    axis, axis_device = add_camera("AXIS-CAM", f"127.0.0.1:{proxy.port}")
    foscam, _ = add_camera("FOSC-264", f"127.0.0.1:{fosc.port}")
    hikv, _ = add_camera("hikv-dvr", "127.0.0.1:1")

    video = server()
    running = wait_workers(3)
    assert set(running) == {axis, foscam, hikv}
    assert video_processes("NCVideoThreadHk").keys() == {running[hikv]}
    calls = tmp_path / "hk-calls"
    assert wait_for(lambda: calls.exists() and calls.read_text().split(), 10, what="the outside worker") == [str(hikv)]

    # A viewer brings live pictures within 3 s, and the camera online.
    region = Region(axis)
    wait_for(region.exists, 30, what="the axis region")
    region.request()
    frame_id, _, picture = region.wait_live(3)
    assert Image.open(io.BytesIO(picture)).size == (352, 288)
    assert wait_for(lambda: call("GetDevice", DeviceID=axis_device)["IsOnline"], 10, what="the camera online")
    wait_for(Region(foscam).exists, 30, what="the snapshot camera's region")
    Region(foscam).request()
    assert Region(foscam).wait_live(10)[2] == snapshot

    # A worker killed from outside is replaced.
    os.kill(running[foscam], signal.SIGKILL)
    replaced = wait_for(lambda: (lambda w: w if w.get(foscam, running[foscam]) != running[foscam] else None)(workers()),
                        20, what="a new worker")
    assert set(replaced) == {axis, foscam, hikv}

    # Storing a camera device restarts every worker.
    before = workers()
    device = call("GetDevice", DeviceID=axis_device)
    device["Description"] = "Front door"
    call("StoreDevice", Device=device)
    after = wait_workers(3, replacing=before.values())
    assert set(after) == {axis, foscam, hikv}

    # A service stop leaves no worker and no region.
    wait_for(lambda: Region(axis).exists() and Region(foscam).exists(), 30, what="the new regions")
    code, _, err = video.stop(sig=signal.SIGTERM)
    assert code == 0, err
    assert workers() == {}
    assert not [n for n in os.listdir("/dev/shm") if n.startswith("NCVS.")]


@pytest.mark.parametrize("rig", ["StreamIdleSeconds=3"], indirect=True)
def test_a_stalling_camera_restarts_alone_with_a_growing_pause(rig):
    server, stops, tmp_path = rig
    camera = FfmpegCamera()
    stops.append(camera.stop)

    def stall(request):
        send_multipart_head(request)
        request.wfile.flush()
        time.sleep(120)

    quiet = StandIn({"/axis-cgi/mjpg/video.cgi": stall})
    stops.append(quiet.stop)
    good, _ = add_camera("AXIS-DVR", f"127.0.0.1:{camera.port}")
    bad, _ = add_camera("AXIS-CAM", f"127.0.0.1:{quiet.port}")
    video = server()
    first = wait_workers(2)
    viewer = Viewer(good, bad)
    stops.append(viewer.stop)
    region = Region(good)
    frame_id = region.wait_live(20)[0]
    log = lambda: read_logs(str(tmp_path / "Data"))  # noqa: E731
    wait_for(lambda: "starts again in 4 s" in log(), 90, what="three quick restarts")
    pauses = [int(p) for p in re.findall(rf"the worker of endpoint {bad} ended \d+ ms after its start; "
                                         rf"it starts again in (\d+) s", log())]
    assert pauses[:3] == [1, 2, 4]
    assert workers()[good] == first[good], "the good camera's worker was never restarted"
    assert region.wait_live(5, after=frame_id)[0] != frame_id, "and it streams on"
    assert video.stop(sig=signal.SIGTERM)[0] == 0


@pytest.mark.parametrize("rig", ["WorkerQuickExitSeconds=4"], indirect=True)
def test_camera_that_ends_after_a_minute_restarts_its_worker_alone(rig):
    server, stops, tmp_path = rig
    camera, fosc, _ = cameras(stops)
    axis, _ = add_camera("AXIS-CAM", f"127.0.0.1:{camera.port}")
    foscam, _ = add_camera("FOSC-264", f"127.0.0.1:{fosc.port}")
    video = server()
    first = wait_workers(2)
    began = time.monotonic()
    viewer = Viewer(axis)
    stops.append(viewer.stop)
    Region(axis).wait_live(20)
    time.sleep(max(0.0, 6 - (time.monotonic() - began)))
    camera.stop()  # the stream ends after more than the minute the rig makes 4 s
    after = wait_for(lambda: (lambda w: w if len(w) == 2 and w[axis] != first[axis] else None)(workers()), 30,
                     what="the ended camera's new worker")
    # The other camera's worker goes on: its stream is not started over.
    assert after[foscam] == first[foscam]
    assert video.stop(sig=signal.SIGTERM)[0] == 0


def test_without_cameras_no_worker_runs(rig):
    server, _, tmp_path = rig
    video = server()
    deadline = time.monotonic() + 4
    while time.monotonic() < deadline:
        assert workers() == {}
        time.sleep(0.2)
    assert video.proc.poll() is None
    assert video.stop(sig=signal.SIGTERM)[0] == 0


def test_names_of_regions_killed_workers_left_are_swept_at_start_and_stop(rig):
    server, _, tmp_path = rig
    ended = subprocess.Popen(["/bin/true"])
    ended.wait()
    # What a worker killed while it made its region leaves, before the server starts and while it runs;
    # a region being made by a process that still runs is not touched.
    def leave(name, size=1 << 20):
        with open("/dev/shm/" + name, "wb") as f:
            f.write(b"\x01" * size)
        return "/dev/shm/" + name
    before = leave("NCVS.7.new.%d" % ended.pid)
    alive = leave("NCVS.8.new.%d" % os.getpid())
    video = server()
    wait_for(lambda: not os.path.exists(before), 30, what="the start's sweep")
    during = leave("NCVS.9.new.%d" % ended.pid)
    assert video.stop(sig=signal.SIGTERM)[0] == 0
    assert not os.path.exists(during), "the stop's sweep"
    assert os.path.exists(alive)
    os.unlink(alive)


def test_install_writes_a_unit_that_needs_the_database_server(tmp_path):
    folder = program_folder(tmp_path)
    root = tmp_path / "root"
    env = dict(os.environ, NC_SYSTEMD_ROOT=str(root), NC_DATA_DIR=str(tmp_path / "Data"))
    r = subprocess.run([str(folder / "NCVideoServer"), "/install"], env=env, capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    unit = root / "etc/systemd/system/NidoraCoreVideoServer.service"
    text = unit.read_text()
    assert "Description=Pin Wheel Video Server" in text
    assert "Type=notify" in text
    assert "Requires=NidoraCoreDBServer.service\n" in text
    assert re.search(r"^After=.*\bNidoraCoreDBServer.service$", text, re.M)
    assert "Restart=on-failure" in text
    # The unit it requires is there to be found.
    assert subprocess.run([program("NCDBServer"), "-install"], env=env, timeout=60).returncode == 0
    database = root / "etc/systemd/system/NidoraCoreDBServer.service"
    verify = subprocess.run(["systemd-analyze", "verify", str(database), str(unit)], capture_output=True, text=True,
                            timeout=60)
    assert verify.returncode == 0, verify.stderr
    assert subprocess.run([str(folder / "NCVideoServer"), "-uninstall"], env=env, timeout=60).returncode == 0
    r = subprocess.run([str(folder / "NCVideoServer"), "-uninstall"], env=env, capture_output=True, timeout=60)
    assert r.returncode != 0 and b"Error uninstalling Pin Wheel video server service:\r\n" in r.stderr
