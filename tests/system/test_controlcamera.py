"""Cameras: pan and tilt requests against lighttpd on loopback (basic authentication for the
Foscam models, digest for Axis; the requests are read from lighttpd's access log), and snapshots from
a camera's frame region, written by tests/nc_videoframe as a video worker does (JPEGs from Pillow).

The routines run in tests/nc_controlhook on an endpoint held in memory, with --virtual-time: the
snapshot's polling and its waits for the region's lock take no real time, HTTP does."""
import base64
import io
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from ncsystem import clear_shared_memory, helper_program, read_logs, wait_for, wait_port  # noqa: E402

USER, PASSWORD = "admin", "p&ss#1 x"
TIMEOUT_MESSAGE = "Timeout receiving video snapshot from video server"


class Driver:
    def __init__(self, data_dir, env=None):
        self.data_dir = data_dir
        self.proc = subprocess.Popen([helper_program("nc_controlhook"), "--port", "1", "--virtual-time"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, NC_DATA_DIR=str(data_dir), **(env or {})))

    def routine(self, name, args, technology, **home):
        endpoint = {"EndpointID": args[0], "Technology": technology, "EndpointType": 13,
                    "Parameters": home.pop("parameters", {})}
        self.proc.stdin.write(json.dumps(dict(cmd="routine", name=name, args=args, endpoint=endpoint, **home)) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


@pytest.fixture
def driver(tmp_path):
    d = Driver(tmp_path / "Data")
    yield d
    d.close()


# ---- pan and tilt ---------------------------------------------------------------------------------------

class Camera:
    """lighttpd serving the three camera interfaces as files, each behind its authentication."""

    def __init__(self, root):
        www = root / "www"
        for path in ("decoder_control.cgi", "cgi-bin/CGIProxy.fcgi", "axis-cgi/com/ptz.cgi"):
            (www / path).parent.mkdir(parents=True, exist_ok=True)
            (www / path).write_text("ok\n")
        (root / "users").write_text(f"{USER}:{PASSWORD}\n")
        self.log = root / "access.log"
        self.sentinels = 0
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        (root / "lighttpd.conf").write_text(f"""
server.modules = ("mod_access", "mod_auth", "mod_authn_file", "mod_accesslog")
server.document-root = "{www}"
server.bind = "127.0.0.1"
server.port = {self.port}
server.errorlog = "{root}/error.log"
accesslog.filename = "{self.log}"
accesslog.format = "%s %r"
auth.backend = "plain"
auth.backend.plain.userfile = "{root}/users"
auth.require = (
  "/decoder_control.cgi" => ("method" => "basic", "realm" => "cam", "require" => "valid-user"),
  "/cgi-bin/" => ("method" => "basic", "realm" => "cam", "require" => "valid-user"),
  "/axis-cgi/" => ("method" => "digest", "realm" => "cam", "require" => "valid-user"),
)
""")
        self.proc = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", str(root / "lighttpd.conf")])
        wait_port(self.port)

    def requests(self):
        """The requests answered 200 since the last call, as (path, query). lighttpd writes its log
        once a second: a request of our own marks where the routine's requests end."""
        self.sentinels += 1
        mark = f"/sentinel?{self.sentinels}"
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}{mark}", timeout=5)
        except urllib.error.HTTPError:
            pass
        lines = wait_for(lambda: (lambda ls: ls if any(mark in l for l in ls) else None)(
            self.log.read_text().splitlines() if self.log.exists() else []), timeout=10, what="the camera's log")
        self.log.write_text("")
        answered = []
        for line in lines:
            status, _, target, _ = line.split(" ", 3)
            if target == mark:
                break
            if status == "200":
                path, _, query = target.partition("?")
                answered.append((path, query))
        return answered

    def feed(self, model, password=PASSWORD, port=None):
        return {"DeviceModel": model, "Host": "127.0.0.1", "Port": port or self.port, "UserName": USER,
                "Password": password}

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture(scope="module")
def camera(tmp_path_factory):
    c = Camera(tmp_path_factory.mktemp("camera"))
    yield c
    c.close()


@pytest.fixture(scope="module")
def camera_driver(tmp_path_factory):
    d = Driver(tmp_path_factory.mktemp("Data"))
    yield d
    d.close()


def move(driver, camera, model, angle, speed=5, parameters=None, **feed):
    answer = driver.routine("PanTiltCamera", [9, angle, speed], 5, feed=camera.feed(model, **feed),
                            parameters=parameters or {})
    assert answer.get("result") is True, answer


