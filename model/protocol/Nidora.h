/*
 * Describes the profile's messages field by field and offers the calls that build, unwrap and name
 * them. Each record has a Layout that hands its fields, with offset and wire type, to a visitor,
 * and the wire helpers derive size and bytes from that. The command records overlap in
 * TNidoraZBData, and nothing but the Command byte in TNidoraZBPacket tells which one is present.
 * Sending goes from a filled record through MakeNidoraZBPacket into a TZigBeePacket; receiving
 * goes through NidoraZBPacketOf, after which the caller looks at Command and at the data length
 * before it picks a record. The static_asserts pin the wire sizes, so a slip in a layout that
 * changes a size stops the build.
 */
#pragma once
// The maker's own ZigBee profile (profile 0xFACE, cluster 0x0021): a two-byte header and the
// command's record, carried in the payload of a TZigBeePacket. The profile's numbers stand high
// byte first (the Hi/Lo byte pairs and T2ByteLong/T4ByteLong), except in
// TNidoraMonitoredLightStatusCommand. Replies are matched by address and expected command.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/protocol/WireFields.h"
#include "model/protocol/ZigBee.h"
#include "platform/DateTime.h"

namespace nc {

// Command codes, sub-codes and alarm identifiers of the profile. They share names with the
// maker's IP protocol (nidoraip), hence a namespace of their own.
namespace nidorazb {
// These values go on the wire as they are. CommandNames in Nidora.cpp lists them again, so both
// places must change together.
inline constexpr uint8_t TURN_ON = 1;
inline constexpr uint8_t TURN_OFF = 2;
inline constexpr uint8_t DIM = 3;
inline constexpr uint8_t ALL_LIGHTS_ON = 4;
inline constexpr uint8_t ALL_LIGHTS_OFF = 5;
inline constexpr uint8_t ALL_UNITS_OFF = 6;
inline constexpr uint8_t TOGGLE = 7;
inline constexpr uint8_t DIM_START = 8;
inline constexpr uint8_t DIM_END = 9;
inline constexpr uint8_t DIM_UP = 10;
inline constexpr uint8_t DIM_DOWN = 11;
inline constexpr uint8_t HSV_MOVE_HUE = 12;
inline constexpr uint8_t HSV_SET = 13;
inline constexpr uint8_t CURTAIN_STOP = 34;
inline constexpr uint8_t CURTAIN_UP = 35;
inline constexpr uint8_t CURTAIN_DOWN = 36;
inline constexpr uint8_t CURTAIN_STEP_UP = 37;
inline constexpr uint8_t CURTAIN_STEP_DOWN = 38;
inline constexpr uint8_t CURTAIN_POSITION = 39;
inline constexpr uint8_t CURTAIN_UP_STOP = 40;
inline constexpr uint8_t CURTAIN_DOWN_STOP = 41;
inline constexpr uint8_t IR_COMMAND = 48;
inline constexpr uint8_t IR_STATUS = 49;
inline constexpr uint8_t DIGITAL_INPUT_STATUS = 80;
inline constexpr uint8_t TEMPERATURE_REPORT = 96;
inline constexpr uint8_t ALARM_CONTROLLER = 112;
inline constexpr uint8_t ACK = 128;
inline constexpr uint8_t NAK = 129;
inline constexpr uint8_t JOINED = 130;
// The command code, 161; the sub-command of the same name is join::JOIN, 3.
inline constexpr uint8_t JOIN = 161;
inline constexpr uint8_t CONFIGURE = 162;
inline constexpr uint8_t REBOOT = 164;
inline constexpr uint8_t LEAVE = 175;
inline constexpr uint8_t SET_DIM_RATE = 177;
inline constexpr uint8_t SET_AUTO_OFF = 178;
inline constexpr uint8_t GET_VERSION = 225;
inline constexpr uint8_t GET_SIGNAL = 227;
inline constexpr uint8_t LIGHT_ADD_SCENE = 229;
inline constexpr uint8_t CLEAR_SCENES = 231;
inline constexpr uint8_t ACTIVATE_SCENE = 232;
inline constexpr uint8_t ACTIVATE_MACRO = 233;
inline constexpr uint8_t CURTAIN_ADD_SCENE = 234;
inline constexpr uint8_t COLOR_LIGHT_ADD_SCENE = 235;
inline constexpr uint8_t VERSION = 241;
inline constexpr uint8_t SIGNAL = 243;
inline constexpr uint8_t ALARM = 244;
inline constexpr uint8_t LIGHT_STATUS = 245;
inline constexpr uint8_t CURTAIN_STATUS = 246;
inline constexpr uint8_t COLOR_LIGHT_STATUS = 247;
inline constexpr uint8_t LIGHT_INTENSITY = 248;
inline constexpr uint8_t TEMPERATURE_REPORT_OLD = 250;
inline constexpr uint8_t DATE_TIME = 251;
inline constexpr uint8_t KEEP_ALIVE = 255;

// TNidoraIRCommand.Command
inline constexpr uint8_t IR_COMMAND_ABORT_RECORDING = 0;
// The IR command numbers and the IR status numbers overlap with different meanings: 0 aborts a
// recording as a command but reads IDLE as a status.
inline constexpr uint8_t IR_COMMAND_PLAY = 1;
inline constexpr uint8_t IR_COMMAND_RECORD = 2;

// TNidoraIRStatusCommand.Status
inline constexpr uint8_t IDLE = 0;
// IRStatusNames in Nidora.cpp repeats these numbers for the log names.
inline constexpr uint8_t PLAYING = 1;
inline constexpr uint8_t RECORDING = 2;
inline constexpr uint8_t RECORDED = 3;
inline constexpr uint8_t RECORDING_FAILED = 4;
inline constexpr uint8_t RECORDING_ABANDONED = 5;

// TNidoraJoinCommand.SubCommand (JOIN is also a command code)
namespace join {
// JoinSubCommandNames in Nidora.cpp repeats these three numbers.
inline constexpr uint8_t ENUMERATE = 1;
inline constexpr uint8_t ENUMERATE_RESPONSE = 2;
// Kept in a nested namespace because nidorazb::JOIN is already taken by the command code. Code
// that opens both namespaces with using-directives finds the plain name ambiguous.
inline constexpr uint8_t JOIN = 3;
}  // namespace join

// TNidoraAlarmControllerMessage.SubCommand
inline constexpr uint8_t AC_COMMAND_PARTITION_STATUS = 1;
// This value and the next two are the ones meant for MakeNidoraPartitionArm, which copies its
// sub-command without checking it.
inline constexpr uint8_t AC_COMMAND_PARTITION_ARM_AWAY = 2;
inline constexpr uint8_t AC_COMMAND_PARTITION_ARM_STAY = 3;
inline constexpr uint8_t AC_COMMAND_PARTITION_DISARM = 4;
inline constexpr uint8_t AC_COMMAND_PARTITION_ERROR = 5;
inline constexpr uint8_t AC_COMMAND_ZONE_STATUS = 6;

// TNidoraAlarmPartitionError.Error
inline constexpr uint8_t ERR_ALARM_PARTITION_WRONG_PARAMETER = 1;
inline constexpr uint8_t ERR_ALARM_PARTITION_INVALID_STATE = 2;
inline constexpr uint8_t ERR_ALARM_PARTITION_NOT_READY = 3;
inline constexpr uint8_t ERR_ALARM_PARTITION_WRONG_PIN = 4;

// TNidoraAlarmCommand.AlarmID
inline constexpr uint8_t NIDORA_ALARM_ALARM_INFORMATION = 1;
inline constexpr uint8_t NIDORA_ALARM_ALARM_TOO_LONG = 3;
inline constexpr uint8_t NIDORA_ALARM_ALARM_WRONG_COMMAND = 4;
inline constexpr uint8_t NIDORA_ALARM_ALARM_NO_BROADCAST = 5;
inline constexpr uint8_t NIDORA_ALARM_ALARM_BAD_NODE = 6;
inline constexpr uint8_t NIDORA_ALARM_ALARM_BAD_PARAM = 7;
inline constexpr uint8_t NIDORA_ALARM_ALARM_LOAD_FAILURE = 8;
// NidoraAlarmSubType shifts identifiers only up to 154, so this one stays 255 while LOAD_FAILURE,
// 8, becomes 108.
inline constexpr uint8_t NIDORA_ALARM_ALARM_GENERIC = 255;
}  // namespace nidorazb

// ---- command records (from offset 2 of TNidoraZBPacket; bytes unless typed) --------------------------

struct TNidoraDimCommand {
    uint8_t DimLevel = 0;  // 0 to 100 percent

