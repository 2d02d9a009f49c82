#!/usr/bin/python3
"""ZigBee devices' frames from zigpy (Debian's python3-zigpy), and zigpy's reading of our answers.

Without arguments: one line per case, "name hex", the payload a device sends as zigpy serializes it
(a ZCL frame, or a ZDO frame: sequence number and body).

With "decode": reads lines "name kind cluster hex" from stdin (kind "zcl-server", "zcl-client" for
a cluster command the server or the client side receives, "zcl-general" for a profile-wide one, or
"zdo") and prints one JSON object per line: {"name", "tsn", "frame_control", "command", "fields"}
as zigpy decodes the frame, or {"name", "error"}.
"""
import json
import os
import sys

import zigpy.types as t
import zigpy.zdo.types as zdo
from zigpy.zcl import Cluster, foundation
from zigpy.zcl.clusters import closures, general, security

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "system"))
from xbeedevices import plain  # noqa: E402  (zigpy's values as JSON, as the simulated devices show them)

TSN = 0x2A
cases = {}


def report(name, cluster_unused, records):
    hdr = foundation.ZCLHeader.general(TSN, foundation.GeneralCommand.Report_Attributes, is_reply=True)
    attrs = [foundation.Attribute(a, foundation.TypeValue(ty, v)) for a, ty, v in records]
    schema = foundation.GENERAL_COMMANDS[foundation.GeneralCommand.Report_Attributes].schema
    cases[name] = hdr.serialize() + schema(attribute_reports=attrs).serialize()


def device_command(name, cluster, command_id, kwargs, to_server):
    """A cluster command a device sends: to the server side (a client's request) or from it."""
    if to_server:
        schema = cluster.server_commands[command_id].schema
        hdr = foundation.ZCLHeader.cluster(TSN, command_id)
    else:
        schema = cluster.client_commands[command_id].schema
        hdr = foundation.ZCLHeader.cluster(TSN, command_id, is_reply=True)
    cases[name] = hdr.serialize() + schema(**kwargs).serialize()


def zdo_frame(name, command, *args):
    _, types = zdo.CLUSTERS[command]
    cases[name] = bytes([TSN]) + t.serialize(args, types)


