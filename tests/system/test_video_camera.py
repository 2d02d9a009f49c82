"""The video worker NCVideoThreadMJ against cameras: ffmpeg behind lighttpd's Digest, and Python
stand-ins that record what each camera model is asked."""
import base64
import io
import os
import sys
import threading

import pytest
from PIL import Image

from ncsystem import program, read_logs, wait_for, wait_port
from videorig import (DigestProxy, FfmpegCamera, Region, StandIn, add_camera, call, ffmpeg_frames, query_of,
                      send_picture, send_stream)

PASSWORD = "p&w=d#x/"
ENCODED = "p%26w%3Dd%23x%2F"


class Home:
    def __init__(self, start, tmp_path):
        # The tests of a file share one namespace: a worker an earlier test killed left its region.
        for name in os.listdir("/dev/shm"):
            if name.startswith("NCVS."):
                os.unlink("/dev/shm/" + name)
        self.start, self.tmp_path = start, tmp_path
        self.data = tmp_path / "Data"
        self.db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
        wait_port(8001)

    def camera(self, model, address, user="admin", password=PASSWORD, extra=()):
        return add_camera(model, address, user, password, extra)

    def worker(self, endpoint_id, env=None):
        """The worker, started as the video server starts it: in the program folder."""
        return self.start("NCVideoThreadMJ", str(endpoint_id), cwd=os.path.dirname(program("NCVideoThreadMJ")),
                          env=env)

    def log(self):
        return read_logs(str(self.data))


@pytest.fixture
def home(start, tmp_path):
    return Home(start, tmp_path)


@pytest.fixture(scope="module")
def frames():
    return ffmpeg_frames(4)


def assert_secret_kept(home):
    log = home.log()
    assert PASSWORD not in log and ENCODED not in log


def test_axis_camera_behind_digest_streams_cif_pictures(home, tmp_path):
    camera = FfmpegCamera()
    proxy = DigestProxy(tmp_path / "lighttpd", camera.port, "root", PASSWORD)
    try:
        endpoint, device = home.camera("AXIS-CAM", f"127.0.0.1:{proxy.port}", "root", PASSWORD)
        worker = home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        _, live, wait = region.wait_picture()
        assert not live and Image.open(io.BytesIO(wait)).size == (640, 480)  # "Please wait..." on the canvas
        region.request()
        frame_id, _, picture = region.wait_live(15)
        image = Image.open(io.BytesIO(picture))
        image.load()
        assert image.format == "JPEG" and image.size == (352, 288)
        region.request()
        assert region.wait_live(5, after=frame_id)[0] != frame_id  # the stream goes on
        worker.wait_log("Camera started.")
        assert wait_for(lambda: call("GetDevice", DeviceID=device)["IsOnline"], 10, what="the camera online")
        # The first live picture stored the camera's size for the status pictures.
        assert "Feed%d.Resolution=352,288" % endpoint in (home.data / "Setup.ini").read_text()
        assert worker.stop(sig=15)[0] == 0
        assert not region.exists(), "the worker removes its region at its end"
        assert_secret_kept(home)
    finally:
        proxy.stop()
        camera.stop()


def test_a_camera_of_the_largest_size_shows_its_high_quality_pictures(home):
    # Noise at quality 90: 8 MB and more, twice what the frame region once held.
    pictures = []
    for _ in range(2):
        out = io.BytesIO()
        Image.frombytes("RGB", (4096, 2304), os.urandom(4096 * 2304 * 3)).save(out, "JPEG", quality=90)
        pictures.append(out.getvalue())
    assert min(len(p) for p in pictures) > 2 * 4194292
    cam = StandIn({"/axis-cgi/mjpg/video.cgi": lambda r: send_stream(r, pictures, pause=0.3)})
    try:
        endpoint, _ = home.camera("AXIS-CAM", f"127.0.0.1:{cam.port}")
        worker = home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        frame_id, _, picture = region.wait_live(30)
        assert picture in pictures
        region.request()
        assert region.wait_live(15, after=frame_id)[2] in pictures, "the stream goes on"
        assert "Feed%d.Resolution=4096,2304" % endpoint in (home.data / "Setup.ini").read_text()
        assert "Dropped" not in home.log()
        assert worker.proc.poll() is None
    finally:
        cam.stop()