    // Calls f once per field with the byte offset, the wire type and the member itself. S is
    // deduced, so the same description serves const records being written and mutable ones being
    // filled. The records below all follow this pattern, and a field left out of Layout never
    // reaches the wire.
    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.DimLevel);
    }
};
// The size comes from Layout, not from sizeof, so padding the compiler adds in memory does not
// count.
static_assert(wire::SizeOf<TNidoraDimCommand> == 1);

// Has the same single byte as TNidoraDimCommand but holds an amount of change, not a level; the
// bytes alone cannot tell the two apart.
struct TNidoraDimStepCommand {
    uint8_t Delta = 0;  // step size; the direction is the command's

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Delta);
    }
};
static_assert(wire::SizeOf<TNidoraDimStepCommand> == 1);

// Carries colour only. Brightness is not part of it, unlike in the colour scene and colour status
// records.
struct TNidoraHSVSetCommand {
    uint8_t Hue = 0;
    uint8_t Saturation = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Hue);
        f(1, wire::U8{}, s.Saturation);
    }
};
static_assert(wire::SizeOf<TNidoraHSVSetCommand> == 2);

// Both bytes travel as given, with no range check in the record.
struct TNidoraHSVMoveHueCommand {
    uint8_t Delay = 0;
    uint8_t MoveMode = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Delay);
        f(1, wire::U8{}, s.MoveMode);
    }
};
static_assert(wire::SizeOf<TNidoraHSVMoveHueCommand> == 2);

// An absolute position, where TNidoraCurtainStepCommand gives a relative step.
struct TNidoraCurtainPositionCommand {
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<TNidoraCurtainPositionCommand> == 1);

struct TNidoraCurtainStepCommand {
    uint8_t Delta = 0;  // step size; the direction is the command's

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Delta);
    }
};
static_assert(wire::SizeOf<TNidoraCurtainStepCommand> == 1);

