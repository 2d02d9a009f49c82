"""NCMacroHost as the database server runs it, and on its own, against a real NCDBServer: a macro
stored through port 8001 that its trigger starts, the command line and its exit codes, a server that
goes away mid-run, stopping a macro that waits, the pace of a macro that runs for ever, and the
special endpoints' steps while the device control bridge refuses their commands."""
import http.server
import os
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

from ncsystem import AccountListener, descendants, program, read_logs, running, wait_for, wait_port
from test_dbserver_automation import Home, curl, new_macro, ok, refused
from test_dbserver_macro_triggers import with_trigger
from test_nidoraip import MAC, open_rig, sim
from test_objectmodel import add_plan_with_label

NATIVE = "Corvalis"
GUEST = 4272  # any other account of this machine


def step(extension, step_type, p1=0, p2=0, p3=0, p4=0, s1="", s2="", s3=""):
    return {"ExtensionName": extension, "StepType": step_type, "ParamInt1": p1, "ParamInt2": p2, "ParamInt3": p3,
            "ParamInt4": p4, "ParamStr1": s1, "ParamStr2": s2, "ParamStr3": s3, "ParamStr4": ""}


def store_macro(home, name, steps, **flags):
    """A macro of these steps stored through the data service; flags: RunForever, SkipOnErrors,
    TriggersEnabled."""
    macro_id = new_macro(home, name)
    macro = ok("GetMacro", MacroID=macro_id)
    macro.update(Steps=steps, **flags)
    assert ok("StoreMacro", Macro=macro) == macro_id
    return macro_id


