#!/usr/bin/python3
"""A simulator of Shelly devices (first generation): each device has an address of its own on the
rig's veth end (nc1), answers the HTTP API on port 80 of that address and multicasts a CoIoT
announcement (non-confirmable CoAP, code 30, its global id and a two-byte serial) to 224.0.1.187:5683
on every change of its state.

    shellysim.py [count]      one device of each of the eleven models, or count devices for load tests
    shellysim.py --documents  prints the status documents of the eleven default devices as one JSON object
    shellysim.py --coiot ID SERIAL   prints the hexadecimal bytes of an announcement (message id 0)

Tests drive it through stdin and stdout, one JSON object a line, one JSON answer a line:

  {"cmd": "start"}                      adds the addresses, starts HTTP and CoIoT (after iprig up)
  {"cmd": "announce", "mac": ...}       announces the device's current serial (every device without mac)
  {"cmd": "button", "mac": ..., "relay": 0}   a press on the device's input toggles the relay
  {"cmd": "reading", "mac": ..., "set": {...}}  members merged into the status document (new serial)
  {"cmd": "readdress", "mac": ..., "ip": ...}  the device moves to another address
  {"cmd": "renumber", "moves": {mac: ip, ...}, "announce": b}  the devices move at once (first every
                                        old address goes, then the new ones come; they may swap), then
                                        announce themselves from their new addresses when announce is true
  {"cmd": "claim", "mac": ..., "id": ...}      the device announces another device's global id
  {"cmd": "raw", "data": hex, "from": ip}      one datagram from that address
  {"cmd": "flood", "rate": n, "seconds": s, "from": ip, "ids": "random"|id}  announcements from a process
                                        of its own; {"cmd": "flood_stop", "wait": b} -> {"flooded": n}
  {"cmd": "churn", "period": s}         every relay changes once a period; {"cmd": "churn_stop"} -> the
                                        changes as [mac, ison, monotonic time]
  {"cmd": "misbehave", "mac": ..., "mode": "hang"|"slow"|"code"|"badjson"|"wrongmac"|"copymac"|"none",
   "ms": ..., "code": ..., "paths": [prefix, ...], "of": mac}   copymac: its pages name the MAC "of" gives
  {"cmd": "state"}  -> {"devices": {mac: {...}}}
"""
import asyncio
import copy
import itertools
import json
import os
import random
import signal
import socket
import subprocess
import sys
import time

GROUP, PORT = "224.0.1.187", 5683
MODELS = ["SHSW-1", "SHSW-L", "SHSW-PM", "SHSW-25-SW", "SHSW-25-CC", "SHPLG2-1", "SHPLG-S", "SHMOS-01", "SHDW-2",
          "SHEM-3", "SHDM-2"]
FIRMWARE = "20230913-112003/v1.14.0-gcb84623"
LATEST = "20231107-162425/v1.14.1-rc1-g0617c15"
BASE_MAC = 0xC45BBE100000


def option(delta, value):
    def extended(n):
        if n < 13:
            return n, b""
        if n < 269:
            return 13, bytes([n - 13])
        return 14, (n - 269).to_bytes(2, "big")
    d, dx = extended(delta)
    n, nx = extended(len(value))
    return bytes([d << 4 | n]) + dx + nx + value


def coiot(message_id, global_id, serial, payload=b""):
    """A status announcement: version 1, non-confirmable, no token, code 30, options 3332 and 3420."""
    out = bytes([0x50, 30]) + message_id.to_bytes(2, "big")
    out += option(3332, global_id.encode()) + option(3420 - 3332, (serial & 0xFFFF).to_bytes(2, "little"))
    return out + (b"\xff" + payload if payload else b"")


def relay():
    return {"ison": False, "has_timer": False, "timer_started": 0, "timer_duration": 0, "timer_remaining": 0,
            "overpower": False, "source": "input"}


def meter(power, total):
    return {"power": power, "overpower": 0.0, "is_valid": True, "timestamp": 0, "counters": [0.0, 0.0, 0.0],
            "total": total}


