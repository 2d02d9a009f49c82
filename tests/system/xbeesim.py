#!/usr/bin/python3
"""A ZigBee coordinator module in XBee API mode 1 (frames without escaped bytes), for the tests of
the device control server's ZigBee interface.

The module sits on the master side of a pseudo-terminal (os.openpty); its slave is reached through a
link (--link PATH), as a USB adapter's /dev/ttyUSB0 would be. With --network the module is a
networked appliance instead: socat listens on TCP port 9000 and pipes each connection to the slave,
and a discovery responder on UDP port 8000 answers "Command=Discover" with --serial as its serial
number (and an "IP.Address" line that is not its own).

The module answers AT commands and keeps what they set, counts "WR", and records every frame it is
sent. An explicit frame (0x11) with a nonzero frame id is answered by a Transmit Status (0x8B):
delivery status 0 at once when a device has the destination address (a muted one too: it is still
reached by the radio) or it is the broadcast address, and 0x21 (Network ACK Failure) after
FAILED_DELIVERY_MS (once the module's retries are spent) for an address no device has; its discovery
status is 1 (address discovery) when the frame named the short address 0xFFFE.

Commands arrive as JSON lines on standard input, each answered by one JSON line:
  {"cmd": "state"}                         settings, AT commands heard, frames heard, frames the devices
                                           sent ("sent"), termios of the port
  {"cmd": "explicit", "src64": hex, "src16": n, "src_ep": n, "dst_ep": n, "cluster": n, "profile": n,
   "data": hex, "mode": MODE}             a 0x91 frame; MODE (optional) misbehaves: "checksum",
                                           "lenhigh" (length high byte 1), "garbage" (bytes before it),
                                           "cut" (half of it), "dribble" (a byte every 5 ms)
  {"cmd": "frame", "data": hex}            any frame around the frame data given
  {"cmd": "raw", "data": hex}              bytes as they are
  {"cmd": "short"} / {"cmd": "oversized"}  a 0x91 frame of 10 bytes / with 200 data bytes
  {"cmd": "unplug"} / {"cmd": "replug"}    closes the port and removes the link / a new port behind it
  {"cmd": "address", "sh": hex, "sl": hex} another module (its 64-bit address)
  {"cmd": "refuse_sc", "mask": n}          refuses that channel mask
  {"cmd": "silent", "at": [cmd...]}        never answers those commands ("*": any)
  {"cmd": "wrong_id", "at": [cmd...]}      answers those with another frame id
  {"cmd": "failed_delivery", "ms": n}      a failed delivery's status comes n ms after its frame
  {"cmd": "discovery_delay", "ms": n}      a networked appliance answers each discovery n ms after it came
  {"cmd": "discovery_mute", "on": b}       while on, a networked appliance hears each discovery and answers none
  {"cmd": "hang", "on": b}                 while on, a module that hangs: it reads and records frames
                                           but sends nothing at all (no AT answers, no transmit
                                           statuses, no frames of the commands here, and its devices
                                           neither hear nor answer)
  {"cmd": "clear"}                         forgets what it heard

Devices behind the coordinator answer the frames sent to their 64-bit address (or to the broadcast
address); their ZCL and ZDO frames are built and read with zigpy:
  {"cmd": "device", "kind": KIND, "src64": hex, "src16": n, "ep": n}
      KIND "maker_dimmer", "maker_curtain", "maker_color", "maker_sensor", "maker_alarm",
      "maker_switch" (the maker's profile: ACK, then the new status, both numbered by the
      device's own counter; the alarm controller arms and disarms its partitions for the PIN 1234) or "ha_light", "ha_ias", "ha_lock", "ha_sensor", "ha_meter" (ZCL: the command's answer
      or a Default Response, attribute reads and writes, and Simple_Desc_rsp to Simple_Desc_req)
  {"cmd": "heard", "src64": hex}           what the device was sent, decoded ("clear" forgets it)
  {"cmd": "report", "src64": hex, "cluster": n, "attr": n, "type": n, "value": v}   an HA report
  {"cmd": "misbehave", "src64": hex, "reports": {"cluster": n, "attr": n, "type": n, "value": v}, "answer": b}
      an HA device that sends that report under every transaction number (0 to 255) whenever it is
      sent a command, then answers the command only when answer is true ("reports": null: behaves)
  {"cmd": "zcl", "src64": hex, "cluster": n, "command": n, "args": {...}}           a device's
      cluster command as zigpy's schema names its fields (door-lock events, IAS changes)
  {"cmd": "maker", "src64": hex, "command": n, "data": hex}                           a maker packet
  {"cmd": "mute", "src64": hex, "on": b, "echo_ms": n}   a maker device that hears commands but answers
      none while on; with echo_ms, a copy of its last ACK (its number too) follows each command that long
  {"cmd": "latency", "src64": hex, "ms": n}   a maker device far across the mesh: it answers each command
      n ms after it came, in order (0: at once)
  {"cmd": "acks", "src64": hex, "count": n, "every_ms": m, "together": k}   n ACKs from a maker device that
      nobody asked for, numbered by its counter: in one write, or k in one write every m ms
  {"cmd": "chatter", "src64": hex, "on": b, "min_ms": n, "max_ms": m, "seed": s}   while on, an ACK nobody
      asked for from a maker device every n to m ms (at random, seeded), besides what it answers
  {"cmd": "maker_state", "src64": hex}     a maker light's state: on, level, hue, saturation
  {"cmd": "announce", "src64": hex}        Device_annce to the coordinator
  {"cmd": "ota", "src64": hex, "manufacturer": n, "image_type": n, "version": n}
      runs an OTA download: query, blocks of at most 64 bytes, upgrade end; its progress in
      {"cmd": "ota_state", "src64": hex}
"""
import argparse
import json
import os
import select
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