// PayloadLen = 4 + the length of the page data.
struct TNidoraConfigureCommand {
    // Kept as two separate bytes so that the high one comes first on the wire whatever the byte
    // order of the host.
    uint8_t PageIDHi = 0;
    uint8_t PageIDLo = 0;
    // 101 bytes plus the two page bytes make 103, the largest command record, which sets the size
    // of the whole data area.
    std::array<uint8_t, 101> ConfigData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.PageIDHi);
        f(1, wire::U8{}, s.PageIDLo);
        // Layout covers the full array even for a short page. How many bytes count is known only
        // from PayloadLen, so a reader must work from the received length.
        f(2, wire::ByteArray<101>{}, s.ConfigData);
    }

    // Hi 0x12 and Lo 0x34 give 0x1234. The bytes widen to int before the shift, so no bits are
    // lost.
    uint16_t PageID() const { return static_cast<uint16_t>(PageIDHi << 8 | PageIDLo); }
};
static_assert(wire::SizeOf<TNidoraConfigureCommand> == 103);

struct TNidoraVersionCommand {
    // A text that fills all 101 bytes has no terminator, so a reader must stop at the array's end,
    // and at the received data length if that comes first.
    std::array<uint8_t, 101> Version{};  // 8-bit text, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<101>{}, s.Version);
    }
};
static_assert(wire::SizeOf<TNidoraVersionCommand> == 101);

// The dim level is at offset 1 here but at offset 3 in the colour light's status, so reading one
// record as the other yields plausible but wrong values.
struct TNidoraLightStatusCommand {
    uint8_t LoadStatus = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.LoadStatus);
        f(1, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<TNidoraLightStatusCommand> == 2);

// Load status comes first, as in TNidoraLightStatusCommand, with the colour placed between it and
// the dim level.
struct TNidoraColorLightStatusCommand {
    uint8_t LoadStatus = 0;
    uint8_t Hue = 0;
    uint8_t Saturation = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.LoadStatus);
        f(1, wire::U8{}, s.Hue);
        f(2, wire::U8{}, s.Saturation);
        f(3, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<TNidoraColorLightStatusCommand> == 4);

// The one record of the profile whose numbers are little-endian.
struct TNidoraMonitoredLightStatusCommand {
    // Three single bytes push the 32-bit numbers to odd offsets such as 3 and 7. The compiler may
    // pad the struct in memory, so it must go through Layout and never be copied onto the wire
    // byte for byte.
    uint8_t LoadStatus = 0;
    uint8_t DimmerValue = 0;
    uint8_t Temperature = 0;
    uint32_t VoltageSquaredSum = 0;
    uint32_t CurrentSquaredSum = 0;
    // Signed, unlike the two sums of squares, because a product of voltage and current can be
    // negative; hence LEI32 rather than LE32 in Layout.
    int32_t VoltageCurrentProductSum = 0;
    // A default record has 0 here, so code that divides by it has to check first.
    uint32_t SampleCount = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.LoadStatus);
        f(1, wire::U8{}, s.DimmerValue);
        f(2, wire::U8{}, s.Temperature);
        f(3, wire::LE32{}, s.VoltageSquaredSum);
        f(7, wire::LE32{}, s.CurrentSquaredSum);
        f(11, wire::LEI32{}, s.VoltageCurrentProductSum);
        f(15, wire::LE32{}, s.SampleCount);
    }
};
// Three bytes and four 32-bit numbers: 3 + 4 x 4 = 19.
static_assert(wire::SizeOf<TNidoraMonitoredLightStatusCommand> == 19);

// Shares its two-byte shape with TNidoraLightStatusCommand, so only the command code separates a
// motor status and position from a load status and dim level.
struct TNidoraCurtainStatusCommand {
    uint8_t MotorStatus = 0;
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.MotorStatus);
        f(1, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<TNidoraCurtainStatusCommand> == 2);

struct TNidoraLightIntensityCommand {
    // The scale differs from the 0 to 100 of TNidoraDimCommand: a raw 51 means 20 percent, since
    // 51 / 255 = 0.2.
    uint8_t LightIntensity = 0;  // 255 = 100 percent

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.LightIntensity);
    }
};
static_assert(wire::SizeOf<TNidoraLightIntensityCommand> == 1);

// Scene numbers are a single byte, so 0 to 255, where macro numbers take two.
struct TNidoraActivateSceneCommand {
    uint8_t SceneID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SceneID);
    }
};
static_assert(wire::SizeOf<TNidoraActivateSceneCommand> == 1);

struct TNidoraActivateMacroCommand {
    uint8_t MacroIDHi = 0;
    uint8_t MacroIDLo = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.MacroIDHi);
        f(1, wire::U8{}, s.MacroIDLo);
    }

    // Hi 1 and Lo 44 give macro 300.
    uint16_t MacroID() const { return static_cast<uint16_t>(MacroIDHi << 8 | MacroIDLo); }
};
static_assert(wire::SizeOf<TNidoraActivateMacroCommand> == 2);

