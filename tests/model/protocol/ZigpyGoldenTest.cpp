// ZCL and ZDO frames against zigpy: the frames we build must be the bytes zigpy serializes for the
// same command, and the frames zigpy serializes for devices must decode to the values it was given.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "model/protocol/ZigBee.h"
#include "platform/Process.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

// Parses the vector file on the first call and keeps the map in a function-local static, so the
// tests share one copy and references into it stay valid until the program ends.
const std::map<std::string, std::vector<uint8_t>>& ZigpyVectors() {
    static const auto vectors = test::NamedHexVectors(NC_SOURCE_DIR "/tests/model/protocol/zigpy_vectors.py");
    return vectors;
}

// Returns a reference, so a missing name needs an object that outlives the call: the static empty
// vector. The failure is recorded but doesn't stop the test, and the caller goes on with zero
// bytes, which then also fail whatever it compares or decodes.
const std::vector<uint8_t>& Vector(const std::string& name) {
    static const std::vector<uint8_t> none;
    auto it = ZigpyVectors().find(name);
    EXPECT_NE(it, ZigpyVectors().end()) << "zigpy gave no vector " << name;
    return it == ZigpyVectors().end() ? none : it->second;
}

// Ties both directions together: ZCLFrame and ZDOFrame stamp this number into frames we build,
// while ReceivedZCL and ReceivedZDO expect to find it in frames zigpy built. It must equal the
// number the vectors were generated with.
constexpr uint8_t Tsn = 0x2A;

// Gives the address in the order its text is written. ZigBee sends the low byte first, so the
// tests pass such an address through Reverse802154Address wherever it goes into a frame or comes
// out of one.
T802154Address Stored(const char* text) {
    T802154Address a{};
    EXPECT_TRUE(StrTo802154Address(text, a));
    return a;
}
const T802154Address Ieee = Stored("0013A20040A1B2C3");
// Serves as the bind destination and as a written attribute value. It differs from Ieee, the bind
// source, so a frame with source and destination swapped can't match.
const T802154Address Other = Stored("00124B0001020304");

