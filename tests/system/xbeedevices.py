"""ZigBee devices behind the coordinator simulator (xbeesim.py): the maker's devices on their own
profile and Home Automation devices whose ZCL and ZDO frames zigpy builds and reads. Each keeps
what it was sent (decoded) and answers as a device would."""
import enum
import hashlib
import queue
import random
import threading
import time

import zigpy.types as t
import zigpy.zdo.types as zdo
from zigpy.zcl import Cluster, foundation

MAKER_PROFILE, MAKER_CLUSTER, HA_PROFILE = 0xFACE, 0x0021, 0x0104
ACK = 128
TURN_ON, TURN_OFF, DIM, TOGGLE = 1, 2, 3, 7
CURTAIN_STOP, CURTAIN_UP, CURTAIN_DOWN, CURTAIN_POSITION = 34, 35, 36, 39
HSV_SET = 13
LIGHT_STATUS, CURTAIN_STATUS, COLOR_LIGHT_STATUS = 245, 246, 247
GET_VERSION, VERSION = 225, 241
ALARM_CONTROLLER = 112
PARTITION_STATUS, ARM_AWAY, ARM_STAY, DISARM, PARTITION_ERROR = 1, 2, 3, 4, 5
WRONG_PIN = 4
COORDINATOR = "0013A20040A1B2C3"


def plain(value):
    if isinstance(value, foundation.TypeValue):
        return {"type": int(value.type), "value": plain(value.value)}
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, enum.Enum):
        return int(value.value)
    if hasattr(value, "as_dict"):
        return {k: plain(v) for k, v in value.as_dict().items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (bool, int)):
        return int(value)
    if isinstance(value, float):
        return value
    return str(value)


class Device:
    def __init__(self, module, kind, src64, src16, ep):
        self.module, self.kind, self.src64, self.src16, self.ep = module, kind, src64, src16, ep
        self.heard = []
        self.lock = threading.Lock()
        self.tsn = 0x40
        self.tsn_lock = threading.Lock()

    def next_tsn(self):
        with self.tsn_lock:  # a chattering device numbers from two threads
            self.tsn = (self.tsn + 1) & 0xFF
            return self.tsn

    def send(self, cluster, profile, data, src_ep=None, dst_ep=1):
        self.module.send_explicit(self.src64, self.src16, self.ep if src_ep is None else src_ep, dst_ep, cluster,
                                  profile, data)

    def command(self, c):
        if c["cmd"] == "heard":
            with self.lock:
                return {"heard": list(self.heard)}
        return {"error": f"{self.kind} does not do {c['cmd']}"}