struct TNidoraSetDimRateCommand {
    // A byte reaches 25.5 s at most. NidoraSetDimRate does the rounding and holds longer times at
    // that limit.
    uint8_t DimRate = 0;  // tenths of a second

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.DimRate);
    }
};
static_assert(wire::SizeOf<TNidoraSetDimRateCommand> == 1);

struct TNidoraSetAutoOffCommand {
    // The high byte must stay declared before the low one, because From fills the members by
    // position.
    uint8_t AutoOffHi = 0;
    uint8_t AutoOffLo = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.AutoOffHi);
        f(1, wire::U8{}, s.AutoOffLo);
    }

    uint16_t AutoOff() const { return static_cast<uint16_t>(AutoOffHi << 8 | AutoOffLo); }
    // The inverse of AutoOff: 3600 s is 0x0E10 and is stored as 0x0E, 0x10. The longest time that
    // fits is 65535 s, a little over 18 hours.
    static TNidoraSetAutoOffCommand From(uint16_t seconds) {
        return {static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds)};
    }
};
static_assert(wire::SizeOf<TNidoraSetAutoOffCommand> == 2);

// Pairs a scene number with the dim value for it; the scene number is at offset 0 in the curtain
// and colour variants as well.
struct TNidoraLightAddSceneCommand {
    uint8_t SceneID = 0;
    uint8_t DimValue = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SceneID);
        f(1, wire::U8{}, s.DimValue);
    }
};
static_assert(wire::SizeOf<TNidoraLightAddSceneCommand> == 2);

// Same shape as the light's scene record, but the second byte is a curtain position, so the two
// must not be swapped.
struct TNidoraCurtainAddSceneCommand {
    uint8_t SceneID = 0;
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SceneID);
        f(1, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<TNidoraCurtainAddSceneCommand> == 2);

// Hue, saturation and brightness sit at offsets 1 to 3, the same places as in the colour status
// record, with a scene number where that one has the load status.
struct TNidoraColorLightAddSceneCommand {
    uint8_t SceneID = 0;
    uint8_t Hue = 0;
    uint8_t Saturation = 0;
    uint8_t Brightness = 0;
    uint8_t HueDelay = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SceneID);
        f(1, wire::U8{}, s.Hue);
        f(2, wire::U8{}, s.Saturation);
        f(3, wire::U8{}, s.Brightness);
        f(4, wire::U8{}, s.HueDelay);
    }
};
static_assert(wire::SizeOf<TNidoraColorLightAddSceneCommand> == 5);

struct TNidoraSignalCommand {
    // Being an attenuation, a larger number means a weaker signal.
    uint8_t SignalStrength = 0;  // attenuation in dB

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SignalStrength);
    }
};
static_assert(wire::SizeOf<TNidoraSignalCommand> == 1);

struct TNidoraAlarmCommand {
    // NidoraAlarmSubType and NidoraAlarmName both take this raw value, not the shifted subtype.
    uint8_t AlarmID = 0;
    uint8_t Endpoint = 0;  // the device output concerned
    // The 30 bytes may hold fewer than 30 characters, as UTF-8 uses up to four bytes for one. A
    // full array has no terminator.
    std::array<uint8_t, 30> Text{};  // UTF-8, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.AlarmID);
        f(1, wire::U8{}, s.Endpoint);
        f(2, wire::ByteArray<30>{}, s.Text);
    }
};
static_assert(wire::SizeOf<TNidoraAlarmCommand> == 32);

// Status takes the IDLE to RECORDING_ABANDONED values, not the IR_COMMAND ones, though both start
// at 0.
struct TNidoraIRStatusCommand {
    uint8_t Status = 0;
    uint8_t Position = 0;  // code slot

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<TNidoraIRStatusCommand> == 2);

struct TNidoraIRCommand {
    // Comes before the slot number, just as the status does in TNidoraIRStatusCommand.
    uint8_t Command = 0;  // 1 play, 2 record, 0 abort recording
    uint8_t Position = 0;  // code slot
    // Takes its byte in the record for a play or an abort too, so the default length sends three
    // bytes for all of them.
    uint8_t Timeout = 0;  // recording time-out (record only)

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Command);
        f(1, wire::U8{}, s.Position);
        f(2, wire::U8{}, s.Timeout);
    }
};
static_assert(wire::SizeOf<TNidoraIRCommand> == 3);

struct TNidoraJoinCommand {
    // A request that needs only this byte can pass length 1 to MakeNidoraZBPacket, which gives
    // PayloadLen 3 in place of the full 24.
    uint8_t SubCommand = 0;
    std::array<uint8_t, 21> AppVersion{};  // in an ENUMERATE_RESPONSE the device's firmware text, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::ByteArray<21>{}, s.AppVersion);
    }
};
static_assert(wire::SizeOf<TNidoraJoinCommand> == 22);