// The payload bytes the packet carries, with the transaction number zigpy was given.
std::vector<uint8_t> ZCLFrame(TZigBeePacket p) {
    // This is a copy of the payload area, so the new transaction number reaches the packet only
    // through the Set below. The packet itself came in by value, which leaves the caller's
    // untouched.
    TZCLPacket zcl = p.RawPayload.As<TZCLPacket>();
    zcl.TrxSequenceNumber = Tsn;
    p.RawPayload.Set(zcl);
    // The result may be empty, and gtest's ASSERT macros can't be used in a function that returns
    // a value, hence the EXPECT followed by a check. The bytes are copied into a vector because
    // the view points into the local packet, which is gone after the return.
    auto payload = p.Payload();
    EXPECT_TRUE(payload.has_value());
    return payload ? std::vector<uint8_t>(payload->begin(), payload->end()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> ZDOFrame(TZigBeePacket p) {
    // A ZDO frame begins with its transaction number, so byte 0 can be patched directly. In a ZCL
    // frame the frame control comes first, which is why ZCLFrame goes through the header type
    // instead.
    p.RawPayload.Bytes[0] = Tsn;
    auto payload = p.Payload();
    EXPECT_TRUE(payload.has_value());
    return payload ? std::vector<uint8_t>(payload->begin(), payload->end()) : std::vector<uint8_t>{};
}

TZigBeePacket Zcl(uint16_t cluster, uint8_t frameControl, uint8_t command) {
    return MakeZCLPacket(Ieee, 1, cluster, frameControl, command);
}
// By default the whole wire size of the command is sent. Commands that end in a fixed array larger
// than its used part need an explicit length, or the unused rest of the array would go out too:
// the read of two attributes passes 4.
template <class Cmd>
TZigBeePacket Zcl(uint16_t cluster, uint8_t frameControl, uint8_t command, const Cmd& payload,
                  size_t length = wire::SizeOf<Cmd>) {
    return MakeZCLPacket(Ieee, 1, cluster, frameControl, command, payload, length);
}
// For payloads encoded at run time, such as attribute records whose size depends on the data type.
// If no packet could be made, the failure is recorded and a blank packet lets the remaining cases
// run.
TZigBeePacket ZclBytes(uint16_t cluster, uint8_t frameControl, uint8_t command, const std::vector<uint8_t>& payload) {
    auto p = MakeZCLPacketBytes(Ieee, 1, cluster, frameControl, command, payload);
    EXPECT_TRUE(p.has_value());
    return p.value_or(TZigBeePacket{});
}

// The same command number means different things under these two frame controls: 0x00 sent with
// Cluster to 0x0101 locks a door, while 0x00 sent with Wide reads attributes.
constexpr uint8_t Cluster = ZCLFrameClusterSpecific;
constexpr uint8_t Wide = ZCLFrameProfileWide;
// Four different bytes, so a wrong byte order can't go unnoticed: on the wire the version reads 04
// 03 02 01.
const TOTAFileVersion Version = TOTAFileVersion::FromValue(0x01020304);

TEST(ZigpyGolden, FramesWeSendAreZigpysBytes) {
    // The leading 4 in the braces is the length byte of the PIN's octet string. The case below
    // sends 4 + 1 + 4 = 9 bytes: user ID, status and type take 2 + 1 + 1, then come the length
    // byte and the four digits.
    TDoorLockPinCodeSet pin{3, 1, 2, {4, '1', '2', '3', '4'}};
    // Two entries are filled and the case below passes length 4, two identifiers of 2 bytes each,
    // so the remaining entries of the list stay out of the frame.
    TReadAttributesCommand read{};
    read.AttributeList[0] = 0x0004;
    read.AttributeList[1] = 0x0005;
    // Before the data come 1 + 2 + 2 + 4 + 4 + 1 = 14 bytes: status, manufacturer, image type,
    // version, offset and data size. The case below therefore sends 14 + 10 bytes, and the size
    // field, 10, has to agree with the number of data bytes filled in by the loop.
    TOTAImageBlockResponse block{0, 0x1234, 0x5678, Version, 0x40, 10, {}};
    for (uint8_t i = 0; i < 10; ++i) block.Data[i] = static_cast<uint8_t>(i + 1);
    // The destination's form depends on DstAddrMode, so mode and address must be set as a pair. A
    // group destination is 2 bytes and gives a frame of 8 + 1 + 2 + 1 + 2 = 14 bytes after the
    // transaction number. An extended one is an 8-byte address and an endpoint, 21 bytes in all,
    // and passes no length.
    T_BindReqExtendedAddress extended{Reverse802154Address(Other), 2};
    t_Bind_req bindGroup{Reverse802154Address(Ieee), 1, 0x0006, {}};
    bindGroup.DstAddress.DstAddrMode = BindAddrModeGroup;
    bindGroup.DstAddress.SetGroupAddress(0x0001);
    t_Bind_req bindExtended{Reverse802154Address(Ieee), 1, 0x0006, {}};
    bindExtended.DstAddress.DstAddrMode = BindAddrModeExtended;
    bindExtended.DstAddress.SetExtendedAddress(extended);
    // EncodeWriteAttributeRecord is given the value's bytes in the order they go out, as with "05
    // 00" for the 16-bit value 5, so the address has to be reversed beforehand.
    auto otherOverTheAir = Reverse802154Address(Other);

    // Each case pairs a vector's name with a function that builds the frame. std::function gives
    // lambdas with and without captures one type. Those with [&] refer to the locals above, so
    // they may run only inside this test, as the loop at its end does.
    const std::vector<std::pair<std::string, std::function<std::vector<uint8_t>()>>> cases = {
        {"zcl_on", [] { return ZCLFrame(Zcl(0x0006, Cluster, 0x01)); }},
        {"zcl_toggle", [] { return ZCLFrame(Zcl(0x0006, Cluster, 0x02)); }},
        {"zcl_move_to_level_with_on_off",
         [] { return ZCLFrame(Zcl(0x0008, Cluster, 0x04, TMoveToLevelCommand{127, 0xFFFF})); }},
        {"zcl_add_group", [] { return ZCLFrame(Zcl(0x0004, Cluster, 0x00, TAddGroupCommand{1, 0})); }},
        {"zcl_remove_all_scenes", [] { return ZCLFrame(Zcl(0x0005, Cluster, 0x03, TRemoveAllScenesCommand{1})); }},
        {"zcl_recall_scene", [] { return ZCLFrame(Zcl(0x0005, Cluster, 0x05, TRecallSceneCommand{1, 5})); }},
        {"zcl_add_scene_on",
         [] { return ZCLFrame(Zcl(0x0005, Cluster, 0x00, TAddSceneOnOffCommand{1, 5, 0, 0, {0x0006, 1, 1}})); }},
        {"zcl_lock", [] { return ZCLFrame(Zcl(0x0101, Cluster, 0x00)); }},
        {"zcl_clear_all_pin_codes", [] { return ZCLFrame(Zcl(0x0101, Cluster, 0x08)); }},
        // The PIN's octet string is as long as the PIN: PayloadLen 8 + its length.
        {"zcl_set_pin_code", [&] { return ZCLFrame(Zcl(0x0101, Cluster, 0x05, pin, 4 + 1 + 4)); }},
        {"zcl_clear_pin_code", [] { return ZCLFrame(Zcl(0x0101, Cluster, 0x07, TDoorLockPinCodeClear{3})); }},
        {"zcl_set_week_day_schedule",
         [] { return ZCLFrame(Zcl(0x0101, Cluster, 0x0B, TDoorLockSetWeekDaySchedule{2, 3, 0x41, 8, 30, 17, 45})); }},
        {"zcl_clear_week_day_schedule",
         [] { return ZCLFrame(Zcl(0x0101, Cluster, 0x0D, TDoorLockClearWeekDaySchedule{1, 3})); }},
        {"zcl_image_notify", [] { return ZCLFrame(Zcl(0x0019, Cluster, 0x00, TOTAImageNotify{0, 100})); }},
        {"zcl_ias_enroll_response", [] { return ZCLFrame(Zcl(0x0500, Cluster, 0x00, TIASZoneEnrollResponse{0, 7})); }},
        {"zcl_read_attributes", [&] { return ZCLFrame(Zcl(0x0000, Wide, 0x00, read, 4)); }},
        {"zcl_write_attribute_u16",
         [] { return ZCLFrame(ZclBytes(0x0008, Wide, 0x02, EncodeWriteAttributeRecord(0x0010, 0x21, Bytes("05 00")))); }},
        {"zcl_write_attribute_eui64",
         [&] { return ZCLFrame(ZclBytes(0x0500, Wide, 0x02, EncodeWriteAttributeRecord(0x0010, 0xF0, otherOverTheAir))); }},
        {"zcl_configure_reporting_level",
         [] { return ZCLFrame(ZclBytes(0x0008, Wide, 0x06, EncodeConfigureReportingRecord({0x0000, 0x20, 1, 60, 1}))); }},
        {"zcl_configure_reporting_onoff",
         [] { return ZCLFrame(ZclBytes(0x0006, Wide, 0x06, EncodeConfigureReportingRecord({0x0000, 0x10, 0, 60, 0}))); }},
        {"zcl_configure_reporting_power",
         [] { return ZCLFrame(ZclBytes(0x0702, Wide, 0x06, EncodeConfigureReportingRecord({0x0000, 0x25, 120, 130, 0}))); }},
        {"zcl_query_next_image_response",
         [] {
             // The image size 0x12345 needs more than 16 bits, so a size field cut to two bytes
             // would show up as a mismatch.
             return ZCLFrame(Zcl(0x0019, Cluster, 0x02, TOTAQueryNextImageResponse{0, 0x1234, 0x5678, Version, 0x12345}));
         }},
        {"zcl_image_block_response", [&] { return ZCLFrame(Zcl(0x0019, Cluster, 0x05, block, 14 + 10)); }},
        {"zcl_upgrade_end_response",
         [] { return ZCLFrame(Zcl(0x0019, Cluster, 0x07, TOTAUpgradeEndResponse{0x1234, 0x5678, Version, 0, 10})); }},
        {"zdo_nwk_addr_req",
         [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Nwk_Addr_req, t_Nwk_Addr_req{Reverse802154Address(Ieee), 1, 0})); }},
        {"zdo_simple_desc_req",
         [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Simple_Desc_req, t_Simple_Desc_req{0x1234, 1})); }},
        {"zdo_active_ep_req", [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Active_EP_req, t_Active_EP_req{0x1234})); }},
        // No input or output clusters: the two counts are all the cluster data there is.
        {"zdo_match_desc_req",
         [] {
             // The length is 6: address of interest, profile, and two one-byte counts, both zero
             // through the empty braces. Leaving it out would also send the room meant for cluster
             // lists.
             return ZDOFrame(MakeZDOPacket(ZigBeeBroadcastAddress, ZDO_Match_Desc_req, t_Match_Desc_req{0xFFFD, 0x0104, {}},
                                           2 + 2 + 2));
         }},
        {"zdo_bind_req_group", [&] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Bind_req, bindGroup, 8 + 1 + 2 + 1 + 2)); }},
        {"zdo_bind_req_extended", [&] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Bind_req, bindExtended)); }},
        {"zdo_unbind_req_extended", [&] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Unbind_req, bindExtended)); }},
        {"zdo_bind_rsp", [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Bind_rsp, t_Bind_rsp{0})); }},
        {"zdo_lqi_req", [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Lqi_req, t_Lqi_req{2})); }},
        {"zdo_rtg_req", [] { return ZDOFrame(MakeZDOPacket(Ieee, ZDO_Rtg_req, t_Rtg_req{0})); }},
    };
    // Comparing hex text makes a mismatch readable byte by byte, and EXPECT lets the loop go on,
    // so one run reports every frame that differs.
    for (const auto& [name, build] : cases) {
        EXPECT_EQ(Hex(build()), Hex(Vector(name))) << name;
    }
}

