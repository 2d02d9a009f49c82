/*
 * Checks the maker-specific ZigBee messages: packets built for devices, records decoded from their
 * reports and the texts shown for codes. MakeNidoraZBPacket puts a sequence number and a command
 * byte before the data struct, and NidoraZBPacketOf takes a received packet apart again after
 * checking its cluster and length. Numbers stand high byte first, apart from one monitored-light
 * record, so the records offer functions such as Value that assemble them. Further tests pin
 * rounding, clamping and the cutting of texts to fixed fields.
 */
#include "model/protocol/Nidora.h"

#include <gtest/gtest.h>

#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

const T802154Address Device = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0xC3};

// The payload bytes of a packet: sequence number, command, data.
std::string PayloadHex(const TZigBeePacket& p) { return Hex(*p.Payload()); }

TEST(NidoraZB, PacketsCarryHeaderAndData) {
    TZigBeePacket p = MakeNidoraZBPacket(Device, 2, nidorazb::DIM, TNidoraDimCommand{55});
    EXPECT_EQ(p.ProfileID, 0xFACE);
    EXPECT_EQ(p.ClusterID, 0x0021);
    EXPECT_EQ(p.SourceEndpoint, 0);
    EXPECT_EQ(p.DestinationEndpoint, 2);
    // Sequence number 0, command 3 and 0x37 = 55. PayloadLen is 2 plus the size of the data
    // struct, so REBOOT has 2 and the five-byte scene command 7.
    EXPECT_EQ(PayloadHex(p), "00 03 37");
    EXPECT_EQ(p.PayloadLen, 3);
    EXPECT_EQ(MakeNidoraZBPacket(Device, 0, nidorazb::REBOOT).PayloadLen, 2);
    EXPECT_EQ(MakeNidoraZBPacket(Device, 1, nidorazb::COLOR_LIGHT_ADD_SCENE, TNidoraColorLightAddSceneCommand{})
                  .PayloadLen,
              7);
}

// 300 is 0x012C and is sent as 01 2C; the macro bytes 1 and 2 combine to 1 * 256 + 2 = 258.
TEST(NidoraZB, NumbersStandHighByteFirst) {
    struct {
        TZigBeePacket packet;
        const char* payload;
    } cases[] = {
        {MakeNidoraZBPacket(Device, 1, nidorazb::SET_AUTO_OFF, TNidoraSetAutoOffCommand::From(300)), "00 B2 01 2C"},
        {MakeNidoraZBPacket(Device, 1, nidorazb::ACTIVATE_MACRO, TNidoraActivateMacroCommand{1, 2}), "00 E9 01 02"},
        {*MakeNidoraConfigurePacket(Device, 0x0102, Bytes("AA BB")), "00 A2 01 02 AA BB"},
    };
    for (const auto& c : cases) EXPECT_EQ(PayloadHex(c.packet), c.payload);
    EXPECT_EQ(TNidoraActivateMacroCommand({1, 2}).MacroID(), 258);
    EXPECT_EQ(TNidoraSetAutoOffCommand::From(300).AutoOff(), 300);

    auto counter = test::DecodeHex<TNidoraStatusPulseCounter>("07 00 01 02 03");
    EXPECT_EQ(counter.CounterSerial, 7);
    EXPECT_EQ(counter.CounterValue(), 0x010203u);
    // The top bit is set to show that the value is assembled as unsigned.
    EXPECT_EQ(test::DecodeHex<TNidoraStatusDigitalInput>("80 00 00 01").Value(), 0x80000001u);
    EXPECT_EQ(test::DecodeHex<TNidoraMeterDeletePulses>("01 00 00 01 00").PulsesToDelete(), 256u);
    auto instant = test::DecodeHex<TInstantMeteringReport_2>("00 E6 01 02 03 04 01 64");
    EXPECT_EQ(instant.Voltage.Value(), 230);
    EXPECT_EQ(instant.Current.Value(), 0x0102);
    EXPECT_EQ(test::DecodeHex<T4ByteLong>("01 02 03 04").Value(), 0x01020304u);
    // The one record whose numbers are little-endian.
    auto monitored = test::DecodeHex<TNidoraMonitoredLightStatusCommand>("01 32 19 04 03 02 01 00 00 00 00 FF FF FF FF 0A 00 00 00");
    EXPECT_EQ(monitored.VoltageSquaredSum, 0x01020304u);
    // This sum is signed, unlike the squared one above: four bytes FF must read as -1.
    EXPECT_EQ(monitored.VoltageCurrentProductSum, -1);
    EXPECT_EQ(monitored.SampleCount, 10u);
}

