"""The object model's network tools, weather and script chooser from outside, with nc_pasrun --nc.

In the maker IP rig, one script fetches a word over HTTP (Python's http.server), switches a simulated
device by it, echoes the device's state through socat, gets and puts a file by FTP (pyftpdlib), reads a
remote station's temperature from the portal stand-in's weather service and mails through the relay
stand-in (both over TLS with CAs of their own), writing each step with NC.Debug.WriteLn. And
System.OpenScript lets a person choose a script of a real NCDBServer on a terminal (a pty, through
pexpect)."""
import json
import os
import re
import socket
import subprocess
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ET

import pexpect
import pytest
import requests

sys.path.insert(0, os.path.dirname(__file__))
from cloud_services import CloudServices  # noqa: E402
from ncsystem import helper_program, wait_port  # noqa: E402
from test_nidoraip import MAC, ok, open_rig  # noqa: E402

SOURCE = os.environ.get("NC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
RELAY = "http://www.nidoracore.example/TwitterService"


class Peer:
    """A program that prints "PORT <n>" once it listens."""

    def __init__(self, *argv):
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in self.proc.stdout:
            if line.startswith("PORT "):
                self.port = int(line.split()[1])
                return
        raise AssertionError("%s did not start" % argv[1])

    def close(self):
        self.proc.kill()
        self.proc.wait()


def relay_calls(port, ca):
    """What the relay stand-in was called with: its action and arguments, one text a call."""
    envelope = ('<?xml version="1.0"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
                '<soap:Body><Calls xmlns="%s"/></soap:Body></soap:Envelope>' % RELAY)
    r = requests.post("https://127.0.0.1:%d/CvTwitterWS.asmx" % port, data=envelope, verify=ca, timeout=30,
                      headers={"Content-Type": "text/xml", "SOAPAction": '"%s/Calls"' % RELAY})
    r.raise_for_status()
    return [e.text for e in ET.fromstring(r.content).iter() if e.tag.endswith("}string")]


WHOLE_PATH = """\
var State, S, Sock, Ftp, Station;
begin
  State := NC.Network.HTTP.Get('http://127.0.0.1:8080/state.txt');
  NC.Debug.WriteLn('http: ' + State);
  S := NC.Endpoints['switch1'];
  NC.Debug.WriteLn('switch: ' + VarToStr(S.Switch(State = 'on')));
  Sock := NC.Network.TCP.CreateSocket('127.0.0.1', 7007);
  Sock.Write('switch1 is ' + VarToStr(S.IsOn));
  NC.Debug.WriteLn('echo: ' + Sock.Read(15));
  Sock.Disconnect;
  Ftp := NC.Network.FTP;
  NC.Debug.WriteLn('ftp get: ' + VarToStr(Ftp.GetFile('127.0.0.1:%(ftp)d', 'u', 'p&w', 'in/report.txt', '%(local)s', True)));
  NC.Debug.WriteLn('ftp put: ' + VarToStr(Ftp.PutFile('127.0.0.1:%(ftp)d', 'u', 'p&w', '%(local)s', 'out/copy.txt', False)));
  Station := NC.Weather.RemoteStations['eddf'];
  NC.Debug.WriteLn('weather: ' + Station.StationName + ' ' + FormatFloat('0.0', Station.Temperature.Celsius) + ' C');
  NC.Network.EMail.SendMessage('a@x;b@y', '', '', 'Home report', 'switch1 is on');
  NC.Debug.WriteLn('mail: sent');
end;
"""


def test_a_script_fetches_switches_echoes_moves_files_reads_the_weather_and_mails(start, tmp_path):
    web = tmp_path / "web"
    web.mkdir()
    (web / "state.txt").write_text("on")
    ftp_root = tmp_path / "ftp"
    (ftp_root / "in").mkdir(parents=True)
    (ftp_root / "out").mkdir()
    report = bytes(range(256)) * 64
    (ftp_root / "in" / "report.txt").write_bytes(report)
    relay_ca = str(tmp_path / "relay-ca.pem")

    peers = []
    cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp_path / "portal-ca.pem"))
    try:
        http = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(web),
                                 "8080"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        echo = subprocess.Popen(["socat", "TCP-LISTEN:7007,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"])
        peers += [http, echo]
        ftp = Peer("/usr/bin/python3", os.path.join(SOURCE, "tests/objectmodel/peers/ftp_peer.py"), str(ftp_root))
        relay = Peer("/usr/bin/python3", os.path.join(SOURCE, "tests/model/peers/soap_services.py"), "--tls", relay_ca)
        peers += [ftp.proc, relay.proc]
        wait_port(8080)
        wait_port(7007)
        cloud.weather = {"EDDF": {"Report": "EDDF 27010KT", "StationName": "Frankfurt", "DateTimeUTC": 45352.5,
                                  "WindDirectionDegrees": 270, "WindSpeedKnots": 10, "TemperatureCelsius": 21.5,
                                  "HumidityPercentage": 40, "DewPointCelsius": 8, "PressureMilliBars": 1013,
                                  "CloudConditions": "ccFew", "WeatherConditions": "wcNormal"}}

        script_data = tmp_path / "ScriptData"
        script_data.mkdir()
        (script_data / "Setup.ini").write_text("[Hosts]\r\nTunnel=127.0.0.1:%d\r\nPortal=127.0.0.1\r\n" % relay.port)
        # The script's settings are its own; the database server it calls is the rig's, on its socket.
        os.symlink(tmp_path / "Data" / "NCDBServer.sock", script_data / "NCDBServer.sock")
        bundle = tmp_path / "cas.pem"
        bundle.write_text(open(relay_ca).read() + open(cloud.ca_path).read())
        env = dict(os.environ, NC_DATA_DIR=str(script_data), NC_CA_FILE=str(bundle))
        local = tmp_path / "report-copy.txt"

        for rig in open_rig(start, tmp_path):
            script = tmp_path / "whole.pas"
            script.write_text(WHOLE_PATH % {"ftp": ftp.port, "local": local})
            out_file = tmp_path / "out.txt"
            r = subprocess.run([helper_program("nc_pasrun"), "--nc", "--out", str(out_file), str(script)],
                               capture_output=True, text=True, timeout=180, env=env)
            assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
            assert (r.returncode, r.stdout) == (0, ""), out_file.read_text()
            assert out_file.read_bytes().decode().split("\r\n") == [
                "http: on", "switch: True", "echo: switch1 is True", "ftp get: True", "ftp put: True",
                "weather: Frankfurt 21.5 C", "mail: sent", ""]

            assert rig.sim(cmd="state")["devices"][MAC["switch"].hex().upper()]["on"] is True
            assert ok("GetEndpointValueStr", EndpointID=rig.endpoints["switch"], ValueType="evtOn") == "1"
            assert local.read_bytes() == report
            assert (ftp_root / "out" / "copy.txt").read_bytes() == report
            assert [c["args"]["LocationID"] for c in cloud.ops("GetWeatherData")] == ["eddf"]
            assert relay_calls(relay.port, relay_ca) == ['"%s/SendEMail" a@x,b@y   Home report switch1 is on' % RELAY]
    finally:
        for p in peers:
            p.kill()
            p.wait()
        cloud.close()