// A received packet as the device control server hands it on: the frame in the payload area.
TZigBeePacket Received(const std::string& name, uint16_t profile, uint16_t cluster) {
    // The copy below starts at byte 0 of a zero-filled packet, the place where the header of
    // either kind of frame is read from.
    const auto& frame = Vector(name);
    TZigBeePacket p{};
    p.Address = Ieee;
    p.ProfileID = profile;
    p.ClusterID = cluster;
    EXPECT_LE(frame.size(), ZigBeePayloadCapacity);
    std::copy(frame.begin(), frame.end(), p.RawPayload.Bytes.begin());
    // The payload area is larger than the frame, so this length marks where the frame ends. The
    // read-response test relies on it: its loop over Payload() runs until the last counted byte.
    p.PayloadLen = static_cast<uint8_t>(frame.size());
    return p;
}

// Checks that profile and cluster lead to the ZCL reading of the payload before using it. Finding
// Tsn in its place then shows that the header fields line up with zigpy's bytes. The result is a
// copy, so callers may chain from it without keeping the packet.
TZCLPacket ReceivedZCL(const std::string& name, uint16_t cluster) {
    TZigBeePacket p = Received(name, HAProfileID, cluster);
    EXPECT_EQ(ZigBeePayloadArmOf(p), TZigBeePayloadArm::ZCL);
    TZCLPacket zcl = p.RawPayload.As<TZCLPacket>();
    EXPECT_EQ(zcl.TrxSequenceNumber, Tsn) << name;
    return zcl;
}

