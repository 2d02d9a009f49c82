#!/usr/bin/python3
"""Golden ZCL and ZDO payloads from zigpy (Debian's python3-zigpy).

Prints one line per case, "name hex", where hex is the payload as zigpy serializes it: a ZCL frame
(header and command) or a ZDO frame (sequence number and body). ZigbeeGoldenTest builds the same
frames with our records, or decodes these, with the values written here.
"""
import zigpy.types as t
import zigpy.zdo.types as zdo
from zigpy.zcl import foundation
from zigpy.zcl.clusters import closures, general, security

IEEE = t.EUI64.convert("00:13:a2:00:40:a1:b2:c3")   # 0013A20040A1B2C3 as the database keeps it
OTHER = t.EUI64.convert("00:12:4b:00:01:02:03:04")
TSN = 0x2A

cases = {}


def zcl(name, cluster, command_id, kwargs, tsn=TSN, general_command=False, client=False):
    """A ZCL frame: header then the command's schema filled from kwargs."""
    if general_command:
        schema = foundation.GENERAL_COMMANDS[command_id].schema
        hdr = foundation.ZCLHeader.general(tsn, command_id)
    else:
        commands = cluster.client_commands if client else cluster.server_commands
        schema = commands[command_id].schema
        hdr = foundation.ZCLHeader.cluster(tsn, command_id)
    cases[name] = hdr.serialize() + schema(**kwargs).serialize()


def reporting(attrid, datatype, min_interval, max_interval, change=0):
    config = foundation.AttributeReportingConfig()
    config.direction = foundation.ReportingDirection.SendReports
    config.attrid, config.datatype = attrid, datatype
    config.min_interval, config.max_interval, config.reportable_change = min_interval, max_interval, change
    return config


def zdo_frame(name, command, *args, tsn=TSN):
    _, types = zdo.CLUSTERS[command]
    cases[name] = bytes([tsn]) + t.serialize(args, types)


# ---- ZCL frames this system sends ----
zcl("zcl_on", general.OnOff, 0x01, {})
zcl("zcl_toggle", general.OnOff, 0x02, {})
zcl("zcl_move_to_level_with_on_off", general.LevelControl, 0x04, {"level": 127, "transition_time": 0xFFFF})
zcl("zcl_add_group", general.Groups, 0x00, {"group_id": 0x0001, "group_name": ""})
zcl("zcl_remove_all_scenes", general.Scenes, 0x03, {"group_id": 0x0001})
zcl("zcl_recall_scene", general.Scenes, 0x05, {"group_id": 0x0001, "scene_id": 5})
# zigpy has no schema for extension field sets: the On/Off set follows the scene name.
zcl("zcl_add_scene_on", general.Scenes, 0x00,
    {"group_id": 0x0001, "scene_id": 5, "transition_time": 0, "scene_name": ""})
cases["zcl_add_scene_on"] += t.uint16_t(0x0006).serialize() + t.uint8_t(1).serialize() + t.uint8_t(1).serialize()
zcl("zcl_lock", closures.DoorLock, 0x00, {"pin_code": ""})
cases["zcl_lock"] = cases["zcl_lock"][:3]  # sent without a PIN
zcl("zcl_clear_all_pin_codes", closures.DoorLock, 0x08, {})
zcl("zcl_set_pin_code", closures.DoorLock, 0x05,
    {"user_id": 3, "user_status": 1, "user_type": 2, "pin_code": "1234"})
zcl("zcl_clear_pin_code", closures.DoorLock, 0x07, {"user_id": 3})
zcl("zcl_set_week_day_schedule", closures.DoorLock, 0x0B,
    {"schedule_id": 2, "user_id": 3, "days_mask": 0x41, "start_hour": 8, "start_minute": 30,
     "end_hour": 17, "end_minute": 45})