CHOOSE = """\
var F;
begin
  if NC.System.OpenScript(F) then
    NC.Debug.WriteLn('chosen: ' + F)
  else
    NC.Debug.WriteLn('cancelled [' + F + ']');
end;
"""


@pytest.fixture
def scripts(start, tmp_path):
    """NCDBServer with a scripts folder of a file at the top and two in a subfolder: its folder."""
    folder = tmp_path / "Scripts"
    (folder / "sub").mkdir(parents=True)
    (folder / "top.vbs").write_text("x")
    (folder / "sub" / "x.pas").write_text("x")
    (folder / "sub" / "y.js").write_text("x")
    db = start("NCDBServer", env={"NC_SYSTEMCTL": "/bin/true"})
    wait_port(8001)
    yield folder
    assert db.stop()[0] == 0


def choose(tmp_path, steps):
    """Runs the chooser script on a terminal: each step waits for the prompt and types a line. What the
    script wrote at the end."""
    script = tmp_path / "choose.pas"
    script.write_text(CHOOSE)
    child = pexpect.spawn(helper_program("nc_pasrun"), ["--nc", str(script)], encoding="utf-8", timeout=60,
                          env=dict(os.environ, TERM="dumb", NC_DATA_DIR=str(tmp_path / "Data")))
    try:
        for expected, line in steps:
            child.expect_exact(expected)
            child.expect_exact("> ")
            child.sendline(line)
        child.expect(pexpect.EOF)
        text = child.before
    finally:
        child.close()
    assert child.exitstatus == 0, text
    return text.replace("\r", "").rstrip("\n").rsplit("\n", 1)[-1]


