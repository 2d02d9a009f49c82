/*
 * Checks the messages exchanged with NidoraIP devices, both as bytes built by the controller and
 * as bytes decoded from devices. A message starts with a four-byte Len that counts a 17-byte
 * header plus the command data, and DataLength and Data give a result only when Len is within
 * bounds. Counts inside the data are guarded the same way by accessors that return nothing when
 * the count exceeds the array. The remaining tests cover value-pair runs, thermostat encodings,
 * byte-order helpers and the names for the log.
 */
#include "model/protocol/NidoraIP.h"

#include <gtest/gtest.h>

#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

const TMACAddress Device = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// The message data in use, as bytes.
std::string DataHex(const TNidoraIPWrapper& w) { return Hex(*w.Data()); }

TEST(NidoraIP, RequestsFromTheController) {
    TNidoraIPWrapper w = MakeHARequest(Device, 0x77, 2, nidoraip::TURN_ON);
    EXPECT_EQ(w.Len, 17);
    auto bytes = wire::Encode(w);
    // Len does not count its own four bytes, so a request without data occupies 4 + 17 = 21 bytes,
    // and the rest of the wrapper has to be zero.
    EXPECT_EQ(Hex(std::span(bytes).first(4 + 17)),
              "11 00 00 00 00 00 00 00 00 00 00 00 1A 2B 3C 4D 5E 77 00 02 01");
    EXPECT_TRUE(std::all_of(bytes.begin() + 21, bytes.end(), [](uint8_t b) { return b == 0; }));
}

