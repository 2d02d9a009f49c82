#!/usr/bin/python3
"""A simulator of the maker's IP devices: a switch, a dimmer, a curtain controller, a thermostat and a
meter (or many of them, for load tests) behind one UDP socket on port 20910.

The devices answer enumeration, subscription and version requests, acknowledge commands, report
their state after a change, and report meter samples on request. Tests drive it through stdin and
stdout, one JSON object a line:

  {"cmd": "report", "mac": "...", "kind": "status"|"version"|"meter"|"time"|"raw", ...}
  {"cmd": "misbehave", "mode": "drop"|"duplicate"|"truncate"|"oversize"|"none"}
  {"cmd": "custom", "answer": "ack"|"nak"}  how CUSTOM_COMMAND is answered from now on
  {"cmd": "readdress", "address": "10.77.0.3/24"}  (needs its own network namespace)
  {"cmd": "state"}  -> {"devices": {mac: state}, "received": [[mac, command, seq], ...]}

Every answer is one JSON line. Wire layout: a 17-byte header (version, source MAC, destination MAC,
sequence, source endpoint, destination endpoint, command) and the command's data, little-endian.
"""
import json
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time

DEVICE_PORT = 20910
NOTIFY_PORT = 20911
BROADCAST = b"\xff" * 6

TURN_ON, TURN_OFF, DIM, TOGGLE = 1, 2, 3, 7
CURTAIN_POSITION = 39
CUSTOM_COMMAND, REBOOT, UPGRADE = 162, 164, 165
SET_SCENES, SET_SCENE_SCHEDULES, ACTIVATE_SCENE = 229, 230, 232
METERING = 66
HVAC_SET_MODE = 97
ACK, NAK = 128, 129
JOIN = 161
GET_VERSION = 225
VERSION = 241
TIME = 251
STATUS = 253
ENUMERATE_ALL, ENUMERATE_RESPONSE, SUBSCRIBE = 4, 2, 12

KINDS = ("switch", "dimmer", "curtain", "thermostat", "meter")


def header(src, dst, seq, src_ep, dst_ep, command):
    return bytes([0]) + src + dst + bytes([seq & 0xFF, src_ep, dst_ep, command])


def mac_text(mac):
    return mac.hex().upper()


def five_devices(base=0x0A1B2C3D4E00):
    """The five kinds, MACs base+1 to base+5."""
    return [(KINDS[i], (base + i + 1).to_bytes(6, "big")) for i in range(5)]


class Device:
    def __init__(self, kind, mac):
        self.kind, self.mac = kind, mac
        self.seq = random.randrange(256)
        self.on, self.level = False, 0
        self.mode, self.fan, self.desired, self.measured = 2, 1, 2100, 2050
        self.subscribed = 0
        self.meter_serial = 0
        self.version = f"{kind}-1.0"
        # The scene table: SceneType (1 lights, 3 curtains) and (scene, level or position) entries.
        self.scene_type, self.scenes, self.schedules = 0, [], None
        self.reboots, self.upgrades, self.custom = 0, [], []

    def next_seq(self):
        self.seq = (self.seq + 1) & 0xFF
        return self.seq

    def status(self):
        if self.kind in ("switch", "dimmer"):
            return bytes([1, 1 if self.on else 0, self.level])
        if self.kind == "curtain":
            return bytes([4, 1 if self.on else 0, self.level])
        if self.kind == "thermostat":
            return bytes([6, self.mode, self.fan, 0]) + struct.pack("<hhHHI", self.measured, self.desired, 0, 0, 0)
        return None

    def samples(self, count):
        data = b""
        now = int(time.time())
        # One sample per 60-second period, the newest now, its counters grown by what a 1.5 A load
        # draws in a minute: the server keeps a sample whose counters did not move only now and then.
        for i in range(count):
            self.meter_serial += 1
            apparent, active = 5500 + 6 * self.meter_serial, 5000 + 5 * self.meter_serial
            data += struct.pack("<IIIIIIIB", self.meter_serial, now - 60 * (count - 1 - i), 60, 230000, 1500,
                                apparent, active, 95)
        return bytes([1, count]) + data

    def state(self):
        return {"kind": self.kind, "on": self.on, "level": self.level, "mode": self.mode, "fan": self.fan,
                "desired": self.desired, "subscribed": self.subscribed, "scene_type": self.scene_type,
                "scenes": self.scenes, "schedules": self.schedules, "reboots": self.reboots,
                "upgrades": self.upgrades, "custom": self.custom}