def test_a_person_chooses_a_script_on_the_terminal(scripts, tmp_path):
    chosen = choose(tmp_path, [("Folders:  [1] sub\nFiles (All script files):\n  1 top.vbs".replace("\n", "\r\n"), "cd 1"),
                               ("Folder: Scripts\\sub\\", "type 3"),
                               ("  1 x.pas", "1"),
                               (" *1 x.pas", "")])
    assert chosen == "chosen: sub\\x.pas"


def test_a_person_makes_a_folder_and_cancels(scripts, tmp_path):
    chosen = choose(tmp_path, [("Folder: Scripts\\", "mkdir fresh"), ("[2] fresh", "q")])
    assert chosen == "cancelled []"
    assert (scripts / "fresh").is_dir()
    assert os.listdir(scripts / "fresh") == []


def _black_holes():
    """2001:db8:99::99 and every address of 2001:db8:98::/64 swallow the SYNs sent to them: a
    neighbour on a link whose other end is down, and a route through it. In this file's own network
    namespace, made once for all its tests."""
    for step in (["link", "add", "ncbh0", "type", "veth", "peer", "name", "ncbh1"],
                 ["-6", "address", "replace", "2001:db8:99::1/64", "dev", "ncbh0", "nodad"],
                 ["link", "set", "ncbh0", "up"],
                 ["-6", "neigh", "replace", "2001:db8:99::99", "lladdr", "02:00:00:00:00:99", "dev", "ncbh0",
                  "nud", "permanent"],
                 ["-6", "route", "replace", "2001:db8:98::/64", "via", "2001:db8:99::99", "dev", "ncbh0"]):
        subprocess.run(["ip", *step], check=step[0] != "link" or step[1] != "add", capture_output=True)


@pytest.fixture
def black_holed_name(tmp_path):
    """race.test: first 2001:db8:99::99, which swallows every SYN (a home whose IPv6 is broken), then
    127.0.0.1; in this file's own network and mount namespaces."""
    _black_holes()
    hosts = tmp_path / "hosts"
    hosts.write_text("2001:db8:99::99 race.test\n127.0.0.1 race.test\n")
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    try:
        yield "race.test"
    finally:
        subprocess.run(["umount", "/etc/hosts"], check=True)