DEFAULT_SH = "0013A200"
DEFAULT_SL = "40A1B2C3"
BROADCAST = "000000000000FFFF"
FAILED_DELIVERY_MS = 200

# AT settings and the bytes of their value.
SETTINGS = {"ID": 8, "II": 2, "SC": 2, "ZS": 1, "NJ": 1, "AO": 1, "SP": 2, "SN": 2, "AR": 1, "EE": 1, "KY": 16,
            "CB": 1}


def checksum(data):
    return 0xFF - (sum(data) & 0xFF)


def frame(data):
    return bytes([0x7E, len(data) >> 8, len(data) & 0xFF]) + bytes(data) + bytes([checksum(data)])


class Module:
    def __init__(self, link, network, serial):
        self.link, self.network, self.serial = link, network, serial
        self.lock = threading.RLock()
        self.sh, self.sl = DEFAULT_SH, DEFAULT_SL
        self.values = {"ID": "0000000000000000", "II": "0000", "SC": "7FFF", "ZS": "00", "NJ": "FF", "AO": "00",
                       "SP": "0020", "SN": "0001", "AR": "FF", "EE": "00"}
        self.operating_pan = "1A2B"
        self.channel = 0x0F
        self.writes = 0
        self.sent = 0  # frames the devices sent
        self.at, self.frames, self.discovery = [], [], []
        self.silent, self.wrong_id, self.refused = set(), set(), set()
        self.hung = False
        self.failed_delivery_ms = FAILED_DELIVERY_MS
        self.discovery_delay_ms = 0
        self.discovery_muted = False
        self.devices = {}
        self.master = None
        self.socat = None
        self.reader = None
        self.plug()
        if network:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.udp.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_PKTINFO", 8), 1)
            self.udp.bind(("0.0.0.0", 8000))
            threading.Thread(target=self.answer_discovery, daemon=True).start()

    # ---- the port -------------------------------------------------------------------------------
    def plug(self):
        master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        self.master = master
        if self.network:
            self.socat = subprocess.Popen(["socat", "TCP-LISTEN:9000,reuseaddr,fork",
                                           f"OPEN:{self.slave_path},rawer,nonblock"],
                                          stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif self.link:
            tmp = self.link + ".new"
            if os.path.lexists(tmp):
                os.unlink(tmp)
            os.symlink(self.slave_path, tmp)
            os.replace(tmp, self.link)
        self.reader = threading.Thread(target=self.read, args=(master,), daemon=True)
        self.reader.start()

    def unplug(self):
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)
        if self.socat:
            self.socat.terminate()
            self.socat.wait()
            self.socat = None
        with self.lock:
            master, self.master = self.master, None
        if master is not None:
            os.close(master)
        self.reader.join(5)

    def termios_state(self):
        with self.lock:
            if self.master is None:
                return None
            iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(self.master)
        return {"speed": 115200 if ospeed == termios.B115200 and ispeed == termios.B115200 else ospeed,
                "cs8": cflag & termios.CSIZE == termios.CS8, "cstopb": bool(cflag & termios.CSTOPB),
                "parenb": bool(cflag & termios.PARENB), "crtscts": bool(cflag & termios.CRTSCTS),
                "raw": not (lflag & (termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN))
                and not (iflag & (termios.IXON | termios.ICRNL | termios.INLCR | termios.ISTRIP))
                and not (oflag & termios.OPOST)}

    def write(self, data, per_byte_ms=0):
        with self.lock:
            master = self.master
            if master is None or self.hung:
                return
            if per_byte_ms:
                for b in data:
                    os.write(master, bytes([b]))
                    time.sleep(per_byte_ms / 1000)
            else:
                os.write(master, data)

    # ---- what the server sends -------------------------------------------------------------------
    def read(self, master):
        buffer = b""
        while True:
            try:
                ready, _, _ = select.select([master], [], [], 0.5)
                if not ready:
                    if self.master != master:
                        return
                    continue
                chunk = os.read(master, 4096)
            except OSError:
                # Nobody holds the port's other side (yet), or it was unplugged.
                if self.master != master:
                    return
                time.sleep(0.01)
                continue
            if not chunk:
                return
            buffer += chunk
            while True:
                start = buffer.find(b"\x7e")
                if start < 0:
                    buffer = b""
                    break
                buffer = buffer[start:]
                if len(buffer) < 3:
                    break
                length = (buffer[1] << 8) | buffer[2]
                if len(buffer) < 4 + length:
                    break
                data, check = buffer[3:3 + length], buffer[3 + length]
                buffer = buffer[4 + length:]
                if check == checksum(data):
                    self.received(data)

    def received(self, data):
        api = data[0]
        if api == 0x08:
            self.at_command(data[1], data[2:4].decode("latin-1"), data[4:])
        elif api == 0x11 and len(data) >= 20:
            entry = {"frame_id": data[1], "dst64": data[2:10].hex().upper(),
                     "dst16": struct.unpack(">H", data[10:12])[0], "src_ep": data[12], "dst_ep": data[13],
                     "cluster": struct.unpack(">H", data[14:16])[0],
                     "profile": struct.unpack(">H", data[16:18])[0], "radius": data[18],
                     "options": data[19], "data": data[20:].hex().upper(), "at": time.monotonic()}
            self.frames.append(entry)
            if self.hung:
                return
            self.transmit_status(entry)
            self.to_devices(entry)

    def transmit_status(self, f):
        if not f["frame_id"]:
            return
        discovery = 1 if f["dst16"] == 0xFFFE else 0
        device = self.devices.get(f["dst64"])
        if device is not None or f["dst64"] == BROADCAST:
            dst16 = device.src16 if device is not None else 0xFFFE
            self.write(frame(bytes([0x8B, f["frame_id"]]) + struct.pack(">HBBB", dst16, 0, 0, discovery)))
            return
        failed = frame(bytes([0x8B, f["frame_id"]]) + struct.pack(">HBBB", f["dst16"], 2, 0x21, discovery))
        timer = threading.Timer(self.failed_delivery_ms / 1000, self.write, (failed,))
        timer.daemon = True
        timer.start()

    def at_command(self, frame_id, command, parameter):
        with self.lock:
            self.at.append([command, parameter.hex().upper()])
            if command in self.silent or "*" in self.silent or self.hung:
                return
            status, value = 0, b""
            if command == "SH":
                value = bytes.fromhex(self.sh)
            elif command == "SL":
                value = bytes.fromhex(self.sl)
            elif command == "WR":
                self.writes += 1
            elif command == "OI":
                value = bytes.fromhex(self.operating_pan)
            elif command == "CH":
                value = bytes([self.channel])
            elif command == "AI":
                value = bytes([0])  # joined, or the coordinator's network formed
            elif command in SETTINGS:
                if parameter:
                    if len(parameter) != SETTINGS[command] or (command == "SC" and
                                                                 int.from_bytes(parameter, "big") in self.refused):
                        status = 3  # invalid parameter
                    else:
                        self.values[command] = parameter.hex().upper()
                elif command == "KY":
                    value = b""  # the key cannot be read back
                else:
                    value = bytes.fromhex(self.values.get(command, ""))
            else:
                status = 2  # invalid command
            if command in self.wrong_id:
                frame_id = (frame_id % 255) + 1
        self.write(frame(bytes([0x88, frame_id]) + command.encode() + bytes([status]) + value))

    # ---- devices ---------------------------------------------------------------------------------
    def send_explicit(self, src64, src16, src_ep, dst_ep, cluster, profile, data):
        self.send_explicit_many(src64, src16, src_ep, dst_ep, cluster, profile, [data])

    def send_explicit_many(self, src64, src16, src_ep, dst_ep, cluster, profile, payloads):
        """0x91 frames of one sender, in one write."""
        head = bytes([0x91]) + bytes.fromhex(src64) + struct.pack(">HBBHHB", src16, src_ep, dst_ep, cluster, profile, 1)
        self.write(b"".join(frame(head + bytes(data)) for data in payloads))
        with self.lock:
            self.sent += len(payloads)

    def to_devices(self, f):
        if f["dst64"] == "000000000000FFFF":
            targets = list(self.devices.values())
        else:
            targets = [self.devices[f["dst64"]]] if f["dst64"] in self.devices else []
        for device in targets:
            try:
                device.handle(f)
            except Exception as e:  # the test sees it in the device's log
                device.heard.append({"error": repr(e)})

    # ---- discovery ---------------------------------------------------------------------------------
    def answer_discovery(self):
        while True:
            data, ancillary, _, source = self.udp.recvmsg(4096, 256)
            destination = ""
            for level, kind, value in ancillary:
                if level == socket.IPPROTO_IP and len(value) >= 12:
                    destination = socket.inet_ntoa(value[8:12])
            text = data.decode("utf-8", "replace")
            lines = dict(line.split("=", 1) for line in text.replace("\r", "").split("\n") if "=" in line)
            with self.lock:
                self.discovery.append({"from": source[0], "to": destination, "command": lines.get("Command", "")})
            if lines.get("Command", "").lower() != "discover" or self.discovery_muted:
                continue
            answer = "\r\n".join(["Command=Discover.Response", "ServerType=Appliance",
                                  f"ServerSerialNumber={self.serial}", "ServerModel=PW-GW1",
                                  "DeviceName=Coordinator appliance", "IP.Address=192.0.2.99", "IP.NetMask=24",
                                  "Net.WiredLink=On"]) + "\r\n"
            if self.discovery_delay_ms:
                time.sleep(self.discovery_delay_ms / 1000)
            self.udp.sendto(answer.encode(), (source[0], 8000))

    # ---- commands ----------------------------------------------------------------------------------
    def explicit(self, c, length=None):
        data = bytes.fromhex(c.get("data", ""))
        if length is not None:
            data = bytes(length)
        body = (bytes([0x91]) + bytes.fromhex(c.get("src64", "0013A20040000001")) +
                struct.pack(">HBBHHB", c.get("src16", 0x1234), c.get("src_ep", 1), c.get("dst_ep", 1),
                            c.get("cluster", 6), c.get("profile", 0x0104), c.get("options", 1)) + data)
        return body

    def command(self, c):
        cmd = c["cmd"]
        if cmd == "state":
            with self.lock:
                return {"sh": self.sh, "sl": self.sl, "values": dict(self.values), "writes": self.writes, "sent": self.sent,
                        "at": list(self.at), "frames": list(self.frames), "termios": self.termios_state(),
                        "slave": self.slave_path, "plugged": self.master is not None,
                        "discovery": list(self.discovery), "hung": self.hung}
        if cmd == "clear":
            with self.lock:
                self.at, self.frames, self.discovery = [], [], []
                for d in self.devices.values():
                    d.heard = []
            return {}
        if cmd == "explicit":
            body = self.explicit(c)
            mode = c.get("mode", "")
            whole = frame(body)
            if mode == "checksum":
                whole = whole[:-1] + bytes([(whole[-1] + 1) & 0xFF])
            elif mode == "lenhigh":
                whole = whole[:1] + bytes([1]) + whole[2:]
            elif mode == "garbage":
                whole = bytes([0x00, 0x13, 0xA2, 0x55, 0xFF]) + whole
            elif mode == "cut":
                whole = whole[:len(whole) // 2]
            self.write(whole, per_byte_ms=5 if mode == "dribble" else 0)
            return {"sent": whole.hex().upper()}
        if cmd == "short":
            self.write(frame(self.explicit(c)[:10]))
            return {}
        if cmd == "oversized":
            self.write(frame(self.explicit(c, length=200)))
            return {}
        if cmd == "frame":
            self.write(frame(bytes.fromhex(c["data"])))
            return {}
        if cmd == "raw":
            self.write(bytes.fromhex(c["data"]))
            return {}
        if cmd == "unplug":
            self.unplug()
            return {}
        if cmd == "replug":
            self.plug()
            return {"slave": self.slave_path}
        if cmd == "address":
            with self.lock:
                self.sh, self.sl = c["sh"].upper(), c["sl"].upper()
            return {}
        if cmd == "refuse_sc":
            self.refused.add(int(c["mask"]))
            return {}
        if cmd == "discovery_delay":
            self.discovery_delay_ms = int(c["ms"])
            return {}
        if cmd == "discovery_mute":
            self.discovery_muted = bool(c["on"])
            return {}
        if cmd == "silent":
            self.silent = set(c["at"])
            return {}
        if cmd == "wrong_id":
            self.wrong_id = set(c["at"])
            return {}
        if cmd == "failed_delivery":
            self.failed_delivery_ms = int(c["ms"])
            return {}
        if cmd == "hang":
            with self.lock:
                self.hung = bool(c["on"])
            return {}
        if cmd == "device":
            import xbeedevices
            d = xbeedevices.make(self, c["kind"], c["src64"].upper(), c.get("src16", 0x1000 + len(self.devices)),
                                 c.get("ep", 1))
            self.devices[d.src64] = d
            return {}
        if cmd in ("heard", "report", "zcl", "maker", "announce", "ota", "ota_state", "misbehave", "mute", "latency",
                   "acks", "chatter", "maker_state"):
            device = self.devices[c["src64"].upper()]
            return device.command(c)
        return {"error": f"unknown command {cmd}"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", help="the link that leads to the port")
    parser.add_argument("--network", action="store_true", help="a networked appliance on TCP port 9000")
    parser.add_argument("--serial", default="ABC123", help="the appliance's serial number")
    args = parser.parse_args()
    module = Module(args.link, args.network, args.serial)
    print(json.dumps({"ready": True, "slave": module.slave_path}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            answer = module.command(json.loads(line))
        except Exception as e:  # the test hears what went wrong
            answer = {"error": repr(e)}
        print(json.dumps(answer), flush=True)
    if module.master is not None:
        module.unplug()


if __name__ == "__main__":
    main()