class Simulator:
    def __init__(self, devices, controller=None):
        self.devices = {mac: Device(kind, mac) for kind, mac in devices}
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind(("0.0.0.0", DEVICE_PORT))
        self.controller = controller  # learnt from the first packet heard
        self.mode = "none"
        self.custom_answer = ACK
        self.received = []
        self.activations = []

    # ---- sending ------------------------------------------------------------------------------
    def send(self, device, command, data=b"", seq=None, dst_ep=0, src_ep=1):
        if self.controller is None:
            return
        packet = header(device.mac, b"\0" * 6, device.next_seq() if seq is None else seq, src_ep, dst_ep,
                        command) + data
        self.send_raw(packet)

    def send_raw(self, packet):
        if self.mode == "drop":
            return
        if self.mode == "truncate":
            packet = packet[:random.randrange(1, max(2, len(packet)))]
        elif self.mode == "oversize":
            packet = packet + bytes(500 - len(packet))
        for _ in range(2 if self.mode == "duplicate" else 1):
            self.sock.sendto(packet, (self.controller, NOTIFY_PORT))

    def report_status(self, device):
        status = device.status()
        if status is not None:
            self.send(device, STATUS, status)

    # ---- receiving ----------------------------------------------------------------------------
    def handle(self, packet, sender):
        if len(packet) < 17:
            return
        dst, seq, dst_ep, command = packet[7:13], packet[13], packet[15], packet[16]
        if packet[1:7] != b"\0" * 6:
            return  # another device's traffic
        self.controller = sender[0]
        targets = list(self.devices.values()) if dst == BROADCAST else [self.devices[dst]] if dst in self.devices else []
        for d in targets:
            self.received.append([mac_text(d.mac), command, seq])
            self.react(d, command, seq, dst_ep, packet[17:])

    def react(self, d, command, seq, ep, data):
        if command == JOIN and data[:1] == bytes([ENUMERATE_ALL]):
            self.send(d, JOIN, bytes([ENUMERATE_RESPONSE]) + d.version.encode() + b"\0", seq=seq, src_ep=0)
        elif command == JOIN and data[:1] == bytes([SUBSCRIBE]):
            d.subscribed += 1
            self.send(d, ACK, seq=seq, src_ep=0)
        elif command == GET_VERSION:
            self.send(d, VERSION, d.version.encode() + b"\0", seq=seq, src_ep=0)
        elif command in (TURN_ON, TURN_OFF, TOGGLE, DIM, CURTAIN_POSITION, HVAC_SET_MODE):
            if command == TURN_ON:
                d.on = True
            elif command == TURN_OFF:
                d.on = False
            elif command == TOGGLE:
                d.on = not d.on
            elif command in (DIM, CURTAIN_POSITION) and data:
                d.level, d.on = data[0], data[0] > 0
            elif command == HVAC_SET_MODE and len(data) >= 5:
                # 255 and a set point of -32768 (0x8000) leave that setting as it is.
                mode, fan, desired = data[0], data[1], struct.unpack_from("<h", data, 3)[0]
                d.mode = d.mode if mode == 255 else mode
                d.fan = d.fan if fan == 255 else fan
                d.desired = d.desired if desired == -32768 else desired
            self.send(d, ACK, seq=seq, src_ep=ep)
            self.report_status(d)
        elif command == SET_SCENES and len(data) >= 2:
            # The table stays whole: the device takes the entries the count names, 5 bytes each.
            d.scene_type = data[0]
            d.scenes = [list(struct.unpack_from("<IB", data, 2 + 5 * i)) for i in range(min(data[1], 16))]
            self.send(d, ACK, seq=seq, src_ep=ep)
        elif command == SET_SCENE_SCHEDULES and data:
            d.schedules = data[0]
            self.send(d, ACK, seq=seq, src_ep=ep)
        elif command == ACTIVATE_SCENE and len(data) >= 4:
            scene = struct.unpack_from("<I", data)[0]
            self.activations.append([mac_text(d.mac), scene, seq])
            for entry, level in d.scenes:
                if entry == scene:
                    d.level, d.on = level, level > 0
                    self.report_status(d)
        elif command == REBOOT:
            d.reboots += 1
            self.send(d, ACK, seq=seq, src_ep=ep)
        elif command == UPGRADE:
            d.upgrades.append(data.decode("latin-1"))
            self.send(d, ACK, seq=seq, src_ep=ep)
        elif command == CUSTOM_COMMAND:
            d.custom.append(data.hex())
            self.send(d, self.custom_answer, seq=seq, src_ep=ep)
        elif command == METERING and data[:1] == bytes([90]):
            d.acked = getattr(d, "acked", []) + list(struct.unpack_from(f"<{data[1]}I", data, 2))
        elif command in (TIME, ACK, NAK):
            pass

    # ---- the tests' commands ------------------------------------------------------------------
    def command(self, c):
        cmd = c["cmd"]
        if cmd == "state":
            return {"devices": {mac_text(m): d.state() | {"acked": getattr(d, "acked", [])}
                                for m, d in self.devices.items()},
                    "received": self.received, "activations": self.activations, "controller": self.controller}
        if cmd == "misbehave":
            self.mode = c["mode"]
            return {"ok": True}
        if cmd == "custom":
            self.custom_answer = ACK if c["answer"] == "ack" else NAK
            return {"ok": True}
        if cmd == "readdress":
            subprocess.run(["ip", "addr", "flush", "dev", c.get("dev", "nc1")], check=True)
            subprocess.run(["ip", "addr", "add", c["address"], "dev", c.get("dev", "nc1")], check=True)
            return {"ok": True}
        if cmd == "controller":
            self.controller = c["address"]
            return {"ok": True}
        d = self.devices[bytes.fromhex(c["mac"])] if "mac" in c else None
        if cmd == "report":
            kind = c["kind"]
            if kind == "status":
                self.report_status(d)
            elif kind == "version":
                d.version = c.get("version", d.version)
                self.send(d, VERSION, d.version.encode() + b"\0", src_ep=0)
            elif kind == "meter":
                self.send(d, METERING, d.samples(c.get("count", 3)))
            elif kind == "raw":
                self.send_raw(bytes.fromhex(c["data"]))
            return {"ok": True}
        if cmd == "reports":
            # Every device sends its status (load tests): returns when all are sent.
            for d in self.devices.values():
                if d.kind != "meter":
                    self.report_status(d)
            return {"ok": True}
        return {"error": f"unknown command {cmd}"}

    def run(self, control_in, control_out):
        control_out.write(json.dumps({"ready": True}) + "\n")
        control_out.flush()
        buffered = b""
        while True:
            readable, _, _ = select.select([self.sock, control_in], [], [])
            if self.sock in readable:
                for _ in range(256):
                    try:
                        packet, sender = self.sock.recvfrom(2048, socket.MSG_DONTWAIT)
                    except BlockingIOError:
                        break
                    self.handle(packet, sender)
            if control_in in readable:
                chunk = os.read(control_in.fileno(), 65536)
                if not chunk:
                    return
                buffered += chunk
                while b"\n" in buffered:
                    line, buffered = buffered.split(b"\n", 1)
                    try:
                        answer = self.command(json.loads(line))
                    except Exception as e:  # noqa: BLE001 - the test reads the error
                        answer = {"error": repr(e)}
                    control_out.write(json.dumps(answer) + "\n")
                    control_out.flush()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if count == 5:
        devices = five_devices()
    else:
        devices = [(KINDS[i % 4], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(count)]
    Simulator(devices).run(sys.stdin, sys.stdout)


if __name__ == "__main__":
    main()