// Len is 17 plus the data size, as in 17 + 2 for the auto-off time 300, sent as 2C 01. The JOIN
// case passes a size of 1 as last argument, so only the first byte of its struct counts and Len is
// 18.
TEST(NidoraIP, CommandDataAndMessageLengths) {
    t_HACommand_ActivateScene scene{0x01020304, 1};
    struct {
        TNidoraIPWrapper message;
        int len;
        // Null where only the length is checked.
        const char* data;
    } cases[] = {
        {MakeHARequest(Device, 1, 1, nidoraip::SET_AUTO_OFF, t_HACommand_SetAutoOff{300}), 19, "2C 01"},
        {MakeHARequest(Device, 1, 1, nidoraip::DIM, t_HACommand_Dim{40}), 18, "28"},
        {MakeHARequest(Device, 1, 1, nidoraip::SET_FADE_RATE, t_HACommand_SetFadeRate{15}), 18, "0F"},
        {MakeHARequest(BroadcastMACAddress, 1, 0, nidoraip::ACTIVATE_SCENE, scene), 22, "04 03 02 01 01"},
        {MakeHARequest(BroadcastMACAddress, 1, 0, nidoraip::JOIN, t_HACommand_Join{nidoraip::join::ENUMERATE_ALL, {}}, 1),
         18, "04"},
        {MakeHARequest(Device, 1, 0, nidoraip::SET_SCENE_SCHEDULES, t_HACommand_SceneSchedules{}), 17 + 145, nullptr},
        {*MakeHARequestBytes(Device, 1, 0, nidoraip::CUSTOM_COMMAND, Bytes("05 AA BB")), 20, "05 AA BB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.Len, c.len) << c.len;
        if (c.data) {
            EXPECT_EQ(DataHex(c.message), c.data);
        }
    }
    // At most 437 data bytes fit, which makes the largest Len 17 + 437 = 454. One byte more yields
    // no message instead of a shortened one.
    EXPECT_FALSE(MakeHARequestBytes(Device, 1, 0, nidoraip::UPGRADE, std::vector<uint8_t>(438, 'a')));
    EXPECT_EQ(MakeHARequestBytes(Device, 1, 0, nidoraip::UPGRADE, std::vector<uint8_t>(437, 'a'))->Len, 454);
}

// Len is signed and comes from the other side, so it has to be checked before 17 is subtracted:
// 16, 0 and -1 would otherwise turn into huge sizes. Valid values run from 17 (no data) to 454.
TEST(NidoraIP, MessageLengthFromAPeerIsChecked) {
    TNidoraIPWrapper w{};
    struct {
        int32_t len;
        std::optional<size_t> data;
    } cases[] = {{17, 0}, {19, 2}, {454, 437}, {16, {}}, {455, {}}, {0, {}}, {-1, {}}, {INT32_MAX, {}}};
    for (const auto& c : cases) {
        w.Len = c.len;
        EXPECT_EQ(w.DataLength(), c.data) << c.len;
        EXPECT_EQ(w.Data().has_value(), c.data.has_value());
    }
}

// One model number splits into a mode byte and a fan byte: 2 becomes mode 2 with fan 1, 3 becomes
// mode 1 with fan 2. Numbers outside the table, here 6 and -1, are encoded like 0, while 255 stays
// 255 in both bytes.
TEST(NidoraIP, ThermostatModesOnTheWire) {
    struct {
        int model;
        uint8_t mode, fan;
    } cases[] = {{0, 0, 254}, {1, 254, 254}, {2, 2, 1}, {3, 1, 2}, {4, 3, 3}, {5, 4, 254}, {6, 0, 254}, {255, 255, 255},
                 {-1, 0, 254}};
    for (const auto& c : cases) {
        EXPECT_EQ(HVACModeToWire(c.model), c.mode) << c.model;
        EXPECT_EQ(HVACFanModeToWire(c.model), c.fan) << c.model;
    }
    // Only the desired temperature changes: everything else 255, 21.5 as 2150.
    auto onlyTemp = MakeHARequest(Device, 1, 1, nidoraip::HVAC_SET_MODE, MakeHVACSetMode(255, 255, 255, 21.5));
    // 2150 is 0x0866 and stands low byte first as 66 08. The data is nine bytes long, so Len is 17
    // + 9 = 26.
    EXPECT_EQ(DataHex(onlyTemp), "FF FF FF 66 08 00 00 00 00");
    EXPECT_EQ(onlyTemp.Len, 26);
    // Temperatures are sent in hundredths: -5.125 gives -512.5 and becomes -512. An input of
    // -32768 is passed on as INT16_MIN instead of being scaled. Values out of range are clamped,
    // 400 to 32767 but -400 to -32767, so that a clamped temperature stays distinct from
    // INT16_MIN.
    struct {
        double celsius;
        int16_t wire;
    } temps[] = {{21.5, 2150}, {-32768, INT16_MIN}, {-32768.5, INT16_MIN}, {-5.125, -512}, {0.005, 0},
                 {400, INT16_MAX}, {-400, INT16_MIN + 1}};
    for (const auto& t : temps) EXPECT_EQ(HVACTemperatureToWire(t.celsius), t.wire) << t.celsius;
}

TEST(NidoraIP, ScenesKeepTheFirstSixteen) {
    std::vector<t_HA_SceneEntryLight> lights;
    // The ID and the level both derive from i, so each kept entry shows its place in the list; 20
    // * 5 = 100 still fits the byte.
    for (uint32_t i = 1; i <= 20; ++i) lights.push_back({i, static_cast<uint8_t>(i * 5)});
    t_HACommand_Scenes scenes = MakeLightScenes(lights);
    EXPECT_EQ(scenes.SceneType, 1);
    EXPECT_EQ(scenes.SceneCount, 16);
    auto message = MakeHARequest(Device, 1, 1, nidoraip::SET_SCENES, scenes);
    // The whole struct is sent, not just the entries in use: sixteen light entries of five bytes
    // and the two leading bytes fill only 82 of the 146.
    EXPECT_EQ(message.Len, 17 + 146);
    EXPECT_EQ(Hex(std::span(*message.Data()).first(12)), "01 10 01 00 00 00 05 02 00 00 00 0A");
    auto back = scenes.Entries<t_HA_SceneEntryLight>();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 16u);
    EXPECT_EQ((*back)[15].SceneID, 16u);
    EXPECT_EQ(MakeCurtainScenes({}).SceneType, 3);
    EXPECT_EQ(MakeCurtainScenes({}).SceneCount, 0);
    // A count above 16 makes Entries return nothing rather than read behind the array.
    scenes.SceneCount = 17;
    EXPECT_FALSE(scenes.Entries<t_HA_SceneEntryLight>());
}

