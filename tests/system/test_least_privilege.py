"""The four services as their units run them: an unprivileged user and group with no capabilities, a
read-only program folder and a private /tmp each (tests/system/servicerun), walked through what a
home does: a maker IP device stored and switched, a macro and a script run, a plan picture drawn, a
live picture of an ffmpeg camera, an upload run against the cloud's stand-in and a request relayed
through the publisher's tunnel."""
import base64
import io
import os
import subprocess

import requests
from PIL import Image

from cloud_services import CloudServices
from ncsystem import as_account, give_to, place_program, port_9000_as, wait_for
from test_nidoraip import MAC, ok, open_rig
from tunnel_peers import Directory, LocalWebServer, TunnelServer
from videorig import DigestProxy, FfmpegCamera, Region, add_camera

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_RUN = os.path.join(HERE, "servicerun")
CONTROL = "http://127.0.0.1:8001/json/ControlService/"
BASE = "http://127.0.0.1:8001/json/DBService/"
NOBODY = 65534
# A user and group this machine does not know: nothing of the test is theirs by chance.
UID = GID = 4263
PROGRAMS = ("NCDBServer", "NCServer", "NCVideoServer", "NCPublisher", "NCScriptHost", "NCMacroHost", "NCDataUpload",
            "NCVideoThreadMJ", "VideoCanvas.jpg")
WHEN = {"Date": {"Day": 1, "Month": 1, "Year": 2030}, "Time": {"Hour": 12, "Minute": 0, "Second": 0, "Millisecond": 0}}


def as_service(start, tmp_path, programs, environment, uid=UID):
    """start, but each program from its own folder (programs) the way its unit runs it, as uid (the
    services' user), with the environment added; the test's folder (where root made files) is given
    to that user first."""
    def run(name, *args, env=None, **kwargs):
        give_to(tmp_path, uid, uid, but=[programs])
        exe = name if os.path.isabs(name) else str(programs / name)
        # The rig's firmware folder is left out: what the programs write goes where the installed ones write.
        env = {**environment, **(env or {}), "NC_SERVER_DIR": ""}
        return start(exe, *args, env=env, wrapper=(SERVICE_RUN, str(uid), str(uid), str(programs), str(tmp_path), "--"),
                     **kwargs)
    return run


def control(operation, **body):
    r = requests.post(CONTROL + operation, json=body, timeout=60)
    assert r.status_code == 200, r.text
    return r.json()


def step(step_type, p1=0, s1=""):
    return {"ExtensionName": "Corvalis", "StepType": step_type, "ParamInt1": p1, "ParamInt2": 0, "ParamInt3": 0,
            "ParamInt4": 0, "ParamStr1": s1, "ParamStr2": "", "ParamStr3": "", "ParamStr4": ""}


def finished(operation, handle_name, handle):
    r = requests.post("http://127.0.0.1:8001/json/DBService/" + operation, json={handle_name: handle}, timeout=30)
    assert r.status_code == 200, r.text
    return r.json() if r.json()["Result"] else None