// In ZDO the cluster ID names the message itself, so the callers pass constants such as
// ZDO_Device_annce. The transaction number is checked here and dropped, and the caller gets what
// follows it.
TZDOTransactionDataUnion ReceivedZDO(const std::string& name, uint16_t cluster) {
    TZigBeePacket p = Received(name, ZDOProfileID, cluster);
    EXPECT_EQ(ZigBeePayloadArmOf(p), TZigBeePayloadArm::ZDO);
    TZDOPacket zdo = p.RawPayload.As<TZDOPacket>();
    EXPECT_EQ(zdo.TrxSequenceNumber, Tsn) << name;
    return zdo.TransactionData;
}

// The first frame is checked header and all, because it holds two command numbers. 0x0B in the
// header says this is a default response, and 0x04 in the payload is the command it answers, on
// cluster 0x0008 the move to level that the sending test builds.
TEST(ZigpyGolden, ZclFramesDevicesSendDecode) {
    TZCLPacket zcl = ReceivedZCL("zcl_default_response", 0x0008);
    EXPECT_EQ(zcl.FrameControl, ZCLFrameProfileWide);
    EXPECT_EQ(zcl.CommandIdentifier, 0x0B);
    auto def = zcl.RawPayload.As<TDefaultResponseCommand>();
    EXPECT_EQ(def.CommandIdentifier, 0x04);
    EXPECT_EQ(def.Status, 0x81);

    // The status is non-zero here, and the group ID behind it must still decode.
    auto group = ReceivedZCL("zcl_add_group_response", 0x0004).RawPayload.As<TAddGroupResponseCommand>();
    EXPECT_EQ(group.Status, 0x8A);
    EXPECT_EQ(group.GroupID, 1);

    auto scene = ReceivedZCL("zcl_add_scene_response", 0x0005).RawPayload.As<TAddSceneResponseCommand>();
    EXPECT_EQ(scene.Status, 0);
    EXPECT_EQ(scene.GroupID, 1);
    EXPECT_EQ(scene.SceneID, 5);

    // 0x0021 sets bits 0 and 5 in the low byte and nothing in the high byte, so a swapped byte
    // order would give 0x2100.
    auto zone = ReceivedZCL("zcl_zone_status_change", 0x0500).RawPayload.As<TIASZoneChangeNotification>();
    EXPECT_EQ(zone.ZoneStatus, 0x0021);
    EXPECT_EQ(zone.ExtendedStatus, 0);

    // The PIN is an empty octet string, a single zero length byte, so the 32-bit time follows
    // right behind it. Data is a character string with its length in front: 4, then the letters of
    // "door".
    auto event = ReceivedZCL("zcl_operation_event", 0x0101).RawPayload.As<TDoorLockOperationEventNotification>();
    EXPECT_EQ(event.OperationEventSource, 1);
    EXPECT_EQ(event.OperationEventCode, 2);
    EXPECT_EQ(event.UserID, 3);
    EXPECT_EQ(event.PIN, 0);
    EXPECT_EQ(event.ZigBeeLocalTime, 0x12345678u);
    EXPECT_EQ(ZCLCharStringToStr(event.Data), "door");

    // Bit 0 of FieldControl announces the hardware version, an optional last field of this
    // request. With FieldControl 0 a device would leave it out, and the field would have no
    // meaning.
    auto query = ReceivedZCL("zcl_query_next_image", 0x0019).RawPayload.As<TOTAQueryNextImageRequest>();
    EXPECT_EQ(query.FieldControl, 1);
    EXPECT_EQ(query.ManufacturerCode, 0x1234);
    EXPECT_EQ(query.ImageType, 0x5678);
    EXPECT_EQ(query.CurrentFileVersion.Value(), 0x01020304u);
    EXPECT_EQ(query.HardwareVersion, 0x0102);

    auto block = ReceivedZCL("zcl_image_block", 0x0019).RawPayload.As<TOTAImageBlockRequest>();
    EXPECT_EQ(block.FileVersion.Value(), 0x01020304u);
    EXPECT_EQ(block.FileOffset, 0x80u);
    EXPECT_EQ(block.MaximumDataSize, 64);
    // The node address arrives low byte first and is reversed before it is turned into text, the
    // opposite of what Stored and Reverse802154Address do for a frame we send.
    EXPECT_EQ(Address802154ToStr(Reverse802154Address(block.RequestNodeAddress)), "0013A20040A1B2C3");

    auto end = ReceivedZCL("zcl_upgrade_end", 0x0019).RawPayload.As<TOTAUpgradeEndRequest>();
    EXPECT_EQ(end.Status, 0);
    EXPECT_EQ(end.ManufacturerCode, 0x1234);
    EXPECT_EQ(end.FileVersion.Value(), 0x01020304u);
}