class MakerDevice(Device):
    """ACK to every command, then the state it reached; both numbered by the device's own counter,
    as the maker's devices may number their answers."""

    PIN = b"1234"  # the alarm controller's

    def __init__(self, *args):
        super().__init__(*args)
        self.on, self.level, self.hue, self.saturation = False, 0, 0, 0
        self.partitions = {}
        self.muted, self.echo_ms = False, None
        self.chattering = False
        self.last_ack = None  # (number, endpoint) of the last ACK sent
        self.latency_ms = 0
        self.answers = None  # while it answers late: (when, frame) in the order heard

    def handle(self, f):
        if f["profile"] != MAKER_PROFILE or f["cluster"] != MAKER_CLUSTER:
            return
        data = bytes.fromhex(f["data"])
        if len(data) < 2:
            return
        command, rest = data[1], data[2:]
        with self.lock:
            self.heard.append({"command": command, "data": rest.hex().upper(), "ep": f["dst_ep"]})
        if f["dst64"] == "000000000000FFFF":
            return  # broadcasts (the date and time) are not acknowledged
        if self.muted:
            if self.echo_ms is not None and self.last_ack:
                # The radio delivers a copy of the last ACK again, as late as it pleases.
                number, ep = self.last_ack
                threading.Timer(self.echo_ms / 1000, self.send, (MAKER_CLUSTER, MAKER_PROFILE, bytes([number, ACK])),
                                {"src_ep": ep}).start()
            return
        if self.latency_ms:
            self.answers.put((time.monotonic() + self.latency_ms / 1000, f))
            return
        self.answer(f, command, rest)

    def answer(self, f, command, rest):
        ep = f["dst_ep"] or self.ep
        self.last_ack = (self.next_tsn(), ep)
        self.send(MAKER_CLUSTER, MAKER_PROFILE, bytes([self.last_ack[0], ACK]), src_ep=ep)
        status = self.apply(command, rest)
        if status:
            self.send(MAKER_CLUSTER, MAKER_PROFILE, bytes([self.next_tsn()]) + status, src_ep=ep)

    def apply(self, command, rest):
        if command == GET_VERSION:
            return bytes([VERSION]) + b"SIM-" + self.kind.encode() + b"\0"
        if self.kind == "maker_alarm":
            return self.partition(command, rest)
        if self.kind == "maker_curtain":
            if command == CURTAIN_POSITION and rest:
                self.level = rest[0]
            elif command in (CURTAIN_UP, CURTAIN_DOWN):
                self.level = 100 if command == CURTAIN_UP else 0
            elif command != CURTAIN_STOP:
                return None
            return bytes([CURTAIN_STATUS, 0, self.level])
        if command == TURN_ON:
            self.on = True
        elif command == TURN_OFF:
            self.on = False
        elif command == TOGGLE:
            self.on = not self.on
        elif command == DIM and rest:
            self.level, self.on = rest[0], rest[0] > 0
        elif command == HSV_SET and len(rest) >= 2:
            self.hue, self.saturation = rest[0], rest[1]
        else:
            return None
        if self.kind == "maker_color":
            return bytes([COLOR_LIGHT_STATUS, int(self.on), self.hue, self.saturation, self.level])
        return bytes([LIGHT_STATUS, int(self.on), self.level])

    def partition(self, command, rest):
        """Arms and disarms a partition for the right PIN: its new state, or the wrong PIN's error."""
        if command != ALARM_CONTROLLER or len(rest) < 2 or rest[0] not in (ARM_AWAY, ARM_STAY, DISARM):
            return None
        sub, number, pin = rest[0], rest[1], bytes(rest[2:]).rstrip(b"\0")
        if pin != self.PIN:
            return bytes([ALARM_CONTROLLER, PARTITION_ERROR, number, WRONG_PIN])
        self.partitions[number] = 0 if sub == DISARM else 2
        return bytes([ALARM_CONTROLLER, PARTITION_STATUS, number, self.partitions[number]])

    def command(self, c):
        if c["cmd"] == "maker":
            self.send(MAKER_CLUSTER, MAKER_PROFILE,
                      bytes([self.next_tsn(), c["command"]]) + bytes.fromhex(c.get("data", "")),
                      src_ep=c.get("ep", self.ep))
            return {}
        if c["cmd"] == "mute":
            self.muted, self.echo_ms = c["on"], c.get("echo_ms")
            return {}
        if c["cmd"] == "latency":
            if self.answers is None:
                self.answers = queue.Queue()
                threading.Thread(target=self.answer_late, daemon=True).start()
            self.latency_ms = c["ms"]
            return {}
        if c["cmd"] == "chatter":
            self.chattering = c["on"]
            if c["on"]:
                threading.Thread(target=self.chatter, args=(c.get("min_ms", 50), c.get("max_ms", 150),
                                                            c.get("seed", 1)), daemon=True).start()
            return {}
        if c["cmd"] == "maker_state":
            return {"on": self.on, "level": self.level, "hue": self.hue, "saturation": self.saturation}
        if c["cmd"] == "acks":
            threading.Thread(target=self.unasked_acks, args=(c["count"], c.get("every_ms", 0), c.get("together", 1)),
                             daemon=True).start()
            return {}
        return super().command(c)

    def answer_late(self):
        """Answers what was heard, each latency_ms after it came, in the order it came."""
        while True:
            when, f = self.answers.get()
            time.sleep(max(0.0, when - time.monotonic()))
            data = bytes.fromhex(f["data"])
            self.answer(f, data[1], data[2:])

    def chatter(self, min_ms, max_ms, seed):
        """ACKs nobody asked for, one every min_ms to max_ms (at random), until told to stop."""
        rng = random.Random(seed)
        while self.chattering:
            time.sleep(rng.uniform(min_ms, max_ms) / 1000)
            self.send(MAKER_CLUSTER, MAKER_PROFILE, bytes([self.next_tsn(), ACK]))

    def unasked_acks(self, count, every_ms, together):
        """ACKs nobody asked for, each with the device's next number: at once, or `together` in one
        write every_ms apart."""
        frames = [bytes([self.next_tsn(), ACK]) for _ in range(count)]
        step = len(frames) if not every_ms else together
        for i in range(0, len(frames), step):
            if i:
                time.sleep(every_ms / 1000)
            self.module.send_explicit_many(self.src64, self.src16, self.ep, 1, MAKER_CLUSTER, MAKER_PROFILE,
                                           frames[i:i + step])