zcl("zcl_clear_week_day_schedule", closures.DoorLock, 0x0D, {"schedule_id": 1, "user_id": 3})
zcl("zcl_image_notify", general.Ota, 0x00, {"payload_type": 0, "query_jitter": 100}, client=True)
zcl("zcl_ias_enroll_response", security.IasZone, 0x00, {"enroll_response_code": 0, "zone_id": 7})
zcl("zcl_read_attributes", None, foundation.GeneralCommand.Read_Attributes,
    {"attribute_ids": [0x0004, 0x0005]}, general_command=True)
zcl("zcl_write_attribute_u16", None, foundation.GeneralCommand.Write_Attributes,
    {"attributes": [foundation.Attribute(0x0010, foundation.TypeValue(0x21, t.uint16_t(5)))]},
    general_command=True)
zcl("zcl_write_attribute_eui64", None, foundation.GeneralCommand.Write_Attributes,
    {"attributes": [foundation.Attribute(0x0010, foundation.TypeValue(0xF0, OTHER))]}, general_command=True)
zcl("zcl_configure_reporting_level", None, foundation.GeneralCommand.Configure_Reporting,
    {"config_records": [reporting(0x0000, 0x20, 1, 60, 1)]},
    general_command=True)
zcl("zcl_configure_reporting_onoff", None, foundation.GeneralCommand.Configure_Reporting,
    {"config_records": [reporting(0x0000, 0x10, 0, 60)]},
    general_command=True)
zcl("zcl_configure_reporting_power", None, foundation.GeneralCommand.Configure_Reporting,
    {"config_records": [reporting(0x0000, 0x25, 120, 130)]},
    general_command=True)
zcl("zcl_query_next_image_response", general.Ota, 0x02,
    {"status": 0, "manufacturer_code": 0x1234, "image_type": 0x5678, "file_version": 0x01020304,
     "image_size": 0x00012345}, client=True)
zcl("zcl_image_block_response", general.Ota, 0x05,
    {"status": 0, "manufacturer_code": 0x1234, "image_type": 0x5678, "file_version": 0x01020304,
     "file_offset": 0x40, "image_data": bytes(range(1, 11))}, client=True)
zcl("zcl_upgrade_end_response", general.Ota, 0x07,
    {"manufacturer_code": 0x1234, "image_type": 0x5678, "file_version": 0x01020304,
     "current_time": 0, "upgrade_time": 10}, client=True)

# ---- ZCL frames devices send ----
zcl("zcl_default_response", None, foundation.GeneralCommand.Default_Response,
    {"command_id": 0x04, "status": 0x81}, general_command=True)
zcl("zcl_add_group_response", general.Groups, 0x00, {"status": 0x8A, "group_id": 0x0001}, client=True)
zcl("zcl_add_scene_response", general.Scenes, 0x00, {"status": 0, "group_id": 0x0001, "scene_id": 5}, client=True)
zcl("zcl_zone_status_change", security.IasZone, 0x00,
    {"zone_status": 0x0021, "extended_status": 0, "zone_id": 7, "delay": 0}, client=True)
zcl("zcl_operation_event", closures.DoorLock, 0x20,
    {"operation_event_source": 1, "operation_event_code": 2, "user_id": 3, "pin": "",
     "local_time": 0x12345678, "data": "door"}, client=True)
zcl("zcl_query_next_image", general.Ota, 0x01,
    {"field_control": 1, "manufacturer_code": 0x1234, "image_type": 0x5678, "current_file_version": 0x01020304,
     "hardware_version": 0x0102})
zcl("zcl_image_block", general.Ota, 0x03,
    {"field_control": 1, "manufacturer_code": 0x1234, "image_type": 0x5678, "file_version": 0x01020304,
     "file_offset": 0x80, "maximum_data_size": 64, "request_node_addr": IEEE})
zcl("zcl_upgrade_end", general.Ota, 0x06,
    {"status": 0, "manufacturer_code": 0x1234, "image_type": 0x5678, "file_version": 0x01020304})