// An entry is a length byte, a four-byte key with its low byte first, and the text. The entries
// end at 1 + 4 + 3 = 8 and 8 + 1 + 4 + 5 = 18, offsets on which the cut test relies.
std::vector<uint8_t> KeepAliveRun() {
    // ValueLength 3, key 1, "-67"; ValueLength 5, key 2, "1.2.3"; end.
    return Bytes("03 01 00 00 00 2D 36 37 05 02 00 00 00 31 2E 32 2E 33 00");
}

TEST(NidoraIP, ValuePairs) {
    auto run = KeepAliveRun();
    EXPECT_EQ(FindValuePairText(run, 1), "-67");
    EXPECT_EQ(FindValuePairText(run, 2), "1.2.3");
    EXPECT_EQ(FindValuePairText(run, 3), "<none>");
    EXPECT_EQ(FindValuePairText(Bytes("00 01 00 00 00"), 1), "<none>");
    EXPECT_EQ(FindValuePairText({}, 1), "<none>");
    // abc and 1.0, the text cut at its first zero byte.
    auto run2 = Bytes("03 01 00 00 00 61 62 63 04 02 00 00 00 31 2E 30 00 00");
    EXPECT_EQ(FindValuePairText(run2, 2), "1.0");
    std::vector<THAValuePair> pairs;
    EXPECT_TRUE(ReadValuePairs(run, pairs));
    EXPECT_EQ(pairs, (std::vector<THAValuePair>{{1, "-67"}, {2, "1.2.3"}}));
}

// A run cut at any point never reads past its bytes: the entries before the cut are found, the
// cut one is not.
TEST(NidoraIP, ValuePairRunsCutAnywhere) {
    auto whole = KeepAliveRun();
    for (size_t n = 0; n < whole.size(); ++n) {
        // An exact copy of n bytes rather than a view into the whole run, so that reading past the
        // cut would leave the allocation.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        std::vector<THAValuePair> pairs;
        bool ok = ReadValuePairs(cut, pairs);
        // A run that stops exactly behind an entry is accepted even though its closing zero byte
        // is missing; a cut inside an entry is not.
        bool atEntryEnd = n == 0 || n == 8 || n == 18;
        EXPECT_EQ(ok, atEntryEnd) << n;
        EXPECT_EQ(FindValuePairText(cut, 1), n >= 8 ? "-67" : "<none>") << n;
        EXPECT_EQ(FindValuePairText(cut, 2), n >= 18 ? "1.2.3" : "<none>") << n;
    }
}

// The accessors compare the count sent by the device with the array's capacity: 15 samples are
// accepted, 16 are refused, and so is a record count of 255.
TEST(NidoraIP, CountsFromDevicesAreChecked) {
    t_ElectricitySummationDelivered_1 summation{};
    summation.SampleEntryCount = 15;
    EXPECT_EQ(summation.Samples()->size(), 15u);
    summation.SampleEntryCount = 16;
    EXPECT_FALSE(summation.Samples());
    t_ElectricityMeteringACK ack{};
    ack.RecordIDCount = 2;
    ack.RecordID[1] = 77;
    EXPECT_EQ((*ack.RecordIDs())[1], 77u);
    ack.RecordIDCount = 255;
    EXPECT_FALSE(ack.RecordIDs());
}

TEST(NidoraIP, DeviceReportsDecode) {
    // STATUS of a thermostat: heat mode, 21.00 measured, 22.50 desired, heating state 1.
    auto status = test::DecodeHex<t_HACommand_Status>("06 02 01 00 34 08 CA 08 00 00 00 00 08 00 00 00");
    EXPECT_EQ(status.StatusType, 6);
    // As reads the same bytes as whatever type it is given, so the caller has to look at
    // StatusType first.
    auto hvac = status.Status.As<t_HACommand_StatusHVAC>();
    // Bytes 34 08 are 0x0834 = 2100, in hundredths of a degree.
    EXPECT_EQ(hvac.MeasuredTemp, 2100);
    EXPECT_EQ(hvac.DesiredTemp, 2250);
    // Heating state 1 sits in bits 3 to 5, hence 1 << 3 = 8.
    EXPECT_EQ(hvac.DetailedStatus, 8u);
    auto temperature = test::DecodeHex<t_HACommand_TemperatureReport>("01 0C FE 10 27");
    // 0C FE is 0xFE0C, which as a signed 16-bit number is -500.
    EXPECT_EQ(temperature.Type1.Temperature, -500);
    EXPECT_EQ(temperature.Type1.Humidity, 10000);
    auto time = test::DecodeHex<t_HACommand_Time>("64 00 00 00 00 E8 07 06 15 05 0C 00 00 A0 01 B4 04");
    EXPECT_EQ(time.SubCommand, nidoraip::TIME_REPORT_LOCAL_FULL);
    auto local = time.Time.As<t_HACommand_Time_Local_Full>();
    EXPECT_EQ(local.Year, 2024);
    // A0 01 is 0x01A0 = 416 minutes, or 6:56 on the clock; the sunset's 1204 is 20:04.
    EXPECT_EQ(local.SunriseMinutes, 416);
    EXPECT_EQ(local.SunsetMinutes, 1204);
}