struct TNidoraStatusPulseCounter {
    // Shifts the counter to offset 1, which is why CounterValue starts reading one byte in.
    uint8_t CounterSerial = 0;
    // The digit in the name is the byte's weight: 3 is the most significant and goes first, 0 the
    // least and goes last.
    uint8_t CounterValue3 = 0;
    uint8_t CounterValue2 = 0;
    uint8_t CounterValue1 = 0;
    uint8_t CounterValue0 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.CounterSerial);
        f(1, wire::U8{}, s.CounterValue3);
        f(2, wire::U8{}, s.CounterValue2);
        f(3, wire::U8{}, s.CounterValue1);
        f(4, wire::U8{}, s.CounterValue0);
    }

    // Encodes the record again and reads four bytes behind the serial: 00 00 01 2C gives 300. The
    // encoded temporary lives only until the end of the expression, so its pointer must not be
    // kept.
    uint32_t CounterValue() const { return wire::BE32::Get(wire::Encode(*this).data() + 1); }
};
static_assert(wire::SizeOf<TNidoraStatusPulseCounter> == 5);

// Four bytes with no serial in front, unlike the pulse counter, so Value reads from offset 0.
struct TNidoraStatusDigitalInput {
    uint8_t Byte3 = 0;
    uint8_t Byte2 = 0;
    uint8_t Byte1 = 0;
    uint8_t Byte0 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Byte3);
        f(1, wire::U8{}, s.Byte2);
        f(2, wire::U8{}, s.Byte1);
        f(3, wire::U8{}, s.Byte0);
    }

    // The lowest bit of the result is the lowest bit of Byte0, the last byte on the wire.
    uint32_t Value() const { return wire::BE32::Get(wire::Encode(*this).data()); }
};
static_assert(wire::SizeOf<TNidoraStatusDigitalInput> == 4);

// Laid out like TNidoraStatusPulseCounter, serial first and then a four-byte number, but the
// number is an amount to remove rather than a count reached.
struct TNidoraMeterDeletePulses {
    uint8_t NewCounterSerial = 0;
    uint8_t PulsesToDelete3 = 0;
    uint8_t PulsesToDelete2 = 0;
    uint8_t PulsesToDelete1 = 0;
    uint8_t PulsesToDelete0 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.NewCounterSerial);
        f(1, wire::U8{}, s.PulsesToDelete3);
        f(2, wire::U8{}, s.PulsesToDelete2);
        f(3, wire::U8{}, s.PulsesToDelete1);
        f(4, wire::U8{}, s.PulsesToDelete0);
    }

    // Skips the serial at offset 0; reading from there would mix it into the top byte of the
    // amount.
    uint32_t PulsesToDelete() const { return wire::BE32::Get(wire::Encode(*this).data() + 1); }
};
static_assert(wire::SizeOf<TNidoraMeterDeletePulses> == 5);

struct TNidoraTemperatureReportOld {
    // Read as signed: the byte 0xF6 is -10 degrees, where an unsigned type would give 246.
    int8_t Temperature = 0;  // whole degrees Celsius

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::I8{}, s.Temperature);
    }
};
static_assert(wire::SizeOf<TNidoraTemperatureReportOld> == 1);

struct TNidoraTemperatureReport1 {
    // The pair is not a temperature yet: it carries an offset of 1000 and counts tenths, which
    // TemperatureC removes.
    uint8_t TempHi = 0;
    uint8_t TempLo = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.TempHi);
        f(1, wire::U8{}, s.TempLo);
    }
};
static_assert(wire::SizeOf<TNidoraTemperatureReport1> == 2);

struct TNidoraTemperatureReport {
    // Must be looked at before Type1, whose two bytes are filled from the wire whatever the type
    // is.
    uint8_t ReportType = 0;
    TNidoraTemperatureReport1 Type1{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ReportType);
        f(1, wire::Record<TNidoraTemperatureReport1>{}, s.Type1);
    }

    // Degrees Celsius of a report of type 1, (256 x TempHi + TempLo - 1000) / 10; other report
    // types carry no temperature this system reads.
    std::optional<double> TemperatureC() const {
        if (ReportType != 1) return std::nullopt;
        // TempHi 4 and TempLo 206 make 1230, so 23.0 degrees; 3 and 182 make 950, so -5.0. The sum
        // is a signed int, which keeps values below 1000 negative, and dividing by 10.0 keeps the
        // tenths.
        return (256 * Type1.TempHi + Type1.TempLo - 1000) / 10.0;
    }
};
static_assert(wire::SizeOf<TNidoraTemperatureReport> == 3);

struct TNidoraDateTime {
    uint8_t Year = 0;  // years after 2000
    uint8_t Month = 0;
    uint8_t Day = 0;
    // Stands between the day and the hour, so the time starts at offset 4.
    // TIntervalMeteringDateTime has no such byte and its time starts at 3.
    uint8_t DOW = 0;  // day of the week, 1 = Sunday
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Year);
        f(1, wire::U8{}, s.Month);
        f(2, wire::U8{}, s.Day);
        f(3, wire::U8{}, s.DOW);
        f(4, wire::U8{}, s.Hour);
        f(5, wire::U8{}, s.Minute);
        f(6, wire::U8{}, s.Second);
    }

    // A stored 24 gives 2024; the century is fixed.
    int FullYear() const { return 2000 + Year; }
};
static_assert(wire::SizeOf<TNidoraDateTime> == 7);

// Two bytes in the same shape as the zone status and the partition error; the SubCommand in front
// of them decides the meaning.
struct TNidoraAlarmPartitionStatus {
    uint8_t Partition = 0;
    uint8_t Status = 0;  // 0 Disarmed, 1 Exit delay, 2 Armed, 3 Entry delay, 4 Alarm

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Partition);
        f(1, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TNidoraAlarmPartitionStatus> == 2);