def test_the_services_do_their_work_unprivileged_with_a_read_only_program_folder(start, tmp_path):
    programs = tmp_path / "Programs"  # the rig's Server/ holds the firmware
    programs.mkdir()
    for name in PROGRAMS:
        place_program(name, programs)
    before = sorted(os.listdir(programs))
    cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp_path / "cloud-ca.pem"))
    cloud.access_tokens = {"TEMP-1": "ACCESS-1"}
    camera = FfmpegCamera()
    proxy = DigestProxy(tmp_path / "lighttpd", camera.port, "root", "secret")
    directory, tunnel, local = Directory(["127.0.0.2"]), TunnelServer("127.0.0.2"), LocalWebServer()
    run = as_service(start, tmp_path, programs, {"NC_CA_FILE": cloud.ca_path})
    rig = open_rig(run, tmp_path, dbserver="NCDBServer", setup="[Hosts]\r\nPortal=127.0.0.1\r\n"
                   "[Publisher]\r\nDirectoryHost=127.0.0.10\r\n")
    try:
        r = next(rig)
        for p in (r.db, r.ctl):
            with open(f"/proc/{p.proc.pid}/status") as f:
                status = f.read()
            assert f"Uid:\t{UID}\t{UID}\t{UID}\t{UID}" in status and "CapEff:\t0000000000000000" in status

        # A device's version report, kept in the data folder's AppMgr.ini.
        r.sim(cmd="report", mac=MAC["switch"].hex().upper(), kind="version", version="7.6.5")
        app_mgr = tmp_path / "Data" / "AppMgr.ini"
        wait_for(lambda: app_mgr.exists() and "AppVersion=7.6.5" in app_mgr.read_text(), 30,
                 what="the version in AppMgr.ini")

        # A device stored (by the rig) and switched from an app.
        assert control("SwitchEndpoint", EndpointID=r.endpoints["switch"], TurnOn=True) == {"Result": True}
        assert r.sim(cmd="state")["devices"][MAC["switch"].hex().upper()]["on"] is True
        assert ok("GetEndpointValueStr", EndpointID=r.endpoints["switch"], ValueType="evtOn") == "1"

        # A macro that dims the maker IP dimmer and writes a log line, run by the macro host.
        macro = {"MacroID": 0, "ScriptObjectID": "", "Description": "Evening", "TriggersEnabled": False,
                 "State": "msIdle", "LastExecution": WHEN, "LastExecutionResult": 0, "LastExecutionMessage": "",
                 "NextExecution": WHEN, "AllowInteractiveRun": True, "AllowInteractiveScheduling": True,
                 "RunForever": False, "SkipOnErrors": False,
                 "Steps": [step(49, s1="the evening starts"), step(10, r.endpoints["dimmer"])], "Triggers": []}
        macro_id = ok("StoreMacro", Macro=macro)
        handle = ok("StartMacro", MacroID=macro_id)
        reply = wait_for(lambda: finished("MacroFinished", "MacroHandle", handle), 60, what="the macro's end")
        assert reply["Success"] is True, reply
        assert r.sim(cmd="state")["devices"][MAC["dimmer"].hex().upper()]["on"] is True

        # A script stored in the scripts folder and run by the script host.
        ok("StoreScriptFile", ScriptFileName="Main.pas", ExternalScripts=[], Content=base64.b64encode(
            b"procedure Main;\nbegin\n  NC.Debug.WriteLn('twice ' + IntToStr(21 * 2));\nend;\n").decode())
        handle = ok("StartScript", ScriptFile="Main.pas")
        reply = wait_for(lambda: finished("ScriptFinished", "ScriptHandle", handle), 60, what="the script's end")
        assert (reply["Success"], reply["ErrorMessage"]) == (True, "twice 42")

        # Root's calls need no login; another account of this machine gets none of it without one:
        # not the scripts, not the devices on port 9000.
        refused = subprocess.run(as_account(NOBODY, ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--json",
                                                     '{"ScriptFile":"Main.pas"}', BASE + "StartScript"]),
                                 capture_output=True, text=True, timeout=60)
        assert refused.stdout == "403", refused
        assert port_9000_as(NOBODY) == "closed"

        # A plan picture drawn with the fonts of the system.
        plan = {"PlanID": 0, "ScriptObjectID": "", "Description": "Ground floor", "Width": 800, "Height": 600,
                "ButtonSkin": "", "ScreenSaverTimeout": 0, "HorizontalAlign": "haCenter", "VerticalAlign": "vaTop",
                "Default": True, "UpdateSerialNumber": 0, "ObjectsUpdateSerialNumber": 0,
                "CamerasUpdateSerialNumber": 0}
        label = {"PlanObjectID": 0, "PlanID": ok("StorePlan", Plan=plan), "ScriptObjectID": "",
                 "ObjectType": "otTextLabel", "ObjectSubType": "ostNone", "Text": "Living room", "EndpointID": 0,
                 "EndpointType": 0, "ShowUnits": True, "X": 10, "Y": 10, "Width": 140, "Height": 40, "AutoSize": False,
                 "Font": {"Name": "Tahoma", "Size": 12, "Style": ["fsBold"], "Color": 0x0000FF},
                 "ClickAction": {"ActionType": "atNone", "Target": ""},
                 "DblClickAction": {"ActionType": "atNone", "Target": ""}, "OffDownImageFormat": "",
                 "OnUpImageFormat": "", "MouseOutImageFormat": "", "MouseOverImageFormat": ""}
        full = ok("GetPlanObject", PlanObjectID=ok("StorePlanObject", PlanObject=label))
        picture = requests.post("http://127.0.0.1:8001/json/DBService/GetPlanObjectImage",
                                json={"PlanObjectID": full["PlanObjectID"], "ImageType": "oitMouseOut"}, timeout=30)
        assert picture.status_code == 200, picture.text
        image = Image.open(io.BytesIO(base64.b64decode(picture.json()["Result"])))
        assert image.size == (140, 40) and len(set(image.convert("RGB").getdata())) > 1

        # A live picture of the ffmpeg camera: the worker's region, read by the database server.
        video = run("NCVideoServer")
        endpoint, _ = add_camera("AXIS-CAM", f"127.0.0.1:{proxy.port}", "root", "secret")
        region = Region(endpoint)
        wait_for(region.exists, 60, what="the camera's region")
        region.request()
        region.wait_live(30)
        snapshot = wait_for(lambda: (lambda s: s if s["Result"] else None)(control("GetVideoSnapshot",
                                                                                  EndpointID=endpoint)),
                            30, what="a snapshot")
        assert Image.open(io.BytesIO(base64.b64decode(snapshot["Content"]))).size == (352, 288)

        # An upload run that the database server starts with a cloud token.
        ok("UpdateCloudCredentials", AccessToken="TEMP-1")
        wait_for(lambda: cloud.ops("GetHomeUsers"), 120, what="the upload run")
        assert [c["op"] for c in cloud.ops()][:2] == ["RenewAccessToken", "StoreEntities"]
        assert ok("SetupGetCloudAccessToken") == "ACCESS-1"

        # The publisher's tunnel relays a request.
        publisher = run("NCPublisher")
        wait_for(lambda: tunnel.idle() >= 1, 60, what="an idle tunnel connection")
        answer = tunnel.request(b"GET /page HTTP/1.1\r\n\r\n")
        assert answer.partition(b"\r\n\r\n")[2] == b"local"

        for p in (video, publisher):
            code, _, err = p.stop()
            assert code == 0, err
        assert next(rig, None) is None  # the rig stops both servers and checks their exit codes
        assert sorted(os.listdir(programs)) == before
    finally:
        rig.close()
        camera.stop()
        proxy.stop()
        cloud.close()
        local.close()
        tunnel.kill()
        directory.close()