def test_gstm_configures_once_per_worker_with_its_user_agent(home, frames):
    cam = StandIn({"/goform/audio_video": lambda r: send_picture(r, b"OK", "text/plain"),
                   "/goform/stream": lambda r: send_stream(r, frames[:2])})
    try:
        endpoint, _ = home.camera("gstm-dvr", f"127.0.0.1:{cam.port}")
        worker = home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        _, _, picture = region.wait_live(15)
        assert picture in frames[:2], "live pictures are the camera's bytes"
        worker.wait_log("Camera stopped.", timeout=20)  # nobody asks any more
        _, live, status = region.read()
        assert not live and Image.open(io.BytesIO(status)).size == (352, 288), "status pictures at the camera's size"
        region.request()
        region.wait_live(15)
        lines = cam.lines()
        assert [l.split("?")[0] for l in lines].count("GET /goform/audio_video") == 1
        assert lines[0] == ("GET /goform/audio_video?cmd=set&channel=0&video.primary.encoder=26"
                            "&video.primary.bitrate=2048&video.primary.framerate=15 HTTP/1.1")
        assert lines.count("GET /goform/stream?cmd=get&channel=0 HTTP/1.1") == 2
        expected = "Basic " + base64.b64encode(f"admin:{PASSWORD}".encode()).decode()
        assert set(cam.authorizations()) == {expected}
        assert {r[2] for r in cam.requests} == {
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:10.0.2) Gecko/20100101 Firefox/10.0.2"}
        assert_secret_kept(home)
    finally:
        cam.stop()


@pytest.mark.parametrize("auth_mode", [None, "basic"])
def test_mjpg_cam_sends_its_commands_then_takes_its_pictures(home, frames, auth_mode):
    cam = StandIn({"/cmd/one": lambda r: send_picture(r, b"1", "text/plain"),
                   "/cmd/three": lambda r: send_picture(r, b"3", "text/plain"),
                   "/GetVideo": lambda r: send_stream(r, frames[:2])},
                  digest=PASSWORD if auth_mode is None else None)
    extra = [("PreCommand1", "cmd/one?x=1"), ("PreCommand3", "cmd/three")]
    if auth_mode:
        extra.append(("AuthMode", auth_mode))
    try:
        endpoint, _ = home.camera("MJPG-CAM", f"127.0.0.1:{cam.port}", extra=extra)
        home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        assert region.wait_live(15)[2] in frames[:2]
        authorized = [(line, auth) for line, auth, _ in cam.requests if auth]
        assert [line for line, _ in authorized] == ["GET /cmd/one?x=1 HTTP/1.1", "GET /cmd/three HTTP/1.1",
                                                    "GET /GetVideo HTTP/1.1"]
        scheme = "Digest " if auth_mode is None else "Basic "
        assert all(auth.startswith(scheme) for _, auth in authorized)
    finally:
        cam.stop()


def test_mjpg_cam_in_snapshot_mode_fetches_pictures_back_to_back(home, frames):
    served = []

    def snapshot(request):
        served.append(frames[len(served) % 4])
        send_picture(request, served[-1])

    cam = StandIn({"/still.jpg": snapshot})
    try:
        endpoint, _ = home.camera("MJPG-CAM", f"127.0.0.1:{cam.port}",
                                  extra=[("AuthMode", "Basic"), ("CaptureURL", "still.jpg"), ("Snapshots", "1")])
        home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        first = region.wait_live(15)
        second = region.wait_live(5, after=first[0])
        assert first[2] in frames and second[2] in frames
        assert wait_for(lambda: len(served) >= 10, 10, what="ten snapshots")
    finally:
        cam.stop()