def virtual_endpoint(name, capabilities=1, endpoint_type=2):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": "", "Description": name,
              "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}
    endpoint = {"EndpointID": 0, "ScriptObjectID": name, "DeviceID": ok("StoreDevice", Device=device),
                "DeviceAddress": "", "DeviceModel": "", "Description": name.capitalize(), "Address": "1",
                "EndpointType": endpoint_type, "Functional": True, "Capabilities": capabilities, "Technology": 0,
                "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}
    return ok("StoreEndpoint", Endpoint=endpoint)


def value(endpoint, value_type):
    return ok("GetEndpointValueStr", EndpointID=endpoint, ValueType=value_type)


def host_pids(server_pid):
    """The macro hosts among the server's descendants, zombies included (a zombie keeps its name in
    stat, not its command line)."""
    found = []
    for pid in descendants(server_pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(" (", 1)[1].rsplit(")", 1)[0] == "NCMacroHost":
                    found.append(pid)
        except (OSError, IndexError):
            pass
    return found


class Host:
    """NCMacroHost run by hand beside the server, with the server's data folder."""

    def __init__(self, data):
        self.data = data

    def env(self):
        return dict(os.environ, NC_DATA_DIR=str(self.data))

    def run(self, *args, timeout=60):
        """Exit code, standard output, and the output file's text (None when there is none)."""
        out = self.data.parent / "macro-out.txt"
        if out.exists():
            out.unlink()
        full = [*map(str, args)]
        if len(args) == 1:
            full.append(str(out))
        r = subprocess.run([program("NCMacroHost"), *full], env=self.env(), capture_output=True, timeout=timeout)
        assert b"Sanitizer" not in r.stderr and b"runtime error" not in r.stderr, r.stderr
        text = out.read_bytes().decode() if len(args) == 1 and out.exists() else None
        return r.returncode, r.stdout.decode(), text


@pytest.fixture
def home(start, tmp_path):
    proc = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    h = Home(tmp_path, proc)
    h.host = Host(h.data)
    yield h
    if proc.proc.poll() is None:
        code, _, err = proc.stop()
        assert code == 0, err


def test_a_stored_macro_runs_when_its_trigger_fires(home):
    button, lamp, dimmer = virtual_endpoint("button"), virtual_endpoint("lamp"), virtual_endpoint("dimmer", 3)
    plan_id, label = add_plan_with_label()
    other = store_macro(home, "Daytime", [step(NATIVE, 49, s1="daytime")], TriggersEnabled=True)
    evening = store_macro(home, "Evening", [
        step(NATIVE, 49, s1="the evening starts"),
        step(NATIVE, 10, lamp),
        step(NATIVE, 13, dimmer, 40),
        step(NATIVE, 4, 1500),
        step(NATIVE, 45, plan_id, s1="Banner", s2="Evening"),
        step(NATIVE, 44, other),
    ], TriggersEnabled=True)
    with_trigger(home, evening, TriggerType=4, TriggerEndpointID=button, TimeType=3)
    assert ok("SetEndpointValueInteger", EndpointID=button, ValueType="evtOn", Value=1) is True
    fired = time.monotonic()
    wait_for(lambda: ok("GetMacro", MacroID=evening)["LastExecutionResult"] == 1, timeout=60, what="the macro's run")
    assert time.monotonic() - fired >= 1.5

    macro = ok("GetMacro", MacroID=evening)
    assert (macro["LastExecutionResult"], macro["LastExecutionMessage"], macro["State"]) == (1, "", "msIdle")
    assert value(lamp, "evtOn") == "1"
    assert value(dimmer, "evtDim") == "40"
    assert ok("GetPlanObject", PlanObjectID=label)["Text"] == "Evening"
    assert ok("GetMacro", MacroID=other)["TriggersEnabled"] is False
    assert "Macro/scripting: the evening starts" in read_logs(home.data)
    assert "Macro/scripting: daytime" not in read_logs(home.data)


def device_commands(rig, kind):
    """The switching, dimming and positioning commands the simulated device received so far."""
    return [command for mac, command, _ in rig.sim(cmd="state")["received"]
            if mac == MAC[kind].hex().upper() and command in (sim.TURN_ON, sim.TURN_OFF, sim.TOGGLE, sim.DIM,
                                                               sim.CURTAIN_POSITION)]


def test_steps_move_the_simulated_devices_and_send_nothing_needless(start, tmp_path):
    for rig in open_rig(start, tmp_path):
        for kind, capabilities, endpoint_type in (("dimmer", 3, 2), ("curtain", 0x30, 10)):
            endpoint = ok("GetEndpoint", EndpointID=rig.endpoints[kind])
            endpoint.update(Capabilities=capabilities, EndpointType=endpoint_type)
            ok("StoreEndpoint", Endpoint=endpoint)
        home = Home(tmp_path, rig.db)
        host = Host(home.data)
        switch, dimmer, curtain = (rig.endpoints[kind] for kind in ("switch", "dimmer", "curtain"))

        moving = store_macro(home, "Moving", [step(NATIVE, 10, switch), step(NATIVE, 13, dimmer, 60),
                                              step(NATIVE, 25, curtain, 35)])
        assert host.run(moving)[::2] == (0, "\r\n")
        devices = rig.sim(cmd="state")["devices"]
        assert devices[MAC["switch"].hex().upper()]["on"] is True
        assert devices[MAC["dimmer"].hex().upper()]["level"] == 60
        assert devices[MAC["curtain"].hex().upper()]["level"] == 35
        assert device_commands(rig, "switch") == [sim.TURN_ON]

        # On already: "only when off" sends nothing; off: the off timer is not postponed.
        needless = store_macro(home, "Needless", [step(NATIVE, 10, switch, 1), step(NATIVE, 11, switch),
                                                  step(NATIVE, 52, switch)])
        assert host.run(needless)[::2] == (0, "\r\n")
        assert device_commands(rig, "switch") == [sim.TURN_ON, sim.TURN_OFF]

        again = store_macro(home, "Again", [step(NATIVE, 10, switch), step(NATIVE, 10, switch, 0),
                                            step(NATIVE, 52, switch), step(NATIVE, 10, switch, 1)])
        assert host.run(again)[::2] == (0, "\r\n")
        assert device_commands(rig, "switch") == [sim.TURN_ON, sim.TURN_OFF] + [sim.TURN_ON] * 3
        assert value(switch, "evtOn") == "1"


def test_the_command_line_and_its_exit_codes(home, tmp_path):
    code, stdout, _ = home.host.run()
    assert (code, stdout) == (1, "Pin Wheel Macro Host\nUse: NCMacroHost MacroID [LogFileName]\n")

    missing = tmp_path / "no" / "such" / "out.txt"
    assert home.host.run(1, missing) == (3, f'Cannot open log file "{missing}"\n', None)
    assert not missing.parent.exists()

    assert home.host.run("12x") == (1, "", "'12x' is not a valid integer value\r\n")

    # Without an output file, everything goes to the standard output.
    quiet = store_macro(home, "Quiet", [])
    assert home.host.run(quiet, "") == (0, "\r\n", None)
    assert home.host.run(quiet) == (0, "", "\r\n")

    unknown = refused("GetMacro", MacroID=999)
    code, _, text = home.host.run(999)
    assert code == 1
    assert unknown in text and text.endswith("\r\n") and text.count("\r\n") == 1


def test_a_run_that_calls_only_the_local_server_does_not_load_libcurl(home):
    """The host's start is most of a macro's reaction time, and libcurl with the thirty libraries it
    needs was most of that start: calls to the local server go without it."""
    lamp = virtual_endpoint("lamp")
    macro = store_macro(home, "Lamp", [step(NATIVE, 10, lamp)])
    r = subprocess.run([program("NCMacroHost"), str(macro), ""], env=dict(home.host.env(), LD_DEBUG="files"),
                       capture_output=True, timeout=60)
    assert (r.returncode, r.stdout) == (0, b"\r\n"), r.stderr[-2000:]
    assert value(lamp, "evtOn") == "1"
    loaded = [line for line in r.stderr.decode(errors="replace").splitlines() if "file=" in line]
    assert any("libstdc++" in line for line in loaded)  # the loader did report what it loaded
    assert not [line for line in loaded if "libcurl" in line]


def test_step_errors_end_the_run_or_are_collected(home):
    first = store_macro(home, "Unknown step", [step(NATIVE, 49, s1="step one ran"), step("foo", 3)])
    assert home.host.run(first)[::2] == (1, "Error executing step 2: Step type could not be interpreted (foo/3): "
                                            "Extension not found: foo\r\n")
    assert "Macro/scripting: step one ran" in read_logs(home.data)

    lamp = virtual_endpoint("lamp")
    skipped = store_macro(home, "Skipped", [step(NATIVE, 13, lamp, 50), step(NATIVE, 5), step(NATIVE, 10, lamp)],
                          SkipOnErrors=True)
    assert home.host.run(skipped)[::2] == (0, "Error executing step 1: Interface not supported\r\n"
                                              "Error executing step 2: Cannot convert value 5 to native macro step "
                                              "type\r\n\r\n")
    assert value(lamp, "evtOn") == "1"


def test_a_host_whose_server_goes_away_ends_by_itself(home):
    macro = store_macro(home, "Long", [step(NATIVE, 49, s1="before the pause"), step(NATIVE, 4, 2000),
                                       step(NATIVE, 49, s1="after the pause")])
    out = home.root / "out.txt"
    host = subprocess.Popen([program("NCMacroHost"), str(macro), str(out)], env=home.host.env())
    try:
        home.proc.wait_log("Macro/scripting: before the pause")
        home.proc.kill()
        assert host.wait(timeout=30) == 1
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
    text = out.read_text()
    # The kill can land between the server's log line and its answer to step 1.
    assert re.match(r"Error executing step [13]: ", text) and "Connection to the server failed." in text, text


def test_stopping_a_macro_in_a_long_delay_or_waiting_on_another_leaves_no_process(home):
    sleeper = store_macro(home, "Sleeper", [step(NATIVE, 4, 3600 * 1000)])
    waiter = store_macro(home, "Waiter", [step(NATIVE, 3, sleeper, 1)])
    server = home.proc.proc.pid

    handle = ok("StartMacro", MacroID=waiter)
    # The waiter starts the sleeper and waits for it: two hosts.
    before = set(wait_for(lambda: len(host_pids(server)) == 2 and host_pids(server), what="both hosts"))
    assert ok("GetMacro", MacroID=sleeper)["State"] == "msRunning"

    ok("StopMacro", MacroID=waiter)
    stopped = time.monotonic()
    wait_for(lambda: len(host_pids(server)) == 1, timeout=5, what="the waiter's host to go")
    assert time.monotonic() - stopped < 2.5  # at once, not after the hour; slack for a loaded machine
    assert finished(handle) == {"Result": True, "Success": False, "ErrorMessage": "Stopped manually"}

    ok("StopMacro", MacroID=sleeper)
    stopped = time.monotonic()
    wait_for(lambda: not host_pids(server), timeout=5, what="the sleeper's host to go")
    assert time.monotonic() - stopped < 2.5
    assert not any(running(pid) for pid in before)
    assert ok("GetMacro", MacroID=sleeper)["LastExecutionMessage"] == "Stopped manually"
    assert ok("GetMacro", MacroID=waiter)["LastExecutionMessage"] == "Stopped manually"


def finished(handle):
    code, reply = curl("MacroFinished", {"MacroHandle": handle})
    assert code == 200, reply
    return reply


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_a_macro_that_runs_for_ever_without_steps_does_not_spin(home):
    idle = store_macro(home, "Idle", [], RunForever=True)
    ok("StartMacro", MacroID=idle)
    server = home.proc.proc.pid
    pid = wait_for(lambda: host_pids(server), what="the host")[0]
    time.sleep(1)  # past the host's start, which the sanitizers make costly
    before = cpu_seconds(pid)
    time.sleep(5)
    used = cpu_seconds(pid) - before
    assert ok("GetMacro", MacroID=idle)["State"] == "msRunning"
    ok("StopMacro", MacroID=idle)
    wait_for(lambda: not host_pids(server), timeout=5, what="the host to go")
    # A spinning host burns the whole five seconds; five idle passes cost well under one, even
    # with the sanitizers on a loaded machine.
    assert used < 1.0, used


def test_special_endpoints_through_the_bridge(home):
    thermostat = virtual_endpoint("heating", 0, 12)
    lock = virtual_endpoint("door", 0, 19)
    alarm = virtual_endpoint("alarm", 0, 18)
    ok("SetEndpointValueDouble", EndpointID=thermostat, ValueType="evtThermostatDesiredTempC", Value=21.5)
    ok("SetEndpointValueInteger", EndpointID=thermostat, ValueType="evtThermostatMode", Value=2)

    skipping = store_macro(home, "Skipping", [step("Climate", 1, thermostat, p4=1, s1="21.5"),
                                              step("climate", 2, thermostat, 2, p4=1)])
    assert home.host.run(skipping)[::2] == (0, "\r\n")
    logs = read_logs(home.data)
    assert ('Macro/scripting: Skipped "change thermostat setpoint" macro step because endpoint "Heating" is '
            'already set to 21.5 \u00b0C') in logs
    assert 'Skipped "change thermostat mode" macro step because endpoint "Heating" is already in mode 2' in logs

    # Sent through the bridge; a set point that is not a number fails its step and sends nothing; the PIN
    # shows nowhere.
    desired = ok("GetEndpointValueDouble", EndpointID=thermostat, ValueType="evtThermostatDesiredTempC")
    sent = store_macro(home, "Sent", [step("Climate", 2, thermostat, 2), step("Climate", 1, thermostat, s1="abc"),
                                      step("Corvalis.DoorLocks", 1, lock), step("Intrusion", 1, alarm, 1, s1="8642")],
                       SkipOnErrors=True)
    code, _, text = home.host.run(sent)
    assert code == 0
    # A virtual thermostat and lock take their commands; arming is not a virtual endpoint's command.
    assert text == ('Error executing step 2: The set point "abc" is no temperature from -273.15 to 327.67 \u00b0C\r\n'
                    'Error executing step 4: A server-side exception of class "Exception" was raised while executing '
                    'method "ArmAlarmPartition". Details: The command is not valid for the specified device '
                    'technology\r\n\r\n')
    assert ok("GetEndpointValueDouble", EndpointID=thermostat, ValueType="evtThermostatDesiredTempC") == desired
    assert "8642" not in read_logs(home.data)

    user = 31
    ok("StoreAccessControlUser", User={"UserID": user, "UserName": "Ann", "SystemUser": "", "PINCode": "1234",
                                       "Enabled": False})
    enable = store_macro(home, "Enable", [step("Corvalis.DoorLocks", 3, user)])
    assert home.host.run(enable)[::2] == (0, "\r\n")
    assert ok("GetAccessControlUser", UserID=user)["Enabled"] is True
    disable = store_macro(home, "Disable", [step("Corvalis.DoorLocks", 4, user)])
    assert home.host.run(disable)[::2] == (0, "\r\n")
    assert ok("GetAccessControlUser", UserID=user)["Enabled"] is False


RELAY_TLS = """\
import ssl
import sys
sys.path.insert(0, {peers!r})
import soap_services

plain = soap_services.make_server


def tls_server(*args, **kwargs):
    server = plain(*args, **kwargs)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain({cert!r}, {key!r})
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


soap_services.make_server = tls_server
soap_services.main()
"""


class Relay:
    """The mail relay's stand-in (tests/model/peers/soap_services.py) behind TLS, with a certificate for
    127.0.0.1 from a CA of python3-trustme that the programs trust through NC_CA_FILE."""

    def __init__(self, folder):
        import trustme
        ca = trustme.CA()
        self.ca_file = folder / "ca.pem"
        ca.cert_pem.write_to_path(str(self.ca_file))
        cert = ca.issue_cert("127.0.0.1")
        cert.cert_chain_pems[0].write_to_path(str(folder / "relay.pem"))
        cert.private_key_pem.write_to_path(str(folder / "relay.key"))
        script = folder / "relay_tls.py"
        script.write_text(RELAY_TLS.format(peers=os.path.join(os.path.dirname(__file__), "..", "model", "peers"),
                                           cert=str(folder / "relay.pem"), key=str(folder / "relay.key")))
        self.proc = subprocess.Popen(["/usr/bin/python3", str(script)], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])

    def calls(self):
        """What the relay was called with: its SOAP action's last part and the arguments."""
        import xml.etree.ElementTree as ET
        import requests
        envelope = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
                    'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
                    '<Calls xmlns="http://www.nidoracore.example/TwitterService"/></soap:Body></soap:Envelope>')
        r = requests.post(f"https://127.0.0.1:{self.port}/CvTwitterWS.asmx", data=envelope, verify=str(self.ca_file),
                          headers={"Content-Type": "text/xml; charset=utf-8",
                                   "SOAPAction": '"http://www.nidoracore.example/TwitterService/Calls"'}, timeout=30)
        r.raise_for_status()
        calls = []
        for e in ET.fromstring(r.content).iter():
            if e.tag.endswith("string"):
                action, _, arguments = (e.text or "").partition(" ")
                calls.append(action.strip('"').rsplit("/", 1)[-1] + " " + arguments)
        return calls

    def close(self):
        self.proc.kill()
        self.proc.wait()


