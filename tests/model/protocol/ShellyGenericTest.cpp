/*
 * Checks the byte layout and the text limits of the records sent on the Shelly and Generic
 * channels. The tests build records with the Make functions, encode them with wire::Encode and
 * compare chosen byte ranges through Hex, or read texts and lists back with the matching reader.
 * Many cases sit exactly at the capacity of a field and one step past it, where a text is either
 * cut or refused. The expected offsets and bytes are written out by hand, so moving or resizing a
 * field in a record shows up here.
 */
#include <gtest/gtest.h>

#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/ShellyControlTypes.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Hex;

// Addresses differ only in their last byte, which therefore tells which device an entry came from.
TMACAddress Mac(uint8_t last) { return {0xE8, 0xDB, 0x84, 0x00, 0x00, last}; }

TEST(ShellyChannel, DeviceListsFillTwentyTwoEntries) {
    std::vector<TShellyDevice> devices;
    for (uint8_t i = 1; i <= 25; ++i) devices.push_back({Mac(i), "SHSW-25"});
    TShellyListDevicesResponse full = MakeShellyDeviceList(devices);
    auto bytes = wire::Encode(full);
    // An entry takes 26 bytes: 6 for the address and 20 for the model text.
    static_assert(sizeof(bytes) == 22 * 26);
    // The last entry starts at 21 x 26 = 546. Its address ends in 0x16 = 22, so devices 23 to 25
    // were left out and the first 22 kept their order.
    EXPECT_EQ(Hex(std::span(bytes).subspan(21 * 26, 13)), "E8 DB 84 00 00 16 53 48 53 57 2D 32 35");
    EXPECT_EQ(ReadShellyDeviceList(full).size(), 22u);  // no all-zero entry: the list ends at 22

    devices.resize(3);
    devices[2].DeviceModel = "SHELLY-DIMMER-2-LONGER-NAME";  // cut to the field's 20 bytes
    TShellyListDevicesResponse three = MakeShellyDeviceList(devices);
    bytes = wire::Encode(three);
    // The slot after the last device has to be all zero, since that is what ends the list for the
    // reader.
    EXPECT_TRUE(std::all_of(bytes.begin() + 3 * 26, bytes.begin() + 4 * 26, [](uint8_t b) { return b == 0; }));
    auto back = ReadShellyDeviceList(three);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], (TShellyDevice{Mac(1), "SHSW-25"}));
    EXPECT_EQ(back[2].DeviceModel, "SHELLY-DIMMER-2-LONG");
    EXPECT_EQ(MACAddressToStr(back[2].MAC), "E8DB84000003");
}

TEST(ShellyChannel, CustomQueriesFitTheirFieldOrAreNotSent) {
    TShellyRequest request = MakeShellyRequest(1234, Mac(1), 0, srqReboot);
    // 501 characters fill the request exactly: 513 bytes less the 12 that stand before the
    // arguments.
    std::string query(501, 'q');
    ASSERT_TRUE(SetShellyCustomQuery(request, query));
    // Storing a query also turns the request into a custom command, whatever type it was made
    // with.
    EXPECT_EQ(request.RequestType, srqCustomCommand);
    auto bytes = wire::Encode(request);
    EXPECT_EQ(bytes.size(), 513u);
    EXPECT_EQ(bytes[512], 'q');  // no room left for a terminator
    EXPECT_EQ(wire::ZeroTerminated(request.Request.As<TShellyCustomCommandRequest>().Query), query);

    TShellyRequest refused = MakeShellyRequest(1234, Mac(1), 0, srqReboot);
    EXPECT_FALSE(SetShellyCustomQuery(refused, query + "q"));
    EXPECT_EQ(refused.RequestType, srqReboot);
    // Comparing the whole encoding with a fresh request shows that a refused query leaves no
    // partial text behind.
    EXPECT_EQ(Hex(wire::Encode(refused)), Hex(wire::Encode(MakeShellyRequest(1234, Mac(1), 0, srqReboot))));
}

TEST(ShellyChannel, RequestArguments) {
    TShellyRequest r = MakeShellyRequest(0x01020304, Mac(9), 1, srqSetDimRate);
    r.Request.Set(TShellySetDimRateRequest{1.5});
    auto bytes = wire::Encode(r);
    // The number comes low byte first, the address in its written order, then 1 and the request
    // type 0x0F. The arguments start at byte 12, here 1.5 as a little-endian double.
    EXPECT_EQ(Hex(std::span(bytes).first(20)), "04 03 02 01 E8 DB 84 00 00 09 01 0F 00 00 00 00 00 00 F8 3F");
    TShellyRequest list = MakeShellyRequest(7, ZeroMACAddress, 0, srqListDevices);
    list.Request.Set(TShellyListDevicesRequest{300, true});
    auto listBytes = wire::Encode(list);
    // 300 is 0x012C and takes four bytes, so the flag lands on byte 16.
    EXPECT_EQ(Hex(std::span(listBytes).subspan(12, 5)), "2C 01 00 00 01");
}