def test_fosc_264_snapshot_page_is_followed_without_credentials(home, frames):
    page = b'<html><body><img src="../snapPic/abc.jpg"></body></html>'
    cam = StandIn({"/cgi-bin/CGIProxy.fcgi": lambda r: send_picture(r, page, "text/html"),
                   "/snapPic/abc.jpg": lambda r: send_picture(r, frames[3])})
    try:
        endpoint, _ = home.camera("FOSC-264", f"127.0.0.1:{cam.port}")
        home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        assert region.wait_live(15)[2] == frames[3]
        lines = cam.lines()
        assert lines[0].startswith("GET /cgi-bin/CGIProxy.fcgi?cmd=setSnapConfig&snapQuality=1&usr=admin&pwd=")
        assert query_of(lines[0])["pwd"] == PASSWORD, "the password arrives whole"
        snap = [l for l in lines if "cmd=snapPicture2" in l]
        assert snap and query_of(snap[0]) == {"cmd": "snapPicture2", "usr": "admin", "pwd": PASSWORD}
        pictures = [(line, auth) for line, auth, _ in cam.requests if line.startswith("GET /snapPic/")]
        assert pictures and all(line == "GET /snapPic/abc.jpg HTTP/1.1" and auth is None for line, auth in pictures)
        assert_secret_kept(home)
    finally:
        cam.stop()


def test_any_other_model_gets_the_generic_commands(home, frames):
    cam = StandIn({"/camera_control.cgi": lambda r: r.send_error(500),  # its failure is ignored
                   "/videostream.cgi": lambda r: send_stream(r, frames[:1])})
    try:
        endpoint, _ = home.camera("FOSC-CAM", f"127.0.0.1:{cam.port}", user="u s")
        home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()
        assert region.wait_live(15)[2] == frames[0]
        lines = cam.lines()
        assert query_of(lines[0]) == {"user": "u s", "pwd": PASSWORD, "param": "0", "value": "8"}
        assert lines[0].startswith("GET /camera_control.cgi?user=u+s&pwd=" + ENCODED + "&param=0&value=8 ")
        assert query_of(lines[1]) == {"user": "u s", "pwd": PASSWORD}
        assert_secret_kept(home)
    finally:
        cam.stop()


# A camera elsewhere whose every page redirects (302) to the location given, until it is stopped.
REDIRECTING_CAMERA = r'''
import http.server, sys
port, location = int(sys.argv[1]), sys.argv[2]
class Camera(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("10.77.0.2", port), Camera).serve_forever()
'''


def test_a_camera_elsewhere_cannot_redirect_the_worker_into_this_machine(home, elsewhere):
    """A redirect from a device elsewhere to the database server of this machine would come from
    the suite's own account there, which LAN trust takes: it is not followed, and the log says
    where it led. The publisher key the redirect asks to renew stays as it was."""
    key = call("GetRemoteAccessInfo")["PublisherKey"]
    target = "http://127.0.0.1:8001/json/DBService/RecreatePublisherKey"
    marker = f"redirecting-camera-{os.getpid()}"  # names this test's camera alone among every process
    camera = threading.Thread(target=elsewhere, args=(["timeout", "120", sys.executable, "-c", REDIRECTING_CAMERA,
                                                       "8080", target, marker],), daemon=True)
    camera.start()
    try:
        endpoint, _ = home.camera("FOSC-CAM", "10.77.0.2:8080")
        home.worker(endpoint)
        region = Region(endpoint)
        wait_for(region.exists, 30, what="the frame region")
        region.request()  # the worker asks for pictures once someone watches
        wait_for(lambda: "Redirect to this machine (http://127.0.0.1:8001) not followed: the request went to "
                         "10.77.0.2:8080" in home.log(), 60, what="the refused redirect in the log")
        assert call("GetRemoteAccessInfo")["PublisherKey"] == key
    finally:
        elsewhere(["pkill", "-f", marker], check=False)