zcl("zcl_read_attributes_response", None, foundation.GeneralCommand.Read_Attributes_rsp,
    {"status_records": [
        foundation.ReadAttributeRecord(0x0005, foundation.Status.SUCCESS,
                                       foundation.TypeValue(0x42, t.CharacterString("ZBHA-WLCM DIM"))),
        foundation.ReadAttributeRecord(0x0000, foundation.Status.SUCCESS,
                                       foundation.TypeValue(0x21, t.uint16_t(300))),
        foundation.ReadAttributeRecord(0x0400, foundation.Status.SUCCESS,
                                       foundation.TypeValue(0x2A, t.int24s(-8388608))),
    ]}, general_command=True)

# ---- ZDO frames this system sends ----
zdo_frame("zdo_nwk_addr_req", zdo.ZDOCmd.NWK_addr_req, IEEE, 1, 0)
zdo_frame("zdo_simple_desc_req", zdo.ZDOCmd.Simple_Desc_req, t.NWK(0x1234), 1)
zdo_frame("zdo_active_ep_req", zdo.ZDOCmd.Active_EP_req, t.NWK(0x1234))
zdo_frame("zdo_match_desc_req", zdo.ZDOCmd.Match_Desc_req, t.NWK(0xFFFD), 0x0104, [], [])
zdo_frame("zdo_bind_req_group", zdo.ZDOCmd.Bind_req, IEEE, 1, 0x0006,
          zdo.MultiAddress(addrmode=1, nwk=t.Group(0x0001)))
zdo_frame("zdo_bind_req_extended", zdo.ZDOCmd.Bind_req, IEEE, 1, 0x0006,
          zdo.MultiAddress(addrmode=3, ieee=OTHER, endpoint=2))
zdo_frame("zdo_unbind_req_extended", zdo.ZDOCmd.Unbind_req, IEEE, 1, 0x0006,
          zdo.MultiAddress(addrmode=3, ieee=OTHER, endpoint=2))
zdo_frame("zdo_bind_rsp", zdo.ZDOCmd.Bind_rsp, zdo.Status.SUCCESS)
zdo_frame("zdo_lqi_req", zdo.ZDOCmd.Mgmt_Lqi_req, 2)
zdo_frame("zdo_rtg_req", zdo.ZDOCmd.Mgmt_Rtg_req, 0)

# ---- ZDO frames devices send ----
zdo_frame("zdo_device_annce", zdo.ZDOCmd.Device_annce, t.NWK(0x1234), IEEE, 0x8E)
zdo_frame("zdo_simple_desc_rsp", zdo.ZDOCmd.Simple_Desc_rsp, zdo.Status.SUCCESS, t.NWK(0x1234),
          zdo.SizePrefixedSimpleDescriptor(endpoint=1, profile=0x0104, device_type=0x0101, device_version=1,
                                           input_clusters=[0x0000, 0x0003, 0x0004, 0x0005, 0x0006, 0x0008],
                                           output_clusters=[0x0019]))
zdo_frame("zdo_active_ep_rsp", zdo.ZDOCmd.Active_EP_rsp, zdo.Status.SUCCESS, t.NWK(0x1234), [1, 2, 242])
zdo_frame("zdo_match_desc_rsp", zdo.ZDOCmd.Match_Desc_rsp, zdo.Status.SUCCESS, t.NWK(0x1234), [1])
neighbor = zdo.Neighbor(extended_pan_id=t.ExtendedPanId(OTHER), ieee=IEEE, nwk=t.NWK(0x1234), device_type=1, rx_on_when_idle=1,
                        relationship=2, reserved1=0, permit_joining=2, reserved2=0, depth=1, lqi=200)
zdo_frame("zdo_lqi_rsp", zdo.ZDOCmd.Mgmt_Lqi_rsp, zdo.Status.SUCCESS,
          zdo.Neighbors(Entries=5, StartIndex=0, NeighborTableList=[neighbor, neighbor]))

