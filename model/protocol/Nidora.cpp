/*
 * Builds the maker-profile packets sent to devices, checks and unwraps the received ones, and
 * turns wire codes into names. Each packet made here starts in MakeNidoraZBPacket, which fills in
 * the addressing and the two-byte header; the other builders add command data and then raise
 * PayloadLen to match. Builders that take free-length data refuse what does not fit before they
 * copy anything. The functions share no changing state, only the constant name tables.
 */
#include "model/protocol/Nidora.h"

#include <cmath>

#include "platform/Codepage.h"

namespace nc {

namespace {

// The numbers repeat the nidorazb constants by hand, so a new command code needs a row here too,
// or its name comes back empty.
constexpr wire::CodeName CommandNames[] = {
    {1, "TURN_ON"},
    {2, "TURN_OFF"},
    {3, "DIM"},
    {4, "ALL_LIGHTS_ON"},
    {5, "ALL_LIGHTS_OFF"},
    {6, "ALL_UNITS_OFF"},
    {7, "TOGGLE"},
    {8, "DIM_START"},
    {9, "DIM_END"},
    {10, "DIM_UP"},
    {11, "DIM_DOWN"},
    {12, "HSV_MOVE_HUE"},
    {13, "HSV_SET"},
    {34, "CURTAIN_STOP"},
    {35, "CURTAIN_UP"},
    {36, "CURTAIN_DOWN"},
    {37, "CURTAIN_STEP_UP"},
    {38, "CURTAIN_STEP_DOWN"},
    {39, "CURTAIN_POSITION"},
    {40, "CURTAIN_UP_STOP"},
    {41, "CURTAIN_DOWN_STOP"},
    {48, "IR_COMMAND"},
    {49, "IR_STATUS"},
    {80, "DIGITAL_INPUT_STATUS"},
    {96, "TEMPERATURE_REPORT"},
    {112, "ALARM_CONTROLLER"},
    {128, "ACK"},
    {129, "NAK"},
    {130, "JOINED"},
    {161, "JOIN"},
    {162, "CONFIGURE"},
    {164, "REBOOT"},
    {175, "LEAVE"},
    {177, "SET_DIM_RATE"},
    {178, "SET_AUTO_OFF"},
    {225, "GET_VERSION"},
    {227, "GET_SIGNAL"},
    {229, "LIGHT_ADD_SCENE"},
    {231, "CLEAR_SCENES"},
    {232, "ACTIVATE_SCENE"},
    {233, "ACTIVATE_MACRO"},
    {234, "CURTAIN_ADD_SCENE"},
    {235, "COLOR_LIGHT_ADD_SCENE"},
    {241, "VERSION"},
    {243, "SIGNAL"},
    {244, "ALARM"},
    {245, "LIGHT_STATUS"},
    {246, "CURTAIN_STATUS"},
    {247, "COLOR_LIGHT_STATUS"},
    {248, "LIGHT_INTENSITY"},
    {250, "TEMPERATURE_REPORT_OLD"},
    {251, "DATE_TIME"},
    {255, "KEEP_ALIVE"},
};

// Identifier 2 has no row, so NidoraAlarmName gives "2" for it.
constexpr wire::CodeName AlarmNames[] = {
    {1, "NIDORA_ALARM_ALARM_INFORMATION"},  {3, "NIDORA_ALARM_ALARM_TOO_LONG"},
    {4, "NIDORA_ALARM_ALARM_WRONG_COMMAND"}, {5, "NIDORA_ALARM_ALARM_NO_BROADCAST"},
    {6, "NIDORA_ALARM_ALARM_BAD_NODE"},      {7, "NIDORA_ALARM_ALARM_BAD_PARAM"},
    {8, "NIDORA_ALARM_ALARM_LOAD_FAILURE"},  {255, "NIDORA_ALARM_ALARM_GENERIC"},
};

constexpr wire::CodeName JoinSubCommandNames[] = {{1, "ENUMERATE"}, {2, "ENUMERATE_RESPONSE"}, {3, "JOIN"}};

constexpr wire::CodeName IRStatusNames[] = {{0, "IDLE"},     {1, "PLAYING"},          {2, "RECORDING"},
                                       {3, "RECORDED"}, {4, "RECORDING_FAILED"}, {5, "RECORDING_ABANDONED"}};

}  // namespace

TZigBeePacket MakeNidoraZBPacket(const T802154Address& address, uint8_t endpoint, uint8_t command) {
    TZigBeePacket p{};
    p.Address = address;
    p.SourceEndpoint = 0;
    p.DestinationEndpoint = endpoint;
    p.ClusterID = NidoraClusterID;
    p.ProfileID = NidoraProfileID;
    TNidoraZBPacket n{};
    n.Command = command;
    // Writes the header over a zeroed data area; SequenceNumber stays 0.
    p.RawPayload.Set(n);
    p.PayloadLen = NidoraZBHeaderSize;
    return p;
}

std::optional<TZigBeePacket> MakeNidoraZBPacketBytes(const T802154Address& address, uint8_t endpoint, uint8_t command,
                                                     std::span<const uint8_t> data) {
    // 103 bytes still fit, 104 are refused; the copy below has no bound of its own.
    if (data.size() > wire::SizeOf<TNidoraZBData>) return std::nullopt;
    TZigBeePacket p = MakeNidoraZBPacket(address, endpoint, command);
    std::copy(data.begin(), data.end(), p.RawPayload.Bytes.begin() + NidoraZBHeaderSize);
    // Three data bytes land at offsets 2 to 4 and give PayloadLen 5.
    p.PayloadLen = static_cast<uint8_t>(NidoraZBHeaderSize + data.size());
    return p;
}

std::optional<TZigBeePacket> MakeNidoraConfigurePacket(const T802154Address& address, uint16_t page,
                                                       std::span<const uint8_t> data) {
    TNidoraConfigureCommand configure{};
    if (data.size() > configure.ConfigData.size()) return std::nullopt;
    configure.PageIDHi = static_cast<uint8_t>(page >> 8);
    configure.PageIDLo = static_cast<uint8_t>(page);
    std::copy(data.begin(), data.end(), configure.ConfigData.begin());
    TZigBeePacket p = MakeNidoraZBPacket(address, 0, nidorazb::CONFIGURE, configure);
    // The call above counted the full 103-byte record, so the length is set again: 10 page bytes
    // give 14, not 105.
    p.PayloadLen = static_cast<uint8_t>(NidoraZBHeaderSize + 2 + data.size());
    return p;
}

std::optional<TNidoraZBPacket> NidoraZBPacketOf(const TZigBeePacket& packet, size_t& dataLength) {
    if (ZigBeePayloadArmOf(packet) != TZigBeePayloadArm::Nidora) return std::nullopt;
    // Below 2 the unsigned subtraction that follows would wrap to a huge length. On every refusal
    // dataLength keeps its old value.
    if (packet.PayloadLen < NidoraZBHeaderSize || packet.PayloadLen > wire::SizeOf<TNidoraZBPacket>) return std::nullopt;
    dataLength = packet.PayloadLen - NidoraZBHeaderSize;
    // The whole record is returned, so only the first dataLength bytes of RawData belong to the
    // message.
    return packet.RawPayload.As<TNidoraZBPacket>();
}

TNidoraSetDimRateCommand NidoraSetDimRate(double seconds) {
    double tenths = std::nearbyint(seconds * 10);  // the default rounding mode: half to even
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 before the
    // cast.
    if (!(tenths >= 0)) tenths = 0;
    // 30 s would be 300 tenths and is held at 255, or 25.5 s.
    if (tenths > 255) tenths = 255;
    return {static_cast<uint8_t>(tenths)};
}

TNidoraAlarmControllerMessage MakeNidoraPartitionArm(uint8_t subCommand, uint8_t partition, std::string_view pin) {
    TNidoraAlarmPartitionArm arm{};
    arm.Partition = partition;
    // Converted first, so the 20-byte limit counts single-byte characters rather than UTF-8 bytes.
    wire::PutZeroPadded(arm.PIN, Utf8ToAnsi(pin));
    TNidoraAlarmControllerMessage message{};
    message.SubCommand = subCommand;
    message.Message.Set(arm);
    return message;
}

TNidoraDateTime MakeNidoraDateTime(TDateTime moment) {
    TCivilDateTime c = DecodeDateTime(moment);
    // 2024 is sent as 24, which FullYear turns back into 2024; the round trip holds for 2000 to
    // 2099.
    return {static_cast<uint8_t>(c.Year % 100), static_cast<uint8_t>(c.Month),  static_cast<uint8_t>(c.Day),
            static_cast<uint8_t>(DayOfWeek(moment)), static_cast<uint8_t>(c.Hour), static_cast<uint8_t>(c.Minute),
            static_cast<uint8_t>(c.Second)};
}

// 3 gives 103 and 154 gives 254, while 155 stays 155, so the result still fits a byte.
int NidoraAlarmSubType(uint8_t alarmID) { return alarmID <= 154 ? alarmID + 100 : alarmID; }

std::string NidoraAlarmName(uint8_t alarmID) {
    std::string_view name = wire::FindCodeName(AlarmNames, alarmID);
    return name.empty() ? std::to_string(alarmID) : std::string(name);
}

std::string_view NidoraZBCommandName(uint8_t command) { return wire::FindCodeName(CommandNames, command); }

std::string_view NidoraZBJoinSubCommandName(uint8_t subCommand) { return wire::FindCodeName(JoinSubCommandNames, subCommand); }

std::string_view NidoraIRStatusName(uint8_t status) { return wire::FindCodeName(IRStatusNames, status); }

}  // namespace nc