TEST(NidoraIP, PortableNumbersAndMacAddresses) {
    EXPECT_EQ(FromPortable32(test::DecodeHex<Portable32_t>("2C 01 00 00")), 300u);
    EXPECT_EQ(Hex(wire::Encode(ToPortable32(0x01020304))), "04 03 02 01");
    EXPECT_EQ(Hex(wire::Encode(ToPortable16(0x1234))), "34 12");
    EXPECT_EQ(FromPortable16(ToPortable16(0xBEEF)), 0xBEEF);

    EXPECT_EQ(MACAddressToStr(Device), "001A2B3C4D5E");
    // A text that is not exactly twelve hex digits must leave the output as it was, even when the
    // bad digit comes late, as in 001A2B3C4DXE.
    const TMACAddress untouched = {9, 9, 9, 9, 9, 9};
    struct {
        const char* text;
        bool ok;
    } cases[] = {{"001A2B3C4D5E", true},   {"001a2b3c4d5e", true},        {"001A2B3C4D", false},
                 {"001A2B3C4D5E7", false}, {"00-1A-2B-3C-4D-5E", false}, {"001A2B3C4DXE", false}};
    for (const auto& c : cases) {
        TMACAddress mac = untouched;
        EXPECT_EQ(StrToMACAddress(c.text, mac), c.ok) << c.text;
        EXPECT_EQ(mac, c.ok ? Device : untouched) << c.text;
    }
    EXPECT_TRUE(SameMACAddress(Device, Device));
    EXPECT_FALSE(SameMACAddress(Device, ZeroMACAddress));
}

// The word holds three fields of three bits: cooling in bits 0 to 2, heating in 3 to 5, fan in 6
// to 8. A setter clears and replaces its own field only: heating 5 on 0x1C7 adds 5 << 3 = 0x28 and
// gives 0x1EF. Bits above the fan's are kept, as the last case shows.
TEST(NidoraIP, ThermostatDetailedStatus) {
    struct {
        void (*set)(uint32_t&, uint8_t);
        uint32_t word;
        uint8_t state;
        uint32_t result;
    } cases[] = {
        {SetHVACStatusHeating, 0x1C7, 5, 0x1EF},
        {SetHVACStatusFan, 0x1FF, 0, 0x3F},
        {SetHVACStatusCooling, 0x1FF, 2, 0x1FA},
        {SetHVACStatusCooling, 0x0, 9, 0x1},  // only three bits are the cooling state's
        {SetHVACStatusFan, 0xFFFF0000, 7, 0xFFFF01C0},
    };
    for (const auto& c : cases) {
        uint32_t word = c.word;
        c.set(word, c.state);
        EXPECT_EQ(word, c.result) << std::hex << c.word;
    }
}

// A code without a name gives an empty string, and having a constant is not enough:
// VALUE_PAIR_REPORT has one but no name.
TEST(NidoraIP, CodeNamesForThePacketLog) {
    EXPECT_EQ(NidoraIPCommandName(nidoraip::HVAC_SET_MODE), "HVAC_SET_MODE");
    EXPECT_EQ(NidoraIPCommandName(nidoraip::BOOT_NOTIFICATION), "BOOT_NOTIFICATION");
    EXPECT_EQ(NidoraIPCommandName(nidoraip::VALUE_PAIR_REPORT), "");
    EXPECT_EQ(NidoraIPCommandName(4), "");
}

}  // namespace
}  // namespace nc