def emeter(power, pf, current, voltage, total):
    return {"power": power, "pf": pf, "current": current, "voltage": voltage, "is_valid": True, "total": total,
            "total_returned": 0.0}


def initial(model):
    """The model's own members of its status document, with readings worth storing."""
    if model in ("SHSW-1", "SHSW-L"):
        return {"relays": [relay()]}
    if model in ("SHSW-PM", "SHPLG2-1", "SHPLG-S"):
        return {"relays": [relay()], "meters": [meter(12.5, 3600)]}
    if model == "SHSW-25-SW":
        return {"relays": [relay(), relay()], "meters": [meter(46.08, 600), meter(0, 0)], "voltage": 230.4}
    if model == "SHSW-25-CC":
        return {"rollers": [{"state": "stop", "power": 0.0, "is_valid": True, "safety_switch": False,
                             "overtemperature": False, "stop_reason": "normal", "last_direction": "open",
                             "current_pos": 50, "calibrating": False, "positioning": True}],
                "meters": [meter(0, 0), meter(0, 0)], "voltage": 231.0}
    if model == "SHEM-3":
        return {"relays": [relay()], "emeters": [emeter(300.0, 0.5, 2.0, 250.0, 12345.5),
                                                 emeter(0.0, 0.0, 0.0, 229.0, 10.0),
                                                 emeter(-100.0, -0.25, 1.5, 228.0, 7.25)]}
    if model == "SHDM-2":
        return {"lights": [{"ison": False, "source": "http", "has_timer": False, "timer_started": 0,
                            "timer_duration": 0, "timer_remaining": 0, "mode": "white", "brightness": 40,
                            "transition": 0}],
                "meters": [meter(7.5, 120)], "voltage": 229.5}
    if model == "SHDW-2":
        return {"sensor": {"state": "open", "is_valid": True},
                "lux": {"value": 120, "illumination": "twilight", "is_valid": True},
                "tmp": {"value": 21.5, "units": "C", "tC": 21.5, "tF": 70.7, "is_valid": True},
                "is_valid": True, "bat": {"value": 90, "voltage": 2.9}}
    if model == "SHMOS-01":
        return {"sensor": {"motion": True, "vibration": False, "timestamp": 0, "active": True, "is_valid": True},
                "lux": {"value": 50, "illumination": "dark", "is_valid": True},
                "tmp": {"value": 20.0, "units": "C", "tC": 20.0, "tF": 68.0, "is_valid": True},
                "bat": {"value": 80, "voltage": 3.0}}
    raise ValueError(model)


def merge(doc, changes):
    for key, value in changes.items():
        if isinstance(value, dict) and isinstance(doc.get(key), dict):
            merge(doc[key], value)
        elif isinstance(value, list) and isinstance(doc.get(key), list) and all(isinstance(v, dict) for v in value):
            for i, item in enumerate(value):
                if i < len(doc[key]) and isinstance(doc[key][i], dict):
                    merge(doc[key][i], item)
                else:
                    doc[key].append(item)
        elif value is None:
            doc.pop(key, None)
        else:
            doc[key] = value