TEST(ShellyChannel, NakTextsAreCutTo254Characters) {
    std::string longText(300, 'n');
    TShellyNAKResponse nak = MakeShellyNAK(longText);
    EXPECT_EQ(ShellyNAKText(nak), std::string(254, 'n'));
    EXPECT_EQ(nak.Msg[254], 0);
    // A character outside the basic plane is two UTF-16 units and is never split.
    std::string emoji = std::string(253, 'n') + "\xF0\x9F\x98\x80";
    // 253 units plus the two of the emoji make 255, one over the limit of 254, so the whole
    // character goes and 253 remain.
    EXPECT_EQ(ShellyNAKText(MakeShellyNAK(emoji)), std::string(253, 'n'));
    EXPECT_EQ(ShellyNAKText(MakeShellyNAK("Device not found: \xC3\xA9")), "Device not found: \xC3\xA9");
    auto bytes = wire::Encode(MakeShellyNAK("ok"));
    // Two bytes per character, low byte first, followed by a zero unit.
    EXPECT_EQ(Hex(std::span(bytes).first(6)), "6F 00 6B 00 00 00");
    // A NAK from a peer without any terminator reads to the end of its field.
    TShellyNAKResponse unterminated{};
    unterminated.Msg.fill(u'x');
    EXPECT_EQ(ShellyNAKText(unterminated), std::string(256, 'x'));
}

TEST(ShellyChannel, ResponseTexts) {
    auto versions = MakeShellyFirmwareVersions("20230913-114008/v1.14.0-gcb84623", std::string(150, 'v'));
    EXPECT_EQ(wire::AnsiFieldText(versions.CurrentVersion), "20230913-114008/v1.14.0-gcb84623");
    // This field holds 101 characters of text; the other 49 are dropped.
    EXPECT_EQ(wire::AnsiFieldText(versions.LatestVersion), std::string(101, 'v'));
    // 499 bytes and the two of é would make 501 against a limit of 500. The cut falls before é,
    // and nothing of the text after it is moved up.
    auto body = MakeShellyCustomResponse(std::string(499, 'b') + "\xC3\xA9" + "tail");
    EXPECT_EQ(wire::Utf8FieldText(body.ResponseData), std::string(499, 'b'));  // é would not fit whole
    EXPECT_EQ(body.ResponseData[500], 0);
}

TEST(GenericChannel, ThermostatRequests) {
    TGenericRequest temp = MakeGenericThermostatSetDesiredTemp(200, 42, 21.5);
    auto bytes = wire::Encode(temp);
    // 200 is one byte, 42 four bytes low byte first; the request type 2 is at byte 6 and its
    // arguments begin at byte 7.
    EXPECT_EQ(Hex(std::span(bytes).first(7)), "C8 2A 00 00 00 00 02");
    EXPECT_EQ(Hex(std::span(bytes).subspan(7, 8)), "00 00 00 00 00 80 35 40");  // the Double 21.5
    TGenericPacket packet{};
    packet.Set(temp);
    auto control = EncodeControlPacket(MakeControlPacket(packet));
    EXPECT_EQ(control[0], cptGeneric);
    // The control packet puts its type byte in front, so each offset of the request moves up by
    // one.
    EXPECT_EQ(Hex(std::span(control).subspan(1 + 7, 8)), "00 00 00 00 00 80 35 40");

    auto mode = wire::Encode(MakeGenericThermostatSetMode(1, -5, 3));
    // -5 is stored as a signed 32-bit number, FB FF FF FF. The mode 3 takes four bytes after the
    // type byte 0.
    EXPECT_EQ(Hex(std::span(mode).first(11)), "01 FB FF FF FF 00 00 03 00 00 00");
    auto fan = wire::Encode(MakeGenericThermostatSetFanMode(1, 5, 4));
    EXPECT_EQ(Hex(std::span(fan).subspan(6, 5)), "01 04 00 00 00");
}

TEST(GenericChannel, Responses) {
    TGenericResponse error = MakeGenericResponse(9, 42, grsError, "Unsupported thermostat request type");
    auto bytes = wire::Encode(error);
    // grsError is the 1 at byte 5, and the text follows at once: 0x55 is its first letter, U.
    EXPECT_EQ(Hex(std::span(bytes).first(7)), "09 2A 00 00 00 01 55");
    EXPECT_EQ(wire::Utf8FieldText(error.ErrorMessage), "Unsupported thermostat request type");
    TGenericPacket packet{};
    packet.Set(error);
    EXPECT_EQ(packet.As<TGenericResponse>().ResponseType, grsError);
    EXPECT_EQ(packet.As<TGenericResponse>().EndpointID, 42);
    TGenericResponse cut = MakeGenericResponse(9, 42, grsError, std::string(600, 'e'));
    EXPECT_EQ(wire::Utf8FieldText(cut.ErrorMessage), std::string(500, 'e'));
}

}  // namespace
}  // namespace nc