@pytest.fixture
def relay_home(start, tmp_path):
    relay = Relay(tmp_path)
    data = tmp_path / "Data"
    data.mkdir()
    (data / "Setup.ini").write_text(f"[Hosts]\r\nTunnel=127.0.0.1:{relay.port}\r\n")
    proc = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true", "NC_CA_FILE": str(relay.ca_file)})
    wait_port(8001)
    h = Home(tmp_path, proc)
    h.host = Host(data)
    h.relay = relay
    os.environ["NC_CA_FILE"] = str(relay.ca_file)
    try:
        yield h
    finally:
        os.environ.pop("NC_CA_FILE", None)
        relay.close()
    code, _, err = proc.stop()
    assert code == 0, err


def test_notification_steps_hand_their_mail_to_the_relay(relay_home):
    home = relay_home
    camera = virtual_endpoint("camera", 0, 13)
    first = store_macro(home, "Mail", [step("Notifications", 1, s1="to=ann@home.test;bob@home.test\r\n"
                                                                   "subject=Hello\r\ncc=cy@home.test",
                                            s2="The door is open")])
    code, _, text = home.host.run(first)
    assert (code, text) == (0, "\r\n")
    mails = store_macro(home, "More mail", [
        step("Notifications", 1, s1="To=only@home.test", s2="Only To"),
        step("Notifications", 2, s1="To=upgraded@home.test\r\nSubject=Old step", s2="Type 2"),
        step("Notifications", 1, s1="Subject=Nobody", s2="No recipient"),
        step("Notifications", 1, camera, s1="To=cam@home.test", s2="With a picture"),
    ], SkipOnErrors=True)
    code, _, text = home.host.run(mails)
    lines = text.split("\r\n")
    assert code == 0 and lines[1:] == ["", ""], text
    assert lines[0].startswith("Error executing step 3: ") and "no recipient" in lines[0], text
    # No video server answers for the camera: the mail goes without its picture.
    assert home.relay.calls() == [
        "SendEMail ann@home.test,bob@home.test cy@home.test  Hello The door is open",
        "SendEMail only@home.test    Only To",
        "SendEMail upgraded@home.test   Old step Type 2",
        "SendEMail cam@home.test    With a picture",
    ]