class Device:
    def __init__(self, model, mac, ip):
        self.model, self.mac, self.ip = model, mac, ip
        self.id = f"{model}#{mac[-6:]}#1"
        self.serial = random.randrange(1, 0xFFFF)
        self.doc = initial(model)
        self.settings = {}
        self.misbehave = None
        self.received = []
        self.reboots = 0
        self.sock = None
        self.message_id = random.randrange(0x10000)

    def status(self):
        mac = self.mac
        if self.misbehave and self.misbehave["mode"] == "wrongmac":
            mac = "0" * 11 + "1"
        if self.misbehave and self.misbehave["mode"] == "copymac":
            mac = self.misbehave["of"]
        return {"wifi_sta": {"connected": True, "ssid": "rig", "ip": self.ip, "rssi": -60}, "mac": mac,
                "serial": self.serial, "has_update": False, "uptime": 1000, "is_valid": True,
                "update": {"status": "idle", "has_update": False, "new_version": LATEST, "old_version": FIRMWARE,
                           "beta_version": ""}} | copy.deepcopy(self.doc)

    def open_socket(self):
        if self.sock:
            self.sock.close()
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.ip, PORT))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(self.ip))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        self.sock = s

    def announce(self, global_id=None):
        if not self.sock:
            return
        self.message_id = (self.message_id + 1) & 0xFFFF
        payload = json.dumps({"G": [[0, 112, 1 if self.doc.get("relays", [{}])[0].get("ison") else 0]]}).encode()
        self.sock.sendto(coiot(self.message_id, global_id or self.id, self.serial, payload), (GROUP, PORT))

    def changed(self):
        self.serial = self.serial % 0xFFFF + 1
        self.announce()


def default_devices(count=None):
    if count is None:
        return [Device(m, f"{BASE_MAC + i + 1:012X}", f"10.77.0.{10 + i}") for i, m in enumerate(MODELS)]
    # Load tests: relays, every one at an address of its own.
    if not 0 < count <= 240:
        raise ValueError("1 to 240 devices")
    return [Device("SHSW-1", f"{BASE_MAC + 0x1000 + i:012X}", f"10.77.0.{10 + i}") for i in range(count)]


def ip_batch(lines):
    subprocess.run(["ip", "-force", "-batch", "-"], input="".join(line + "\n" for line in lines), text=True,
                   check=False, capture_output=True)