// The status numbers are not those of a partition: 2 is Alarm for a zone but Armed for a
// partition, where Alarm is 4.
struct TNidoraAlarmZoneStatus {
    uint8_t Zone = 0;
    uint8_t Status = 0;  // 0 Normal, 1 Open, 2 Alarm, 3 Fault, 4 Tamper

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Zone);
        f(1, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TNidoraAlarmZoneStatus> == 2);

struct TNidoraAlarmPartitionArm {
    uint8_t Partition = 0;
    // A reader must stop after 20 bytes, not search for a zero. MakeNidoraPartitionArm does the
    // filling and the cutting to length.
    std::array<uint8_t, 20> PIN{};  // zero-padded; a 20-character PIN has no terminator

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Partition);
        f(1, wire::ByteArray<20>{}, s.PIN);
    }
};
// 1 + 20 = 21 bytes, the largest alarm record, which sets the size of TNidoraAlarmControllerArm.
static_assert(wire::SizeOf<TNidoraAlarmPartitionArm> == 21);

struct TNidoraAlarmPartitionError {
    uint8_t Partition = 0;
    // Takes the ERR_ALARM_PARTITION values, which start at 1, so the default 0 matches none of
    // them.
    uint8_t Error = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Partition);
        f(1, wire::U8{}, s.Error);
    }
};
static_assert(wire::SizeOf<TNidoraAlarmPartitionError> == 2);

// ---- electricity metering (the MeteringElectricity arm; carried, though no command code selects it) ----
struct T2ByteLong {
    // B1 is the high byte and goes first; the number in each name is the byte's weight.
    uint8_t B1 = 0;
    uint8_t B0 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.B1);
        f(1, wire::U8{}, s.B0);
    }

    // B1 0x01 and B0 0x2C give 300.
    uint16_t Value() const { return static_cast<uint16_t>(B1 << 8 | B0); }
};
static_assert(wire::SizeOf<T2ByteLong> == 2);

struct T4ByteLong {
    // The most significant byte, sent first, so on a little-endian host the order in memory is the
    // reverse of a native 32-bit number.
    uint8_t B3 = 0;
    uint8_t B2 = 0;
    uint8_t B1 = 0;
    uint8_t B0 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.B3);
        f(1, wire::U8{}, s.B2);
        f(2, wire::U8{}, s.B1);
        f(3, wire::U8{}, s.B0);
    }

    // Goes through the wire encoding instead of shifting by hand, which makes the result the same
    // on any host: 00 01 00 00 gives 65536.
    uint32_t Value() const { return wire::BE32::Get(wire::Encode(*this).data()); }
};
static_assert(wire::SizeOf<T4ByteLong> == 4);

// Six bytes without a day of the week, so it cannot be exchanged with the seven-byte
// TNidoraDateTime.
struct TIntervalMeteringDateTime {
    uint8_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Year);
        f(1, wire::U8{}, s.Month);
        f(2, wire::U8{}, s.Day);
        f(3, wire::U8{}, s.Hour);
        f(4, wire::U8{}, s.Minute);
        f(5, wire::U8{}, s.Second);
    }
};
static_assert(wire::SizeOf<TIntervalMeteringDateTime> == 6);

struct TInstantMeteringReport_1 {
    // Two bytes at the front, while TNidoraMonitoredLightStatusCommand has a four-byte
    // little-endian count at its end; the two layouts are not interchangeable.
    T2ByteLong SampleCount{};
    T4ByteLong VoltageSquaredSum{};
    T4ByteLong CurrentSquaredSum{};
    T4ByteLong VoltageCurrentProductSum{};
    uint8_t LoadStatus = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<T2ByteLong>{}, s.SampleCount);
        f(2, wire::Record<T4ByteLong>{}, s.VoltageSquaredSum);
        f(6, wire::Record<T4ByteLong>{}, s.CurrentSquaredSum);
        f(10, wire::Record<T4ByteLong>{}, s.VoltageCurrentProductSum);
        f(14, wire::U8{}, s.LoadStatus);
        f(15, wire::U8{}, s.DimLevel);
    }
};
// 2 + 3 x 4 + 2 = 16.
static_assert(wire::SizeOf<TInstantMeteringReport_1> == 16);

// Gives voltage, current and power as two-byte numbers in place of the sums and sample count of
// TInstantMeteringReport_1, which halves the size to 8 bytes.
struct TInstantMeteringReport_2 {
    T2ByteLong Voltage{};
    T2ByteLong Current{};
    T2ByteLong Power{};
    uint8_t LoadStatus = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<T2ByteLong>{}, s.Voltage);
        f(2, wire::Record<T2ByteLong>{}, s.Current);
        f(4, wire::Record<T2ByteLong>{}, s.Power);
        f(6, wire::U8{}, s.LoadStatus);
        f(7, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<TInstantMeteringReport_2> == 8);