class RedirectingPage(http.server.BaseHTTPRequestHandler):
    """A local web server of root's whose Sonos page answers every command with a redirect (307, so
    the POST stays a POST) to the data service's RecreatePublisherKey."""

    def do_POST(self):
        self.send_response(307)
        self.send_header("Location", "http://127.0.0.1:8001/json/DBService/RecreatePublisherKey")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def test_a_sonos_step_goes_only_to_the_suites_page_and_never_on_into_this_machine(home):
    """The local web server's port is anyone's while that server is not there: guest's listener gets
    nothing of a Sonos step, and the step says whose the port is. A page that redirects the step into
    this machine (another port of it: the database server, which takes the suite's account without a
    login) is not followed, and the publisher key stays as it was."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    network = ok("SetupGetNetwork")
    network["WebServerPort"] = port
    ok("SetupSetNetwork", Settings=network)
    key = ok("GetRemoteAccessInfo")["PublisherKey"]
    macro = store_macro(home, "Play", [step("SonosPlayer.1", 1, s1="RINCON_1")])
    with AccountListener(GUEST, port) as guest:
        code, _, text = home.host.run(macro)
        assert code == 1 and (f"Request not sent: 127.0.0.1:{port} is held by uid {GUEST}, not by an account of the "
                              "suite") in text, text
        assert guest.release() == ""
    page = http.server.HTTPServer(("127.0.0.1", port), RedirectingPage)
    threading.Thread(target=page.serve_forever, daemon=True).start()
    try:
        code, _, text = home.host.run(macro)
        assert code == 1 and (f"Redirect to this machine (http://127.0.0.1:8001) not followed: the request went to "
                              f"127.0.0.1:{port}") in text, text
    finally:
        page.shutdown()
        page.server_close()
    assert ok("GetRemoteAccessInfo")["PublisherKey"] == key