TEST(ZigpyGolden, AttributeValuesOfAReadResponseDecode) {
    TZigBeePacket p = Received("zcl_read_attributes_response", HAProfileID, 0x0000);
    auto payload = p.Payload();
    ASSERT_TRUE(payload);
    // Records of identifier, status, data type and value follow the 3-byte header.
    wire::Reader reader(payload->subspan(ZCLHeaderSize));
    std::vector<std::pair<uint16_t, TZCLValue>> values;
    // A value's size is known only after decoding it, since a string carries its own length. Each
    // pass therefore reads the 4 bytes of identifier, status and type, hands everything left to
    // the decoder, and restarts the reader behind the bytes the decoder reports as used. Those 4
    // bytes alone guarantee progress, so the loop ends even for a value of size 0.
    while (!reader.AtEnd()) {
        uint16_t id = 0;
        uint8_t status = 0, type = 0;
        ASSERT_TRUE(reader.Read<wire::LE16>(id) && reader.Read<wire::U8>(status) && reader.Read<wire::U8>(type));
        // A ZCL read response gives a type and a value only in records with status 0. For any
        // other status the byte just read as the type would belong to the next record, so the test
        // stops here.
        ASSERT_EQ(status, 0);
        std::span<const uint8_t> rest;
        reader.Take(reader.Remaining(), rest);
        uint32_t size = 0;
        TZCLValue value;
        ZCLAttributeToVariant(type, rest, size, value);
        values.emplace_back(id, value);
        // For the model name, size is 14: one length byte and the 13 characters of "ZBHA-WLCM
        // DIM".
        reader = wire::Reader(rest.subspan(size));
    }
    // Must be an ASSERT, because the lines below index the first three entries. They come in the
    // order of the frame, not sorted by identifier.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], (std::pair<uint16_t, TZCLValue>{0x0005, std::string("ZBHA-WLCM DIM")}));
    EXPECT_EQ(values[1], (std::pair<uint16_t, TZCLValue>{0x0000, uint16_t{300}}));
    // -8388608 is -2^23, the lowest signed 24-bit number. Widening those 24 bits without their
    // sign would give +8388608 instead.
    EXPECT_EQ(values[2], (std::pair<uint16_t, TZCLValue>{0x0400, int32_t{-8388608}}));
}