// An interval report adds a record number, a date and a span in seconds in front of the sums,
// which here have no sample count beside them.
struct TIntervalMeteringReport_1 {
    T2ByteLong RecordID{};
    TIntervalMeteringDateTime DateTime{};
    T4ByteLong SpanSeconds{};
    T4ByteLong VoltageSquaredSum{};
    T4ByteLong CurrentSquaredSum{};
    T4ByteLong VoltageCurrentProductSum{};
    uint8_t LoadStatus = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<T2ByteLong>{}, s.RecordID);
        f(2, wire::Record<TIntervalMeteringDateTime>{}, s.DateTime);
        // Offset 8 is 2 for the record number plus 6 for the date. Offsets are written by hand, so
        // if a nested record grows, each one after it has to be moved.
        f(8, wire::Record<T4ByteLong>{}, s.SpanSeconds);
        f(12, wire::Record<T4ByteLong>{}, s.VoltageSquaredSum);
        f(16, wire::Record<T4ByteLong>{}, s.CurrentSquaredSum);
        f(20, wire::Record<T4ByteLong>{}, s.VoltageCurrentProductSum);
        f(24, wire::U8{}, s.LoadStatus);
        f(25, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<TIntervalMeteringReport_1> == 26);

// The first 12 bytes match TIntervalMeteringReport_1. From there three two-byte values replace
// three four-byte sums, so the load status comes at 18 instead of 24.
struct TIntervalMeteringReport_2 {
    T2ByteLong RecordID{};
    TIntervalMeteringDateTime DateTime{};
    T4ByteLong SpanSeconds{};
    T2ByteLong Voltage{};
    T2ByteLong Current{};
    T2ByteLong Power{};
    uint8_t LoadStatus = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<T2ByteLong>{}, s.RecordID);
        f(2, wire::Record<TIntervalMeteringDateTime>{}, s.DateTime);
        f(8, wire::Record<T4ByteLong>{}, s.SpanSeconds);
        f(12, wire::Record<T2ByteLong>{}, s.Voltage);
        f(14, wire::Record<T2ByteLong>{}, s.Current);
        f(16, wire::Record<T2ByteLong>{}, s.Power);
        f(18, wire::U8{}, s.LoadStatus);
        f(19, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<TIntervalMeteringReport_2> == 20);

// Holds nothing but a record number, in the two-byte form that both interval reports carry at
// offset 0.
struct TElectricityMeteringReportAck {
    T2ByteLong RecordID{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<T2ByteLong>{}, s.RecordID);
    }
};
static_assert(wire::SizeOf<TElectricityMeteringReportAck> == 2);

using TNidoraAlarmControllerArm = wire::Union<TNidoraAlarmPartitionStatus, TNidoraAlarmPartitionArm,
                                              TNidoraAlarmPartitionError, TNidoraAlarmZoneStatus>;

// ALARM_CONTROLLER: the sub-command and its record (PartitionStatus, PartitionArm, PartitionDisarm
// (a TNidoraAlarmPartitionArm), PartitionError, ZoneStatus).
struct TNidoraAlarmControllerMessage {
    // Has to be read before Message: the records in Message share the same bytes, and choosing the
    // wrong one raises no error, it just gives wrong values.
    uint8_t SubCommand = 0;
    TNidoraAlarmControllerArm Message{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        // Offset 1 of this record is offset 3 of the payload, behind the header and the
        // sub-command.
        f(1, wire::Record<TNidoraAlarmControllerArm>{}, s.Message);
    }
};
// 1 + 21 for the largest record. A partition status uses only 3 of the 22 bytes, so a received
// message may rightly be shorter than this.
static_assert(wire::SizeOf<TNidoraAlarmControllerMessage> == 22);
// Arm and disarm requests: header, sub-command and TNidoraAlarmPartitionArm.
inline constexpr uint8_t NidoraPartitionArmPayloadLen = 24;

using TElectricityMeteringReportArm = wire::Union<TInstantMeteringReport_1, TIntervalMeteringReport_1,
                                                  TInstantMeteringReport_2, TIntervalMeteringReport_2,
                                                  TElectricityMeteringReportAck>;

struct TElectricityMeteringReport {
    // Stands in front of records of quite different lengths, from 2 bytes for the acknowledgement
    // to 26 for the longer interval report.
    uint8_t ReportFormat = 0;
    TElectricityMeteringReportArm Report{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ReportFormat);
        f(1, wire::Record<TElectricityMeteringReportArm>{}, s.Report);
    }
};
// 1 + 26, the size of TIntervalMeteringReport_1.
static_assert(wire::SizeOf<TElectricityMeteringReport> == 27);

using TNidoraZBData =
    wire::Union<TNidoraDimCommand, TNidoraDimStepCommand, TNidoraHSVSetCommand, TNidoraHSVMoveHueCommand,
                TNidoraCurtainPositionCommand, TNidoraCurtainStepCommand, TNidoraConfigureCommand, TNidoraVersionCommand,
                TNidoraLightStatusCommand, TNidoraColorLightStatusCommand, TNidoraMonitoredLightStatusCommand,
                TNidoraCurtainStatusCommand, TNidoraLightIntensityCommand, TNidoraActivateSceneCommand,
                TNidoraActivateMacroCommand, TNidoraSetDimRateCommand, TNidoraSetAutoOffCommand,
                TNidoraLightAddSceneCommand, TNidoraCurtainAddSceneCommand, TNidoraColorLightAddSceneCommand,
                TNidoraSignalCommand, TNidoraAlarmCommand, TNidoraIRStatusCommand, TNidoraIRCommand, TNidoraJoinCommand,
                TNidoraStatusPulseCounter, TNidoraStatusDigitalInput, TNidoraMeterDeletePulses,
                TNidoraTemperatureReportOld, TNidoraTemperatureReport, TNidoraDateTime, TNidoraAlarmControllerMessage,
                TElectricityMeteringReport>;