class Simulator:
    def __init__(self, devices):
        self.devices = {d.mac: d for d in devices}
        self.by_ip = {d.ip: d for d in devices}
        self.raw_socks = {}
        self.flooder = None
        self.churn_task, self.churned = None, []

    # ---- HTTP ----------------------------------------------------------------------------------
    async def handle(self, request):
        from aiohttp import web
        local = request.transport.get_extra_info("sockname")[0]
        d = self.by_ip.get(local)
        if d is None:
            return web.Response(status=404, text="no device here")
        path, q = request.path, request.query
        d.received.append(request.path_qs)
        mb = d.misbehave
        if mb and any(path.startswith(p) for p in mb.get("paths", ["/"])):
            mode = mb["mode"]
            if mode == "hang":
                await asyncio.sleep(3600)
            elif mode == "slow":
                await asyncio.sleep(mb.get("ms", 1000) / 1000)
            elif mode == "code":
                code = mb.get("code", 500)
                return web.Response(status=code, text=None if code == 204 else mb.get("body", "failure"))
            elif mode == "badjson":
                return web.Response(text="{not json", content_type="application/json")
        answer = self.answer(d, path, q)
        if answer is None:
            return web.Response(status=404, text="Not Found")
        return web.json_response(answer)

    def answer(self, d, path, q):
        parts = [p for p in path.split("/") if p]
        doc = d.doc
        if path == "/shelly":
            return {"type": d.model, "mac": d.status()["mac"], "auth": False, "fw": FIRMWARE, "longid": 1}
        if path == "/status":
            return d.status()
        if path == "/ota":
            return {"status": "idle", "has_update": True, "new_version": LATEST, "old_version": FIRMWARE}
        if path == "/reboot":
            d.reboots += 1
            return {"ok": True}
        if len(parts) == 2 and parts[0] == "relay" and "relays" in doc:
            i = int(parts[1]) if parts[1].isdigit() else -1
            if not 0 <= i < len(doc["relays"]):
                return None
            r = doc["relays"][i]
            turn = q.get("turn")
            if turn in ("on", "off", "toggle"):
                ison = (not r["ison"]) if turn == "toggle" else turn == "on"
                if ison != r["ison"]:
                    r["ison"], r["source"] = ison, "http"
                    d.changed()
            return r
        if parts[:1] == ["roller"] and "rollers" in doc and len(parts) in (2, 3):
            i = int(parts[1]) if parts[1].isdigit() else -1
            if not 0 <= i < len(doc["rollers"]):
                return None
            r = doc["rollers"][i]
            if len(parts) == 3:
                if parts[2] != "calibrate":
                    return None
                r["calibrating"] = True
                d.changed()
                return r
            go = q.get("go")
            if go in ("open", "close"):
                r["current_pos"], r["last_direction"], r["state"] = (100 if go == "open" else 0), go, "stop"
            elif go == "stop":
                r["state"] = "stop"
            elif go == "to_pos" and q.get("roller_pos", "").isdigit():
                target = int(q["roller_pos"])
                r["last_direction"] = "open" if target >= r["current_pos"] else "close"
                r["current_pos"], r["state"] = target, "stop"
            else:
                return r
            d.changed()
            return r
        if parts[:2] == ["light", "0"] and len(parts) == 2 and "lights" in doc:
            light = doc["lights"][0]
            before = dict(light)
            if "brightness" in q:
                light["brightness"] = int(q["brightness"])
            turn = q.get("turn")
            if turn in ("on", "off", "toggle"):
                light["ison"] = (not light["ison"]) if turn == "toggle" else turn == "on"
            if light != before:
                d.changed()
            return light
        if parts[:1] == ["settings"]:
            d.settings.update({k: q[k] for k in q})
            return {"device": {"type": d.model, "mac": d.mac}, "settings": d.settings}
        return None

    # ---- CoIoT ---------------------------------------------------------------------------------
    def raw_socket(self, ip):
        if ip in self.by_ip:
            return self.by_ip[ip].sock
        if ip not in self.raw_socks:
            ip_batch([f"addr add {ip}/24 dev nc1"])
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((ip, PORT))
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(ip))
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
            self.raw_socks[ip] = s
        return self.raw_socks[ip]

    async def churn(self, period):
        devices = [d for d in self.devices.values() if d.doc.get("relays")]
        step = period / len(devices)
        start = time.monotonic()
        for k in itertools.count():
            await asyncio.sleep(max(0.0, start + k * step - time.monotonic()))
            d = devices[k % len(devices)]
            r = d.doc["relays"][0]
            r["ison"], r["source"] = not r["ison"], "input"
            d.changed()
            self.churned.append([d.mac, r["ison"], time.monotonic()])

    # ---- the tests' commands -------------------------------------------------------------------
    async def command(self, c):
        cmd = c["cmd"]
        d = self.devices[c["mac"]] if "mac" in c else None
        if cmd == "start":
            ip_batch([f"addr add {dev.ip}/24 dev nc1" for dev in self.devices.values()])
            from aiohttp import web
            app = web.Application()
            app.router.add_route("GET", "/{tail:.*}", self.handle)
            self.runner = web.AppRunner(app, access_log=None)
            await self.runner.setup()
            await web.TCPSite(self.runner, "0.0.0.0", 80, reuse_address=True, backlog=1024).start()
            for dev in self.devices.values():
                dev.open_socket()
            return {"ok": True}
        if cmd == "announce":
            for dev in [d] if d else self.devices.values():
                dev.announce()
            return {"ok": True}
        if cmd == "button":
            r = d.doc["relays"][c.get("relay", 0)]
            r["ison"], r["source"] = not r["ison"], "input"
            d.changed()
            return {"ok": True, "ison": r["ison"]}
        if cmd == "reading":
            merge(d.doc, c["set"])
            d.changed()
            return {"ok": True, "serial": d.serial}
        if cmd == "readdress":
            ip_batch([f"addr del {d.ip}/24 dev nc1", f"addr add {c['ip']}/24 dev nc1"])
            del self.by_ip[d.ip]
            d.ip = c["ip"]
            self.by_ip[d.ip] = d
            d.open_socket()
            d.announce()
            return {"ok": True}
        if cmd == "renumber":
            moving = [(self.devices[mac], ip) for mac, ip in c["moves"].items()]
            ip_batch([f"addr del {dev.ip}/24 dev nc1" for dev, _ in moving] +
                     [f"addr add {ip}/24 dev nc1" for _, ip in moving])
            for dev, _ in moving:
                del self.by_ip[dev.ip]
            for dev, ip in moving:
                dev.ip = ip
                self.by_ip[ip] = dev
                dev.open_socket()
            if c.get("announce", True):
                for dev, _ in moving:
                    dev.announce()
            return {"ok": True}
        if cmd == "claim":
            d.announce(c["id"])
            return {"ok": True}
        if cmd == "raw":
            self.raw_socket(c["from"]).sendto(bytes.fromhex(c["data"]), (c.get("to", GROUP), PORT))
            return {"ok": True}
        if cmd == "flood":
            # A process of its own, so that the devices' answers do not wait for it.
            self.raw_socket(c["from"])
            self.flooder = subprocess.Popen([sys.executable, __file__, "--flood", c["from"], str(c["rate"]),
                                             str(c["seconds"]), c.get("ids", "random")], stdout=subprocess.PIPE,
                                            text=True)
            return {"ok": True}
        if cmd == "flood_stop":
            if not c.get("wait"):
                self.flooder.terminate()
            flooded = int(self.flooder.communicate()[0] or 0)
            return {"ok": True, "flooded": flooded}
        if cmd == "churn":
            # Every device's relay changes once a period, the devices spread over it; the time of
            # each change is kept.
            self.churned = []
            self.churn_task = asyncio.get_running_loop().create_task(self.churn(c["period"]))
            return {"ok": True}
        if cmd == "churn_stop":
            self.churn_task.cancel()
            return {"ok": True, "changes": self.churned}
        if cmd == "misbehave":
            d.misbehave = None if c["mode"] == "none" else {k: v for k, v in c.items() if k not in ("cmd", "mac")}
            return {"ok": True}
        if cmd == "state":
            return {"devices": {m: {"model": dev.model, "id": dev.id, "ip": dev.ip, "serial": dev.serial,
                                    "status": dev.status(), "settings": dev.settings, "received": dev.received,
                                    "reboots": dev.reboots} for m, dev in self.devices.items()}}
        return {"error": f"unknown command {cmd}"}

    async def run(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader(limit=1 << 20)
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        print(json.dumps({"ready": True}), flush=True)
        while True:
            line = await reader.readline()
            if not line:
                break
            try:
                answer = await self.command(json.loads(line))
            except Exception as e:  # noqa: BLE001 - the test reads the error
                answer = {"error": repr(e)}
            print(json.dumps(answer), flush=True)
        if self.flooder:
            self.flooder.kill()


def flood(source, rate, seconds, ids):
    """Announcements at the given rate, in bursts every millisecond or so; prints how many went."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((source, PORT))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    sent, start = 0, time.monotonic()
    signal.signal(signal.SIGTERM, lambda *_: (print(sent, flush=True), os._exit(0)))
    while time.monotonic() - start < seconds:
        due = int((time.monotonic() - start) * rate)
        while sent < due:
            gid = f"SHSW-1#{random.randrange(1 << 24):06X}#1" if ids == "random" else ids
            try:
                sock.sendto(coiot(sent & 0xFFFF, gid, random.randrange(0x10000)), (GROUP, PORT))
            except OSError:
                pass
            sent += 1
        time.sleep(0.001)
    print(sent, flush=True)


def main():
    if sys.argv[1:2] == ["--flood"]:
        flood(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
        return
    if sys.argv[1:2] == ["--documents"]:
        print(json.dumps({d.model: d.status() for d in default_devices()}))
        return
    if sys.argv[1:2] == ["--coiot"]:
        print(coiot(0, sys.argv[2], int(sys.argv[3])).hex())
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else None
    asyncio.run(Simulator(default_devices(count)).run())
    os._exit(0)


if __name__ == "__main__":
    main()