TEST(ZigpyGolden, ZdoFramesDevicesSendDecode) {
    auto annce = ReceivedZDO("zdo_device_annce", ZDO_Device_annce).As<t_Device_annce>();
    EXPECT_EQ(annce.NWKAddr, 0x1234);
    EXPECT_EQ(Reverse802154Address(annce.IEEEAddr), Ieee);
    EXPECT_EQ(annce.Capability, 0x8E);

    auto desc = ReceivedZDO("zdo_simple_desc_rsp", ZDO_Simple_Desc_rsp).As<t_Simple_Desc_rsp>();
    EXPECT_EQ(desc.Status, 0);
    EXPECT_EQ(desc.NWKAddrOfInterest, 0x1234);
    // Counts the bytes that follow it: endpoint 1, profile 2, device 2, version 1, then a count
    // byte with six input clusters, 13, and a count byte with one output cluster, 3. Together that
    // is 22.
    EXPECT_EQ(desc.Length, 22);
    EXPECT_EQ(desc.Endpoint, 1);
    EXPECT_EQ(desc.ApplicationProfileIdentifier, 0x0104);
    EXPECT_EQ(desc.ApplicationDeviceIdentifier, 0x0101);
    EXPECT_EQ(desc.ApplicationDeviceVersion, 1);
    // The output list starts where the input list ends, so its place depends on the input count.
    // ClusterLists walks both and reports whether it could, which is why the lists are compared
    // only after the ASSERT.
    std::vector<uint16_t> in, out;
    ASSERT_TRUE(desc.ClusterLists(in, out));
    EXPECT_EQ(in, (std::vector<uint16_t>{0x0000, 0x0003, 0x0004, 0x0005, 0x0006, 0x0008}));
    EXPECT_EQ(out, (std::vector<uint16_t>{0x0019}));

    auto active = ReceivedZDO("zdo_active_ep_rsp", ZDO_Active_EP_rsp).As<t_Active_EP_rsp>();
    // Endpoints() may come back empty, so it has to be checked before it is dereferenced. The same
    // goes for the match response and the neighbor records below.
    ASSERT_TRUE(active.Endpoints());
    EXPECT_EQ(Hex(*active.Endpoints()), "01 02 F2");

    auto match = ReceivedZDO("zdo_match_desc_rsp", ZDO_Match_Desc_rsp).As<t_Match_Desc_rsp>();
    ASSERT_TRUE(match.Endpoints());
    EXPECT_EQ(Hex(*match.Endpoints()), "01");

    auto lqi = ReceivedZDO("zdo_lqi_rsp", ZDO_Lqi_rsp).As<t_Lqi_rsp>();
    // This is the size of the device's whole table, not the number of records in this response.
    EXPECT_EQ(lqi.NeighborTableEntries, 5);
    EXPECT_EQ(lqi.StartIndex, 0);
    auto records = lqi.NeighborRecords();
    ASSERT_TRUE(records);
    const auto& frame = Vector("zdo_lqi_rsp");
    // The records are compared as raw bytes with the tail of the same vector. Five bytes precede
    // them: transaction number, status, table size, start index and record count.
    EXPECT_EQ(Hex(*records), Hex(std::span(frame).subspan(5)));
}