// Set by TNidoraConfigureCommand, the largest record. It is also the limit that
// MakeNidoraZBPacketBytes checks, so a larger record would widen what that function accepts.
static_assert(wire::SizeOf<TNidoraZBData> == 103);

struct TNidoraZBPacket {
    // The builders declared below leave this at 0, so it has to be numbered after the packet is
    // built.
    uint8_t SequenceNumber = 0;  // the sender's; a resend keeps it
    uint8_t Command = 0;         // selects the record in RawData
    TNidoraZBData RawData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SequenceNumber);
        f(1, wire::U8{}, s.Command);
        f(2, wire::Record<TNidoraZBData>{}, s.RawData);
    }
};
static_assert(wire::SizeOf<TNidoraZBPacket> == 105);
// Guarantees at build time that a complete maker packet fits the payload area of a TZigBeePacket.
static_assert(wire::SizeOf<TNidoraZBPacket> <= ZigBeePayloadCapacity);
// Must stay equal to the offset of RawData in the Layout above, because the builders and
// NidoraZBPacketOf use it to place and measure the data.
inline constexpr size_t NidoraZBHeaderSize = 2;

// ---- building packets ----------------------------------------------------------------------------------

// A maker-profile packet from an all-zero one: source endpoint 0, the given destination endpoint
// (0 for the whole device), cluster 0x0021, profile 0xFACE, PayloadLen 2 + the data's size.
TZigBeePacket MakeNidoraZBPacket(const T802154Address& address, uint8_t endpoint, uint8_t command);
// The data's length is the record's size unless a shorter one is given.
template <class Cmd>
TZigBeePacket MakeNidoraZBPacket(const T802154Address& address, uint8_t endpoint, uint8_t command, const Cmd& data,
                                 size_t length = wire::SizeOf<Cmd>) {
    // The plain overload fills in the addressing and the header, and the lines below only add to
    // it.
    TZigBeePacket p = MakeNidoraZBPacket(address, endpoint, command);
    // Reads the header back first, since writing the whole record again would otherwise lose the
    // command code.
    TNidoraZBPacket n = p.RawPayload.As<TNidoraZBPacket>();
    n.RawData.Set(data);
    p.RawPayload.Set(n);
    // The cap stops a length beyond the record from announcing bytes it does not have. A shorter
    // length only lowers PayloadLen; the rest of the record is still in the buffer but not
    // counted.
    p.PayloadLen = static_cast<uint8_t>(NidoraZBHeaderSize + std::min(length, wire::SizeOf<Cmd>));
    return p;
}
// Data of any length; nothing when it does not fit the 103 bytes.
std::optional<TZigBeePacket> MakeNidoraZBPacketBytes(const T802154Address& address, uint8_t endpoint, uint8_t command,
                                                     std::span<const uint8_t> data);
// CONFIGURE to the whole device: the page high byte first, then the page data (at most 101 bytes);
// PayloadLen 4 + the data's length.
std::optional<TZigBeePacket> MakeNidoraConfigurePacket(const T802154Address& address, uint16_t page,
                                                       std::span<const uint8_t> data);
// The maker packet of a received ZigBee packet and the length of its command data; nothing when
// the profile is not the maker's or PayloadLen does not hold a header within the payload area.
std::optional<TNidoraZBPacket> NidoraZBPacketOf(const TZigBeePacket& packet, size_t& dataLength);

// SET_DIM_RATE: the seconds in tenths, rounded half to even (1.25 s gives 12), kept within a byte.
TNidoraSetDimRateCommand NidoraSetDimRate(double seconds);
// ARM_AWAY, ARM_STAY or DISARM for a partition; the PIN in Windows-1252, at most its first 20 bytes.
TNidoraAlarmControllerMessage MakeNidoraPartitionArm(uint8_t subCommand, uint8_t partition, std::string_view pin);
// DATE_TIME for a moment: the year after 2000, day of the week 1 = Sunday.
TNidoraDateTime MakeNidoraDateTime(TDateTime moment);

// ---- reading what devices send ---------------------------------------------------------------------------

// The alarm subtype under which a maker device's alarm is stored: AlarmID + 100 up to 154, else AlarmID.
int NidoraAlarmSubType(uint8_t alarmID);
// The identifier's name (NIDORA_ALARM_ALARM_...), else its decimal number.
std::string NidoraAlarmName(uint8_t alarmID);

// The code's name in the packet log (TURN_ON ...); empty for a code without one.
std::string_view NidoraZBCommandName(uint8_t command);
// Takes the sub-command, not the command: 3 gives JOIN, while 161 has no entry in this table.
std::string_view NidoraZBJoinSubCommandName(uint8_t subCommand);
// Status 0 has a name, IDLE, so an empty result means an unknown number and not an idle device.
std::string_view NidoraIRStatusName(uint8_t status);

}  // namespace nc