// The field takes 101 bytes. With sequence number, command and the two-byte number before them the
// payload reaches 4 + 101 = 105, and one byte more yields no packet.
TEST(NidoraZB, ConfigureDataIsBoundedByItsField) {
    std::vector<uint8_t> data(101, 0x5A);
    auto p = MakeNidoraConfigurePacket(Device, 3, data);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->PayloadLen, 4 + 101);
    EXPECT_EQ(p->DestinationEndpoint, 0);
    data.push_back(0x5A);
    EXPECT_FALSE(MakeNidoraConfigurePacket(Device, 3, data));
    // The general builder has the same payload limit: 2 + 104 = 106 is one too many.
    EXPECT_FALSE(MakeNidoraZBPacketBytes(Device, 0, nidorazb::CONFIGURE, std::vector<uint8_t>(104)));
}

TEST(NidoraZB, DimRateInTenthsRoundedHalfToEven) {
    struct {
        double seconds;
        uint8_t tenths;
    } cases[] = {{1.25, 12}, {2.0, 20}, {2.5, 25}, {0.05, 0}, {0.15, 2}, {25.5, 255}, {30, 255}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(NidoraSetDimRate(c.seconds).DimRate, c.tenths) << c.seconds;
}

// The two bytes after the first hold tenths of a degree shifted by 1000: 04 E2 is 1250, and (1250
// - 1000) / 10 = 25.0. A first byte of 02 gives no temperature. The old report is a single signed
// byte, F6 = -10.
TEST(NidoraZB, TemperatureReports) {
    struct {
        const char* bytes;
        std::optional<double> celsius;
    } cases[] = {{"01 04 E2", 25.0}, {"01 04 4C", 10.0}, {"01 00 00", -100.0}, {"01 03 D4", -2.0}, {"02 04 E2", {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(test::DecodeHex<TNidoraTemperatureReport>(c.bytes).TemperatureC(), c.celsius) << c.bytes;
    }
    EXPECT_EQ(test::DecodeHex<TNidoraTemperatureReportOld>("F6").Temperature, -10);
}

TEST(NidoraZB, DateTimeBroadcast) {
    TNidoraDateTime dt = MakeNidoraDateTime(EncodeDateTime({2024, 6, 21, 13, 5, 9, 500}));
    // The year is sent as its distance from 2000 (0x18 = 24), and the 500 milliseconds are
    // dropped.
    EXPECT_EQ(Hex(wire::Encode(dt)), "18 06 15 06 0D 05 09");  // a Friday: day 6 counting Sunday as 1
    EXPECT_EQ(dt.FullYear(), 2024);
}

// The PIN field holds 20 characters and a longer PIN is cut, so the payload is 2 header bytes,
// sub-command, partition and 20 characters, 24 in all.
TEST(NidoraZB, AlarmPanelArmRequests) {
    TNidoraAlarmControllerMessage arm =
        MakeNidoraPartitionArm(nidorazb::AC_COMMAND_PARTITION_ARM_AWAY, 2, "123456789012345678901234");
    TZigBeePacket p = MakeNidoraZBPacket(Device, 1, nidorazb::ALARM_CONTROLLER, arm);
    EXPECT_EQ(p.PayloadLen, NidoraPartitionArmPayloadLen);
    // Sub-command, partition and the PIN's first 20 characters, no terminator.
    EXPECT_EQ(PayloadHex(p), "00 70 02 02 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30");
    auto pin = arm.Message.As<TNidoraAlarmPartitionArm>().PIN;
    // A PIN that fills the field has no zero byte, so reading it must stop at the field's end.
    EXPECT_EQ(wire::ZeroTerminated(pin), "12345678901234567890");
    auto shortPin = MakeNidoraPartitionArm(nidorazb::AC_COMMAND_PARTITION_DISARM, 1, "12\xC3\xA9");  // é
    auto shortPinField = shortPin.Message.As<TNidoraAlarmPartitionArm>().PIN;
    // The two UTF-8 bytes C3 A9 become the single byte E9, and zeros fill the rest of the field.
    EXPECT_EQ(Hex(std::span(shortPinField).first(4)), "31 32 E9 00");
}

// Numbers up to 154 are shifted by 100 and higher ones stay as they are; 155 + 100 would fall on
// 255, which is an alarm of its own. Without a known name the number itself is the text.
TEST(NidoraZB, DeviceAlarms) {
    struct {
        uint8_t id;
        int subType;
        const char* name;
    } cases[] = {{1, 101, "NIDORA_ALARM_ALARM_INFORMATION"}, {2, 102, "2"}, {8, 108, "NIDORA_ALARM_ALARM_LOAD_FAILURE"},
                 {154, 254, "154"}, {155, 155, "155"}, {255, 255, "NIDORA_ALARM_ALARM_GENERIC"}};
    for (const auto& c : cases) {
        EXPECT_EQ(NidoraAlarmSubType(c.id), c.subType) << int(c.id);
        EXPECT_EQ(NidoraAlarmName(c.id), c.name);
    }
    TNidoraAlarmCommand alarm{};
    wire::PutZeroPadded(alarm.Text, std::string(29, 'x') + "\xC3\xA9");  // é cut by the end of the field
    // Only the first byte of the é fits behind the 29 letters, and the broken sequence is replaced
    // by U+FFFD.
    EXPECT_EQ(wire::Utf8FieldText(alarm.Text), std::string(29, 'x') + "\xEF\xBF\xBD");
}

TEST(NidoraZB, ReceivedPacketLengthsAreChecked) {
    TZigBeePacket p = MakeNidoraZBPacket(Device, 1, nidorazb::LIGHT_STATUS, TNidoraLightStatusCommand{1, 80});
    // Preset to a wrong value, to prove that the call writes the data length: payload 4 minus the
    // 2 header bytes.
    size_t length = 99;
    auto n = NidoraZBPacketOf(p, length);
    ASSERT_TRUE(n);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(n->RawData.As<TNidoraLightStatusCommand>().DimLevel, 80);
    // 0 and 1 are too short for sequence number and command; 106 and 145 exceed the 105 bytes
    // accepted below.
    for (uint8_t bad : {0, 1, 106, 145}) {
        p.PayloadLen = bad;
        EXPECT_FALSE(NidoraZBPacketOf(p, length)) << int(bad);
    }
    p.PayloadLen = 105;
    EXPECT_TRUE(NidoraZBPacketOf(p, length));
    // The length is still valid here, so the refusal comes from the cluster alone.
    p.ClusterID = 0x0022;
    EXPECT_FALSE(NidoraZBPacketOf(p, length));
}

TEST(NidoraZB, CodeNamesForThePacketLog) {
    EXPECT_EQ(NidoraZBCommandName(1), "TURN_ON");
    EXPECT_EQ(NidoraZBCommandName(250), "TEMPERATURE_REPORT_OLD");
    EXPECT_EQ(NidoraZBCommandName(255), "KEEP_ALIVE");
    EXPECT_EQ(NidoraZBCommandName(14), "");
    EXPECT_EQ(NidoraZBJoinSubCommandName(nidorazb::join::ENUMERATE_RESPONSE), "ENUMERATE_RESPONSE");
    EXPECT_EQ(NidoraIRStatusName(nidorazb::RECORDING_ABANDONED), "RECORDING_ABANDONED");
    EXPECT_EQ(NidoraIRStatusName(6), "");
}

}  // namespace
}  // namespace nc