def test_a_foscam_moves_by_the_angle(camera_driver, camera):
    cases = [(0, {}, "0"), (30, {}, "0"), (350, {}, "0"), (90, {}, "6"), (180, {}, "2"), (270, {}, "4"),
             (450, {}, "6"),                                  # a whole turn more
             (100, {"MotionInvertH": "1"}, "4"),              # mirrored: 260
             (10, {"MotionInvertV": "1"}, "2"),               # mirrored: 170
             (-90, {"MotionInvertH": "1"}, "6")]
    for angle, parameters, _ in cases:
        move(camera_driver, camera, "FOSC-CAM", angle, parameters=parameters)
    requests = camera.requests()
    assert [urllib.parse.parse_qs(q)["command"][0] for _, q in requests] == [c for _, _, c in cases]
    for path, query in requests:
        fields = urllib.parse.parse_qs(query)
        # The password arrives whole in the query although it holds "&", "#" and a blank.
        assert path == "/decoder_control.cgi" and fields["user"] == [USER] and fields["pwd"] == [PASSWORD]


def test_stopping_and_the_other_models(camera_driver, camera):
    move(camera_driver, camera, "FOSC-CAM", 0, speed=0)
    move(camera_driver, camera, "fosc-264", 90)
    move(camera_driver, camera, "FOSC-264", 90, speed=0)
    axis = [(0, 1, "0,10"), (90, 1, "10,0"), (180, 1, "0,-10"), (270, 1, "-10,0"), (0, 0, "0,0")]
    for model in ("AXIS-CAM", "Axis-Dvr"):
        for angle, speed, _ in axis:
            move(camera_driver, camera, model, angle, speed)
    requests = camera.requests()
    assert [urllib.parse.parse_qs(q)["command"][0] for _, q in requests[:4]] == ["1", "3", "5", "7"]
    (right, right_query), (_, stop_query) = requests[4:6]
    assert right == "/cgi-bin/CGIProxy.fcgi" and right_query.startswith("cmd=ptzMoveRight?usr=admin&pwd=")
    assert urllib.parse.parse_qs(right_query)["pwd"] == [PASSWORD] and stop_query.startswith("cmd=ptzStopRun?")
    # Digest: one answered request each.
    assert requests[6:] == [("/axis-cgi/com/ptz.cgi", "continuouspantiltmove=" + m) for _, _, m in axis] * 2


def test_nothing_is_sent_for_no_direction_or_another_model(camera_driver, camera):
    for model, angle in (("FOSC-CAM", -90), ("FOSC-CAM", -450), ("SONY-CAM", 90)):
        move(camera_driver, camera, model, angle)
    assert camera.requests() == []


def test_a_refusing_or_silent_camera_is_false_and_the_log_masks_the_password(driver, camera):
    for model in ("FOSC-CAM", "AXIS-CAM"):
        refused = driver.routine("PanTiltCamera", [9, 90, 1], 5, feed=camera.feed(model, password="wrong&pw"))
        assert refused["result"] is False
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(1)      # connects, never answers
    try:
        answer = driver.routine("PanTiltCamera", [9, 90, 1], 5,
                                feed=camera.feed("FOSC-CAM", port=silent.getsockname()[1]))
        assert answer["result"] is False and answer["real_us"] < 4_000_000
    finally:
        silent.close()
    logs = read_logs(driver.data_dir)
    assert "moving camera 9" in logs and "wrong" not in logs and PASSWORD not in logs
    assert camera.requests() == []


# ---- snapshots ------------------------------------------------------------------------------------------