def test_a_script_reaches_a_name_whose_first_address_never_answers_at_once(black_holed_name, tmp_path):
    assert socket.getaddrinfo(black_holed_name, 8080)[0][4][0] == "2001:db8:99::99", "the silent address comes first"
    web = tmp_path / "web"
    web.mkdir()
    (web / "state.txt").write_text("on")
    (tmp_path / "Data").mkdir()
    http = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(web),
                             "8080"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(8080)
        took = {}
        for host in ("127.0.0.1", black_holed_name):
            script = tmp_path / "get.pas"
            script.write_text("begin\n  WriteLn('http: ', NC.Network.HTTP.Get('http://%s:8080/state.txt'));\nend;\n" % host)
            started = time.monotonic()
            r = subprocess.run([helper_program("nc_pasrun"), "--nc", str(script)], capture_output=True, text=True,
                               timeout=120, env=dict(os.environ, NC_DATA_DIR=str(tmp_path / "Data")))
            took[host] = time.monotonic() - started
            assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
            assert (r.returncode, r.stdout.strip()) == (0, "http: on"), r.stderr
        assert took[black_holed_name] - took["127.0.0.1"] < 2, took
    finally:
        http.kill()
        http.wait()


@pytest.fixture
def name_server(tmp_path):
    """A name server on 127.0.0.53, the resolver's only one, whose answers change query by query:
    rotate.test answers each AAAA query with another black-holed address, once.test answers its
    first look-up and fails every later query, both with 127.0.0.1 as their IPv4 address, which is
    good.test's only one."""
    _black_holes()
    rotating = [["2001:db8:98::%x" % (i + 1)] for i in range(40)]
    answers = {"good.test": {"A": [["127.0.0.1"]]},
             "rotate.test": {"A": [["127.0.0.1"]], "AAAA": rotating},
             "once.test": {"A": [["127.0.0.1"]], "AAAA": [["2001:db8:98::99"]], "fail_after": 2}}
    server = Peer(sys.executable, os.path.join(SOURCE, "tests", "foundation", "peers", "dns_peer.py"),
                  "127.0.0.53", "53", *("%s=%s" % (name, json.dumps(given)) for name, given in answers.items()))
    conf = tmp_path / "resolv.conf"
    conf.write_text("nameserver 127.0.0.53\noptions timeout:1 attempts:1\n")
    hosts = tmp_path / "hosts"
    hosts.write_text("127.0.0.1 localhost\n")
    subprocess.run(["mount", "--bind", str(conf), "/etc/resolv.conf"], check=True)
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "/etc/hosts"], check=True)
        subprocess.run(["umount", "/etc/resolv.conf"], check=True)
        server.close()


def test_a_script_reaches_a_name_at_its_good_address_whatever_its_name_server_says_next(name_server, tmp_path):
    """A name whose IPv6 address black-holes is reached at its IPv4 one within a moment of a name of
    that IPv4 address alone, however the name server answers a second look-up: with another IPv6 address, or
    not at all. A redirect to the name again (a new connection: the peer closes each one) goes by the
    addresses the request was told."""
    (tmp_path / "Data").mkdir()
    peer = Peer(sys.executable, os.path.join(SOURCE, "tests", "foundation", "peers", "http_peer.py"),
                "127.0.0.1", "8080")
    try:
        took = {}
        cases = [("good.test", "/echo"), ("rotate.test", "/echo"),
                 ("once.test", "/redirect-close?to=" + urllib.parse.quote("http://once.test:8080/echo?again", safe=""))]
        for host, path in cases:
            script = tmp_path / "get.pas"
            script.write_text("begin\n  WriteLn('http: ', NC.Network.HTTP.Get('http://%s:8080%s'));\nend;\n"
                              % (host, path))
            started = time.monotonic()
            r = subprocess.run([helper_program("nc_pasrun"), "--nc", str(script)], capture_output=True, text=True,
                               timeout=120, env=dict(os.environ, NC_DATA_DIR=str(tmp_path / "Data")))
            took[host] = time.monotonic() - started
            assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr, r.stderr
            assert r.returncode == 0 and r.stdout.startswith("http: {"), (host, r.stdout, r.stderr)
            assert json.loads(r.stdout[len("http: "):])["target"].startswith("/echo"), r.stdout
        assert took["rotate.test"] - took["good.test"] < 2, took
        assert took["once.test"] - took["good.test"] < 2, took
    finally:
        peer.close()