class HADevice(Device):
    """A Home Automation device: answers through zigpy's schemas."""

    CLUSTERS = {"ha_light": [0x0000, 0x0003, 0x0004, 0x0005, 0x0006, 0x0008],
                "ha_ias": [0x0000, 0x0001, 0x0500], "ha_lock": [0x0000, 0x0001, 0x0101],
                "ha_sensor": [0x0000, 0x0001, 0x0400, 0x0402, 0x0405, 0x0406], "ha_meter": [0x0000, 0x0702]}

    def __init__(self, *args):
        super().__init__(*args)
        self.misbehaviour = None
        self.attributes = {(0x0000, 0x0004): (0x42, t.CharacterString("SIM " + self.kind)),
                           (0x0006, 0x0000): (0x10, t.Bool.false), (0x0008, 0x0000): (0x20, t.uint8_t(0))}
        self.ota = {"status": "idle"}
        self.ota_data = bytearray()

    def zcl(self, cluster, command_id, schema_args, general=False, reply=True, tsn=None, client_command=False):
        """A ZCL frame from the device: a reply (server to client) or the device's own request."""
        tsn = self.next_tsn() if tsn is None else tsn
        if general:
            hdr = foundation.ZCLHeader.general(tsn, command_id, is_reply=reply)
            schema = foundation.GENERAL_COMMANDS[command_id].schema
        else:
            hdr = foundation.ZCLHeader.cluster(tsn, command_id, is_reply=reply)
            commands = Cluster._registry[cluster].client_commands if reply else Cluster._registry[cluster].server_commands
            schema = commands[command_id].schema
        hdr.frame_control.disable_default_response = reply
        return hdr.serialize() + schema(**schema_args).serialize()

    def handle(self, f):
        data = bytes.fromhex(f["data"])
        if f["profile"] == 0 and f["cluster"] == 0x0004:
            self.simple_descriptor(f, data)
            return
        if f["profile"] != HA_PROFILE:
            return
        hdr, rest = foundation.ZCLHeader.deserialize(data)
        cluster = f["cluster"]
        general = hdr.frame_control.frame_type == foundation.FrameType.GLOBAL_COMMAND
        if general:
            schema = foundation.GENERAL_COMMANDS[hdr.command_id].schema
        elif not hdr.frame_control.is_reply:
            schema = Cluster._registry[cluster].server_commands[hdr.command_id].schema
        else:
            schema = Cluster._registry[cluster].client_commands[hdr.command_id].schema
        fields, _ = schema.deserialize(rest)
        with self.lock:
            self.heard.append({"cluster": cluster, "command": int(hdr.command_id), "general": general,
                               "fields": plain(fields)})
        if f["dst64"] == "000000000000FFFF":
            return  # a broadcast (a scene's recall) gets no answer
        if self.misbehaviour:
            # Reports of its own under every transaction number first, then perhaps the answer.
            m = self.misbehaviour
            for tsn in range(256):
                self.report(m["cluster"], m["attr"], m["type"], m["value"], tsn)
            if not m["answer"]:
                return
        before = dict(self.attributes)
        answer = self.answer(cluster, hdr, general, fields)
        if answer is not None:
            self.send(cluster, HA_PROFILE, answer, src_ep=f["dst_ep"] or self.ep, dst_ep=f["src_ep"])
        # Reporting is configured: a change is reported behind the answer.
        for (c, attrid), (ty, value) in self.attributes.items():
            if before.get((c, attrid)) != (ty, value):
                self.command({"cmd": "report", "cluster": c, "attr": attrid, "type": ty, "value": value})

    def answer(self, cluster, hdr, general, fields):
        tsn = hdr.tsn
        if general:
            if hdr.command_id == foundation.GeneralCommand.Read_Attributes:
                records = []
                for attrid in fields.attribute_ids:
                    if (cluster, attrid) in self.attributes:
                        ty, value = self.attributes[(cluster, attrid)]
                        records.append(foundation.ReadAttributeRecord(
                            attrid=attrid, status=foundation.Status.SUCCESS, value=foundation.TypeValue(ty, value)))
                    else:
                        records.append(foundation.ReadAttributeRecord(
                            attrid=attrid, status=foundation.Status.UNSUPPORTED_ATTRIBUTE))
                return self.zcl(cluster, foundation.GeneralCommand.Read_Attributes_rsp, {"status_records": records},
                                general=True, tsn=tsn)
            if hdr.command_id == foundation.GeneralCommand.Write_Attributes:
                return self.zcl(cluster, foundation.GeneralCommand.Write_Attributes_rsp,
                                {"status_records": [foundation.WriteAttributesStatusRecord(
                                    status=foundation.Status.SUCCESS)]}, general=True, tsn=tsn)
            if hdr.command_id == foundation.GeneralCommand.Configure_Reporting:
                return self.zcl(cluster, foundation.GeneralCommand.Configure_Reporting_rsp,
                                {"status_records": [foundation.ConfigureReportingResponseRecord(
                                    status=foundation.Status.SUCCESS)]}, general=True, tsn=tsn)
            return None
        command = int(hdr.command_id)
        if cluster == 0x0019:
            return self.ota_step(command, fields)
        if cluster == 0x0006 and command in (0, 1, 2):
            on = {0: False, 1: True, 2: not bool(self.attributes[(6, 0)][1])}[command]
            self.attributes[(6, 0)] = (0x10, t.Bool(on))
        elif cluster == 0x0008 and command in (0, 4):
            self.attributes[(8, 0)] = (0x20, t.uint8_t(fields.level))
            if command == 4:
                self.attributes[(6, 0)] = (0x10, t.Bool(fields.level > 0))
        elif cluster == 0x0101 and command in (0x00, 0x01, 0x05, 0x07, 0x08, 0x0B, 0x0D):
            return self.zcl(cluster, command, {"status": foundation.Status.SUCCESS}, tsn=tsn)
        elif cluster == 0x0004 and command == 0x00:
            return self.zcl(cluster, 0x00, {"status": foundation.Status.SUCCESS, "group_id": fields.group_id}, tsn=tsn)
        elif cluster == 0x0005 and command == 0x00:
            return self.zcl(cluster, 0x00, {"status": foundation.Status.SUCCESS, "group_id": fields.group_id,
                                            "scene_id": fields.scene_id}, tsn=tsn)
        elif cluster == 0x0005 and command == 0x03:
            return self.zcl(cluster, 0x03, {"status": foundation.Status.SUCCESS, "group_id": fields.group_id}, tsn=tsn)
        elif cluster == 0x0500 and command == 0x00:
            return None  # the enroll response
        return self.zcl(cluster, foundation.GeneralCommand.Default_Response,
                        {"command_id": command, "status": foundation.Status.SUCCESS}, general=True, tsn=tsn)

    def simple_descriptor(self, f, data):
        clusters = self.CLUSTERS.get(self.kind, [0])
        sd = zdo.SizePrefixedSimpleDescriptor(endpoint=self.ep, profile=HA_PROFILE, device_type=0x0100,
                                              device_version=1, input_clusters=clusters,
                                              output_clusters=[0x0019])
        _, types = zdo.CLUSTERS[zdo.ZDOCmd.Simple_Desc_rsp]
        body = bytes([data[0]]) + t.serialize([zdo.Status.SUCCESS, t.NWK(self.src16), sd], types)
        with self.lock:
            self.heard.append({"zdo": f["cluster"], "data": data.hex().upper()})
        self.send(0x8004, 0, body, src_ep=0, dst_ep=0)

    # ---- OTA --------------------------------------------------------------------------------------------
    def ota_step(self, command, fields):
        o = self.ota
        if command == 0x02 and o["status"] == "querying":
            if fields.status != foundation.Status.SUCCESS:
                o["status"] = "no image"
                return None
            o.update(status="downloading", size=int(fields.image_size), file_version=int(fields.file_version))
            return self.block_request(0)
        if command == 0x05 and o["status"] == "downloading":
            if int(fields.file_offset) != len(self.ota_data):
                o["status"] = "wrong offset"
                return None
            with self.lock:  # the state's reader hashes it on another thread
                self.ota_data += bytes(fields.image_data)
            o["blocks"] = o.get("blocks", 0) + 1
            o["largest_block"] = max(o.get("largest_block", 0), len(fields.image_data))
            if len(self.ota_data) < o["size"] and fields.image_data:
                return self.block_request(len(self.ota_data))
            o["status"] = "ending"
            return self.zcl(0x0019, 0x06, {"status": foundation.Status.SUCCESS,
                                           "manufacturer_code": o["manufacturer"], "image_type": o["image_type"],
                                           "file_version": o["file_version"]}, reply=False)
        if command == 0x07 and o["status"] == "ending":
            o.update(status="done", current_time=int(fields.current_time), upgrade_time=int(fields.upgrade_time))
        return None

    def block_request(self, offset):
        o = self.ota
        return self.zcl(0x0019, 0x03, {"field_control": 0, "manufacturer_code": o["manufacturer"],
                                       "image_type": o["image_type"], "file_version": o["file_version"],
                                       "file_offset": offset, "maximum_data_size": 100}, reply=False)

    def report(self, cluster, attr, data_type, value, tsn=None):
        value = foundation.DATA_TYPES[data_type][1](value)
        frame = self.zcl(cluster, foundation.GeneralCommand.Report_Attributes,
                         {"attribute_reports": [foundation.Attribute(attr, foundation.TypeValue(data_type, value))]},
                         general=True, tsn=tsn)
        self.send(cluster, HA_PROFILE, frame, dst_ep=1)

    def command(self, c):
        cmd = c["cmd"]
        if cmd == "report":
            self.report(c["cluster"], c["attr"], c["type"], c["value"])
            return {}
        if cmd == "misbehave":
            # {"reports": {"cluster", "attr", "type", "value"} or None, "answer": bool}
            r = c.get("reports")
            self.misbehaviour = r and {"cluster": r.get("cluster", 6), "attr": r["attr"], "type": r["type"],
                                       "value": r["value"], "answer": c.get("answer", True)}
            return {}
        if cmd == "zcl":
            frame = self.zcl(c["cluster"], c["command"], c.get("args", {}), reply=c.get("reply", True))
            self.send(c["cluster"], HA_PROFILE, frame, dst_ep=1)
            return {}
        if cmd == "announce":
            _, types = zdo.CLUSTERS[zdo.ZDOCmd.Device_annce]
            body = bytes([self.next_tsn()]) + t.serialize(
                [t.NWK(self.src16), t.EUI64(bytes.fromhex(self.src64)[::-1]), 0x8E], types)
            self.send(zdo.ZDOCmd.Device_annce, 0, body, src_ep=0, dst_ep=0)
            return {}
        if cmd == "ota":
            self.ota = {"status": "querying", "manufacturer": c["manufacturer"], "image_type": c["image_type"]}
            with self.lock:
                self.ota_data = bytearray()
            frame = self.zcl(0x0019, 0x01, {"field_control": 0, "manufacturer_code": c["manufacturer"],
                                            "image_type": c["image_type"], "current_file_version": c["version"]},
                             reply=False)
            self.send(0x0019, HA_PROFILE, frame, dst_ep=1)
            return {}
        if cmd == "ota_state":
            with self.lock:
                data = bytes(self.ota_data)
            return dict(self.ota, received=len(data), sha256=hashlib.sha256(data).hexdigest())
        return super().command(c)


def make(module, kind, src64, src16, ep):
    cls = MakerDevice if kind.startswith("maker_") else HADevice
    return cls(module, kind, src64, src16, ep)