class Worker:
    """nc_videoframe: the frame region of one camera endpoint."""

    def __init__(self, endpoint, wrapper=()):
        self.proc = subprocess.Popen([*wrapper, helper_program("nc_videoframe"), str(endpoint)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        assert json.loads(self.proc.stdout.readline()) == {"ready": True}

    def __call__(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        assert "error" not in answer, answer
        return answer

    def close(self):
        self.proc.kill()
        self.proc.wait()


def jpeg(width=64, height=48, colour=(200, 30, 30)):
    out = io.BytesIO()
    Image.new("RGB", (width, height), colour).save(out, "JPEG")
    return out.getvalue()


def snapshot(driver, endpoint=17):
    return driver.routine("GetVideoSnapshot", [endpoint], 5)


def test_a_snapshot_is_the_workers_live_picture_never_its_status_picture(driver, tmp_path):
    missing = snapshot(driver)
    assert missing["error"].startswith("Could not create shared memory file: No such file or directory (/dev/shm/")
    assert missing["error"].endswith("): no video worker runs for camera 17 (is the video server running?)")
    worker = Worker(17)
    try:
        status, live = tmp_path / "status.jpg", tmp_path / "live.jpg"
        status.write_bytes(jpeg(colour=(0, 0, 0)))
        live.write_bytes(jpeg())
        assert worker(cmd="write", file=str(status), live=False)["ok"] is True
        waiting = snapshot(driver)
        assert (waiting["result"], waiting["message"], waiting["length"]) == (False, TIMEOUT_MESSAGE, 0)
        assert waiting["elapsed"] >= 10000
        assert worker(cmd="request")["requested"] is True          # the snapshot asked for live pictures
        assert worker(cmd="request")["requested"] is False
        worker(cmd="write", file=str(live), live=True)
        taken = snapshot(driver)
        assert taken["result"] is True and taken["elapsed"] == 0
        assert base64.b64decode(taken["content"]) == live.read_bytes()
        Image.open(io.BytesIO(base64.b64decode(taken["content"]))).verify()
    finally:
        worker.close()


@pytest.mark.parametrize("picture,taken", [
    (bytes(98) + b"\xff\xd9", False),           # 100 bytes are not a picture
    (bytes(99) + b"\xff\xd9", True),            # 101 are
    (bytes(200) + b"\xff\xd8", False),          # not the end of a JPEG
])
def test_what_counts_as_a_whole_picture(driver, picture, taken):
    worker = Worker(17)
    try:
        worker(cmd="write", hex=picture.hex(), live=True)
        answer = snapshot(driver)
        assert answer["result"] is taken and answer["length"] == (len(picture) if taken else 0)
    finally:
        worker.close()


@pytest.mark.parametrize("length", [42467329, 2**31 - 1, -5])
def test_a_length_the_region_cannot_hold_is_no_picture(driver, length):
    worker = Worker(17)
    try:
        worker(cmd="write", hex=(bytes(150) + b"\xff\xd9").hex(), live=True)
        worker(cmd="length", value=length)
        answer = snapshot(driver)
        assert (answer["result"], answer["message"]) == (False, TIMEOUT_MESSAGE)
    finally:
        worker.close()


def test_the_longest_picture_the_region_holds(driver):
    worker = Worker(17)
    try:
        worker(cmd="write", size=42467328, live=True)
        assert snapshot(driver)["length"] == 42467328
        assert worker(cmd="write", size=42467329, live=True)["ok"] is False     # does not fit
    finally:
        worker.close()


def test_a_worker_stopped_inside_the_lock_does_not_hold_the_snapshot(driver, tmp_path):
    worker = Worker(17)
    try:
        worker(cmd="write", hex=(bytes(150) + b"\xff\xd9").hex(), live=True)
        worker(cmd="lock")
        worker.proc.send_signal(signal.SIGSTOP)
        answer = snapshot(driver)
        assert (answer["result"], answer["message"]) == (False, TIMEOUT_MESSAGE)
        # A second of the clock waiting for the lock, tried every few milliseconds, never held in it.
        assert 1000 <= answer["elapsed"] < 1100 and answer["real_us"] < 5_000_000, answer
    finally:
        worker.proc.send_signal(signal.SIGCONT)
        worker.close()


def test_a_region_another_account_made_is_never_read(driver):
    # Any account may make a camera's name in /dev/shm while its worker is down, and put a picture there.
    clear_shared_memory()  # what the tests before left
    worker = Worker(17, wrapper=("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"))
    try:
        assert worker(cmd="write", hex=jpeg().hex(), live=True)["ok"] is True
        assert snapshot(driver)["error"] == ("Could not create shared memory file: Permission denied (/dev/shm/NCVS.17 "
                                             "belongs to nobody, this program runs as root: remove the file as root)")
    finally:
        worker.close()


def test_a_virtual_cameras_picture_comes_from_the_pictures_folder(tmp_path):
    images = tmp_path / "Images"
    images.mkdir()
    d = Driver(tmp_path / "Data", env={"NC_IMAGES_DIR": str(images)})
    try:
        missing = d.routine("GetVideoSnapshot", [3], 100)
        assert (missing["result"], missing["message"], missing["length"]) == (
            False, "Could not load file SnapshotVirtual.jpg", 0)
        (images / "SnapshotVirtual.jpg").write_bytes(jpeg(32, 32))
        found = d.routine("GetVideoSnapshot", [3], 100)
        assert found["result"] is True and base64.b64decode(found["content"]) == jpeg(32, 32)
        other = d.routine("GetVideoSnapshot", [3], 7)
        assert (other["result"], other["message"]) == (False, "")
    finally:
        d.close()