// The names the hooks and the coordinator's interface speak are the identifiers zigpy has for them.
TEST(ZigpyGolden, NamedIdentifiersAreZigpys) {
    // unsigned is wide enough for both the 16-bit cluster and attribute identifiers and the 8-bit
    // command numbers, so one table can hold them all.
    const std::pair<const char*, unsigned> names[] = {
        {"cluster.Basic", zcl::cluster::Basic},
        {"cluster.PowerConfiguration", zcl::cluster::PowerConfiguration},
        {"cluster.Identify", zcl::cluster::Identify},
        {"cluster.Groups", zcl::cluster::Groups},
        {"cluster.Scenes", zcl::cluster::Scenes},
        {"cluster.OnOff", zcl::cluster::OnOff},
        {"cluster.LevelControl", zcl::cluster::LevelControl},
        {"cluster.OTAUpgrade", zcl::cluster::OTAUpgrade},
        {"cluster.DoorLock", zcl::cluster::DoorLock},
        {"cluster.IlluminanceMeasurement", zcl::cluster::IlluminanceMeasurement},
        {"cluster.TemperatureMeasurement", zcl::cluster::TemperatureMeasurement},
        {"cluster.RelativeHumidityMeasurement", zcl::cluster::RelativeHumidityMeasurement},
        {"cluster.OccupancySensing", zcl::cluster::OccupancySensing},
        {"cluster.IASZone", zcl::cluster::IASZone},
        {"cluster.Metering", zcl::cluster::Metering},
        {"general.Read_Attributes", zcl::general::ReadAttributes},
        {"general.Read_Attributes_rsp", zcl::general::ReadAttributesResponse},
        {"general.Write_Attributes", zcl::general::WriteAttributes},
        {"general.Write_Attributes_rsp", zcl::general::WriteAttributesResponse},
        {"general.Configure_Reporting", zcl::general::ConfigureReporting},
        {"general.Configure_Reporting_rsp", zcl::general::ConfigureReportingResponse},
        {"general.Report_Attributes", zcl::general::ReportAttributes},
        {"general.Default_Response", zcl::general::DefaultResponse},
        {"onoff.off", zcl::onoff::Off},
        {"onoff.on", zcl::onoff::On},
        {"onoff.toggle", zcl::onoff::Toggle},
        {"level.move_to_level", zcl::level::MoveToLevel},
        {"level.move_to_level_with_on_off", zcl::level::MoveToLevelWithOnOff},
        {"groups.add", zcl::groups::AddGroup},
        {"scenes.add", zcl::scenes::AddScene},
        {"scenes.remove_all", zcl::scenes::RemoveAllScenes},
        {"scenes.recall", zcl::scenes::RecallScene},
        {"doorlock.lock_door", zcl::doorlock::LockDoor},
        {"doorlock.unlock_door", zcl::doorlock::UnlockDoor},
        {"doorlock.set_pin_code", zcl::doorlock::SetPINCode},
        {"doorlock.clear_pin_code", zcl::doorlock::ClearPINCode},
        {"doorlock.clear_all_pin_codes", zcl::doorlock::ClearAllPINCodes},
        {"doorlock.set_week_day_schedule", zcl::doorlock::SetWeekDaySchedule},
        {"doorlock.clear_week_day_schedule", zcl::doorlock::ClearWeekDaySchedule},
        {"doorlock.operation_event_notification", zcl::doorlock::OperationEventNotification},
        {"ota.image_notify", zcl::ota::ImageNotify},
        {"ias.enroll_response", zcl::ias::ZoneEnrollResponse},
        {"ias.status_change_notification", zcl::ias::ZoneStatusChangeNotification},
        {"attr.level.on_off_transition_time", zcl::level::OnOffTransitionTime},
        {"attr.level.current_level", zcl::level::CurrentLevel},
        {"attr.doorlock.lock_state", zcl::doorlock::LockState},
        {"attr.ias.zone_status", zcl::ias::ZoneStatus},
        {"attr.ias.cie_addr", zcl::ias::CIEAddress},
        {"attr.occupancy.pir_o_to_u_delay", zcl::occupancy::PIROccupiedToUnoccupiedDelay},
        {"attr.power.battery_voltage", zcl::power::BatteryVoltage},
        {"attr.power.battery_percentage_remaining", zcl::power::BatteryPercentageRemaining},
        {"attr.metering.current_summ_delivered", zcl::metering::CurrentSummationDelivered},
    };
    for (const auto& [name, value] : names) {
        // The identifiers share the vector file with the frames and are told apart by the "id."
        // prefix. A missing one would come out as 0, which is also the right value for
        // cluster.Basic, so it is the failure recorded inside Vector that reveals it.
        const auto& bytes = Vector(std::string("id.") + name);
        unsigned expected = 0;
        // Identifiers are stored high byte first, unlike the fields of a frame: 01 01 becomes 0x01
        // << 8 | 0x01 = 0x0101, the door lock cluster.
        for (uint8_t b : bytes) expected = expected << 8 | b;
        EXPECT_EQ(value, expected) << name;
    }
}

}  // namespace
}  // namespace nc