def build():
    # Attribute reports, one per data type the interface reads.
    report("report_onoff_bool", 0x0006, [(0x0000, 0x10, t.Bool.true)])
    report("report_occupancy_bitmap8", 0x0406, [(0x0000, 0x18, t.bitmap8(1))])
    report("report_level_u8", 0x0008, [(0x0000, 0x20, t.uint8_t(127))])
    report("report_illuminance_u16", 0x0400, [(0x0000, 0x21, t.uint16_t(40001))])
    report("report_metering_u24", 0x0702, [(0x0000, 0x22, t.uint24_t(70000))])
    report("report_metering_u48", 0x0702, [(0x0000, 0x25, t.uint48_t(123456789012))])
    report("report_temperature_i16", 0x0402, [(0x0000, 0x29, t.int16s(-525))])
    report("report_humidity_i16", 0x0405, [(0x0000, 0x29, t.int16s(4550))])
    report("report_string", 0x0000, [(0x0005, 0x42, t.CharacterString("Lamp"))])
    report("report_two_records", 0x0001, [(0x0020, 0x20, t.uint8_t(29)), (0x0021, 0x20, t.uint8_t(150))])
    # A good record, then one of a type the interface does not decode (a 32-bit float).
    report("report_good_then_unknown", 0x0402,
           [(0x0000, 0x29, t.int16s(2150)), (0x0001, 0x39, t.Single(1.5))])

    # Time attributes asked for by a device.
    hdr = foundation.ZCLHeader.general(TSN, foundation.GeneralCommand.Read_Attributes)
    schema = foundation.GENERAL_COMMANDS[foundation.GeneralCommand.Read_Attributes].schema
    cases["read_time_0_and_7"] = hdr.serialize() + schema(attribute_ids=[0x0000, 0x0007]).serialize()
    cases["read_time_all"] = hdr.serialize() + schema(attribute_ids=[0, 1, 2, 3, 4, 5]).serialize()
    cases["read_time_60_repeated"] = hdr.serialize() + schema(attribute_ids=[0x0000] * 60).serialize()

    # OTA requests.
    device_command("ota_query_next_image", general.Ota, 0x01,
                   {"field_control": 0, "manufacturer_code": 0x1234, "image_type": 0xABCD,
                    "current_file_version": 0x01020304}, True)
    device_command("ota_image_block", general.Ota, 0x03,
                   {"field_control": 0, "manufacturer_code": 0x1234, "image_type": 0xABCD,
                    "file_version": 0x05060708, "file_offset": 128, "maximum_data_size": 100}, True)
    device_command("ota_upgrade_end", general.Ota, 0x06,
                   {"status": foundation.Status.SUCCESS, "manufacturer_code": 0x1234, "image_type": 0xABCD,
                    "file_version": 0x05060708}, True)
    device_command("ota_upgrade_end_failed", general.Ota, 0x06,
                   {"status": foundation.Status.INVALID_IMAGE, "manufacturer_code": 0x1234, "image_type": 0xABCD,
                    "file_version": 0x05060708}, True)

    # A door lock's operation event: keypad unlock by user 3 with a four-digit PIN.
    for code in range(0, 16):
        for user in (0, 3, 0xFFFF):
            device_command(f"lock_event_{code}_{user}", closures.DoorLock, 0x20,
                           {"operation_event_source": 0, "operation_event_code": code, "user_id": user,
                            "pin": "1234", "local_time": 0, "data": ""}, False)

    # IAS zone: alarm with and without restore reports, clear, and an enroll request.
    for name, status in (("ias_alarm", 0x0001), ("ias_alarm_restore", 0x0011), ("ias_clear", 0x0010)):
        device_command(name, security.IasZone, 0x00,
                       {"zone_status": status, "extended_status": 0, "zone_id": 0, "delay": 0}, False)
    device_command("ias_enroll_request", security.IasZone, 0x01,
                   {"zone_type": security.IasZone.ZoneType.Motion_Sensor, "manufacturer_code": 0x1234}, False)

    # Device objects.
    zdo_frame("zdo_match_desc_ota", zdo.ZDOCmd.Match_Desc_req, t.NWK(0xFFFD), 0x0104,
              t.LVList[t.uint16_t]([0x0019]), t.LVList[t.uint16_t]([]))
    zdo_frame("zdo_match_desc_time_and_other", zdo.ZDOCmd.Match_Desc_req, t.NWK(0x0000), 0x0104,
              t.LVList[t.uint16_t]([0x0006, 0x000A]), t.LVList[t.uint16_t]([]))
    zdo_frame("zdo_device_annce", zdo.ZDOCmd.Device_annce, t.NWK(0x1234),
              t.EUI64.convert("00:13:a2:00:40:a1:b2:c3"), 0x8E)
    sd = zdo.SizePrefixedSimpleDescriptor(endpoint=1, profile=0x0104, device_type=0x0101, device_version=1,
                              input_clusters=[0x0000, 0x0006, 0x0008], output_clusters=[0x0019])
    zdo_frame("zdo_simple_desc_rsp", zdo.ZDOCmd.Simple_Desc_rsp, zdo.Status.SUCCESS, t.NWK(0x1234),
              sd)
    for name, payload in cases.items():
        print(name, payload.hex())


def decode_line(name, kind, cluster_id, data):
    if kind == "zdo":
        names, types = zdo.CLUSTERS[cluster_id]
        values, rest = t.deserialize(data[1:], types)
        return {"name": name, "tsn": data[0], "fields": dict(zip(names, plain(values))), "rest": rest.hex()}
    hdr, rest = foundation.ZCLHeader.deserialize(data)
    if kind == "zcl-general":
        schema = foundation.GENERAL_COMMANDS[hdr.command_id].schema
    else:
        cluster = Cluster._registry[cluster_id]
        commands = cluster.server_commands if kind == "zcl-server" else cluster.client_commands
        schema = commands[hdr.command_id].schema
    value, rest = schema.deserialize(rest)
    return {"name": name, "tsn": int(hdr.tsn), "frame_control": hdr.frame_control.serialize()[0],
            "command": int(hdr.command_id), "fields": plain(value), "rest": rest.hex()}


def decode():
    for line in sys.stdin:
        if not line.strip():
            continue
        name, kind, cluster, hexdata = line.split()
        try:
            print(json.dumps(decode_line(name, kind, int(cluster, 0), bytes.fromhex(hexdata))))
        except Exception as e:  # the test shows what zigpy could not read
            print(json.dumps({"name": name, "error": repr(e)}))


if __name__ == "__main__":
    if sys.argv[1:] == ["decode"]:
        decode()
    else:
        build()