# ---- the identifiers behind the named constants, as zigpy knows them ----
from zigpy.zcl.clusters import general as g, homeautomation, measurement, smartenergy  # noqa: E402


def ident(name, value, size):
    cases["id." + name] = int(value).to_bytes(size, "big")


for name, cluster in (("Basic", g.Basic), ("PowerConfiguration", g.PowerConfiguration), ("Identify", g.Identify),
                      ("Groups", g.Groups), ("Scenes", g.Scenes), ("OnOff", g.OnOff),
                      ("LevelControl", g.LevelControl), ("OTAUpgrade", g.Ota), ("DoorLock", closures.DoorLock),
                      ("IlluminanceMeasurement", measurement.IlluminanceMeasurement),
                      ("TemperatureMeasurement", measurement.TemperatureMeasurement),
                      ("RelativeHumidityMeasurement", measurement.RelativeHumidity),
                      ("OccupancySensing", measurement.OccupancySensing), ("IASZone", security.IasZone),
                      ("Metering", smartenergy.Metering)):
    ident("cluster." + name, cluster.cluster_id, 2)
for name in ("Read_Attributes", "Read_Attributes_rsp", "Write_Attributes", "Write_Attributes_rsp",
             "Configure_Reporting", "Configure_Reporting_rsp", "Report_Attributes", "Default_Response"):
    ident("general." + name, foundation.GeneralCommand[name], 1)


def commands(cluster, defs):
    return {c.name: c.id for c in defs(cluster).values()}


server = {cluster: commands(cluster, lambda c: c.server_commands)
          for cluster in (g.OnOff, g.LevelControl, g.Groups, g.Scenes, closures.DoorLock)}
for prefix, cluster, names in (("onoff", g.OnOff, ("off", "on", "toggle")),
                               ("level", g.LevelControl, ("move_to_level", "move_to_level_with_on_off")),
                               ("groups", g.Groups, ("add",)),
                               ("scenes", g.Scenes, ("add", "remove_all", "recall")),
                               ("doorlock", closures.DoorLock,
                                ("lock_door", "unlock_door", "set_pin_code", "clear_pin_code", "clear_all_pin_codes",
                                 "set_week_day_schedule", "clear_week_day_schedule"))):
    for n in names:
        ident(f"{prefix}.{n}", server[cluster][n], 1)
ident("doorlock.operation_event_notification", commands(closures.DoorLock, lambda c: c.client_commands)[
    "operation_event_notification"], 1)
ident("ota.image_notify", commands(g.Ota, lambda c: c.client_commands)["image_notify"], 1)
ident("ias.enroll_response", commands(security.IasZone, lambda c: c.server_commands)["enroll_response"], 1)
ident("ias.status_change_notification",
      commands(security.IasZone, lambda c: c.client_commands)["status_change_notification"], 1)


def attribute(cluster, name):
    return next(a.id for a in cluster.attributes.values() if a.name == name)


for name, cluster, attr in (("level.on_off_transition_time", g.LevelControl, "on_off_transition_time"),
                            ("level.current_level", g.LevelControl, "current_level"),
                            ("doorlock.lock_state", closures.DoorLock, "lock_state"),
                            ("ias.zone_status", security.IasZone, "zone_status"),
                            ("ias.cie_addr", security.IasZone, "cie_addr"),
                            ("occupancy.pir_o_to_u_delay", measurement.OccupancySensing, "pir_o_to_u_delay"),
                            ("power.battery_voltage", g.PowerConfiguration, "battery_voltage"),
                            ("power.battery_percentage_remaining", g.PowerConfiguration,
                             "battery_percentage_remaining"),
                            ("metering.current_summ_delivered", smartenergy.Metering, "current_summ_delivered")):
    ident("attr." + name, attribute(cluster, attr), 2)

for name, payload in cases.items():
    print(name, payload.hex())
