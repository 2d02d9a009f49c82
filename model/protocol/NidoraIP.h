#pragma once
// The maker's IP protocol: every UDP message to or from the maker's IP devices is one THACommand,
// a 17-byte header and the command's data; between the programs it travels in the control packet
// wrapped in a TNidoraIPWrapper that adds the message length. Every number is little-endian
// (the protocol's Portable16_t and Portable32_t); temperatures are signed hundredths of a degree.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/WireFields.h"

namespace nc {

// Command codes and sub-codes. They share names with the maker's ZigBee profile (nidorazb).
namespace nidoraip {
inline constexpr uint8_t TURN_ON = 1;
inline constexpr uint8_t TURN_OFF = 2;
inline constexpr uint8_t DIM = 3;
inline constexpr uint8_t TOGGLE = 7;
inline constexpr uint8_t DIM_SELECT_START = 8;
inline constexpr uint8_t DIM_SELECT_END = 9;
inline constexpr uint8_t CURTAIN_STOP = 34;
inline constexpr uint8_t CURTAIN_UP = 35;
inline constexpr uint8_t CURTAIN_DOWN = 36;
inline constexpr uint8_t CURTAIN_STEP_UP = 37;
inline constexpr uint8_t CURTAIN_STEP_DOWN = 38;
inline constexpr uint8_t CURTAIN_POSITION = 39;
inline constexpr uint8_t CURTAIN_UP_STOP = 40;
inline constexpr uint8_t CURTAIN_DOWN_STOP = 41;
inline constexpr uint8_t METERING_ELECTRICITY = 66;
inline constexpr uint8_t TEMPERATURE_REPORT = 96;
inline constexpr uint8_t HVAC_SET_MODE = 97;
inline constexpr uint8_t ACK = 128;
inline constexpr uint8_t NAK = 129;
inline constexpr uint8_t JOIN = 161;
inline constexpr uint8_t CUSTOM_COMMAND = 162;
inline constexpr uint8_t REBOOT = 164;
inline constexpr uint8_t UPGRADE = 165;
inline constexpr uint8_t LEAVE = 175;
inline constexpr uint8_t SET_FADE_RATE = 177;
inline constexpr uint8_t SET_AUTO_OFF = 178;
inline constexpr uint8_t GET_VERSION = 225;
inline constexpr uint8_t SET_SCENES = 229;
inline constexpr uint8_t SET_SCENE_SCHEDULES = 230;
inline constexpr uint8_t ACTIVATE_SCENE = 232;
inline constexpr uint8_t ACTIVATE_MACRO = 233;
inline constexpr uint8_t VERSION = 241;
inline constexpr uint8_t VALUE_PAIR_REPORT = 242;  // has no name in the packet log
inline constexpr uint8_t ALARM = 244;
inline constexpr uint8_t TIME = 251;
inline constexpr uint8_t BOOT_NOTIFICATION = 252;
inline constexpr uint8_t STATUS = 253;
inline constexpr uint8_t KEEP_ALIVE = 255;

// t_HACommand_Join.SubCommand (JOIN is also a command code)
namespace join {
inline constexpr uint8_t ENUMERATE = 1;
inline constexpr uint8_t ENUMERATE_RESPONSE = 2;
inline constexpr uint8_t JOIN = 3;
inline constexpr uint8_t ENUMERATE_ALL = 4;
inline constexpr uint8_t SCAN = 5;
inline constexpr uint8_t SCAN_RESPONSE = 6;
inline constexpr uint8_t NOTIFICATION_SUBSCRIBE = 12;
}  // namespace join

// t_HACommand_Time.SubCommand
inline constexpr uint8_t TIME_REQUEST_LOCAL_FULL = 1;
inline constexpr uint8_t TIME_REPORT_LOCAL_FULL = 100;

// t_HACommand_ElectricityMetering.ReportFormat
inline constexpr uint8_t METERING_ELECTRICITY_FORMAT_ACCUMULATED_1 = 1;
inline constexpr uint8_t METERING_ELECTRICITY_FORMAT_ACK = 90;

// t_HACommand_TemperatureReport.ReportType
inline constexpr uint8_t TEMPERATURE_REPORT_TYPE_1 = 1;

// t_HACommand_Status.StatusType, each with its arm
namespace status {
inline constexpr uint8_t LIGHT = 1;         // t_HACommand_StatusLight
inline constexpr uint8_t CURTAIN = 4;       // t_HACommand_StatusCurtain
inline constexpr uint8_t HVAC = 6;          // t_HACommand_StatusHVAC
inline constexpr uint8_t IAS_ZONE = 8;      // t_HACommand_StatusIAS
inline constexpr uint8_t LIGHT_SENSOR = 9;  // t_HACommand_StatusLightSensor
}  // namespace status

// Value-pair keys of a KEEP_ALIVE
inline constexpr uint32_t KEEP_ALIVE_KEY_RSSI = 1;
inline constexpr uint32_t KEEP_ALIVE_KEY_VERSION = 2;
}  // namespace nidoraip

// The protocol's portable numbers: least significant byte first whatever the machine's order.
struct Portable16_t {
    uint8_t b0 = 0;
    uint8_t b1 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.b0);
        f(1, wire::U8{}, s.b1);
    }
};
static_assert(wire::SizeOf<Portable16_t> == 2);

struct Portable32_t {
    uint8_t b0 = 0;
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint8_t b3 = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.b0);
        f(1, wire::U8{}, s.b1);
        f(2, wire::U8{}, s.b2);
        f(3, wire::U8{}, s.b3);
    }
};
static_assert(wire::SizeOf<Portable32_t> == 4);

Portable16_t ToPortable16(uint16_t value);
uint16_t FromPortable16(const Portable16_t& value);
Portable32_t ToPortable32(uint32_t value);
uint32_t FromPortable32(const Portable32_t& value);

// The records keep their Portable16_t and Portable32_t numbers as plain integers; the field types
// put them on the wire least significant byte first.

struct THACommandHeader {
    uint8_t ProtocolVersion = 0;  // 0
    TMACAddress SourceMAC{};  // the sender; all zero in the controller's requests
    TMACAddress DestinationMAC{};  // the receiver; all FF for a broadcast
    uint8_t SequenceNumber = 0;  // the request's number, repeated by the reply
    uint8_t SourceEndpoint = 0;  // 0 = the device or the controller
    uint8_t DestinationEndpoint = 0;  // 0 = the whole device
    uint8_t CommandID = 0;  // selects the payload record

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ProtocolVersion);
        f(1, wire::ByteArray<6>{}, s.SourceMAC);
        f(7, wire::ByteArray<6>{}, s.DestinationMAC);
        f(13, wire::U8{}, s.SequenceNumber);
        f(14, wire::U8{}, s.SourceEndpoint);
        f(15, wire::U8{}, s.DestinationEndpoint);
        f(16, wire::U8{}, s.CommandID);
    }
};
static_assert(wire::SizeOf<THACommandHeader> == 17);

struct t_HACommand_NAK {
    uint16_t Code = 0;  // reason

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.Code);
    }
};
static_assert(wire::SizeOf<t_HACommand_NAK> == 2);

struct t_HACommand_Dim {
    uint8_t DimValue = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.DimValue);
    }
};
static_assert(wire::SizeOf<t_HACommand_Dim> == 1);

struct t_HACommand_CurtainPosition {
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<t_HACommand_CurtainPosition> == 1);

// CURTAIN_STEP_UP and CURTAIN_STEP_DOWN.
struct t_HACommand_CurtainStep {
    uint8_t Delta = 0;  // percent, 0 to 100

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Delta);
    }
};
static_assert(wire::SizeOf<t_HACommand_CurtainStep> == 1);

struct t_HACommand_SetAutoOff {
    uint16_t OffTimeout = 0;  // seconds

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.OffTimeout);
    }
};
static_assert(wire::SizeOf<t_HACommand_SetAutoOff> == 2);

struct t_HACommand_GetAutoOff {
    uint16_t OffTimeout = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.OffTimeout);
    }
};
static_assert(wire::SizeOf<t_HACommand_GetAutoOff> == 2);

struct t_HACommand_SetFadeRate {
    uint8_t FadeRate = 0;  // tenths of a second

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FadeRate);
    }
};
static_assert(wire::SizeOf<t_HACommand_SetFadeRate> == 1);

struct t_HACommand_GetFadeRate {
    uint8_t FadeRate = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FadeRate);
    }
};
static_assert(wire::SizeOf<t_HACommand_GetFadeRate> == 1);

// 255 in Mode, FanMode or Flags and 0x8000 in DesiredTemp leave that setting unchanged.
struct t_HACommand_HVACSetMode {
    uint8_t Mode = 0;
    uint8_t FanMode = 0;
    uint8_t Flags = 0;
    int16_t DesiredTemp = 0;  // hundredths of a degree Celsius
    uint32_t ExtendedFlags = 0;  // sent as 0

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Mode);
        f(1, wire::U8{}, s.FanMode);
        f(2, wire::U8{}, s.Flags);
        f(3, wire::LEI16{}, s.DesiredTemp);
        f(5, wire::LE32{}, s.ExtendedFlags);
    }
};
static_assert(wire::SizeOf<t_HACommand_HVACSetMode> == 9);

struct t_HACommand_HVACCommand {
    uint8_t Command = 0;
    uint8_t Data = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Command);
        f(1, wire::U8{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HACommand_HVACCommand> == 2);

struct t_HACommand_ActivateScene {
    uint32_t SceneID = 0;  // the scene's maker address
    uint8_t Radius = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.SceneID);
        f(4, wire::U8{}, s.Radius);
    }
};
static_assert(wire::SizeOf<t_HACommand_ActivateScene> == 5);

struct t_HACommand_ActivateMacro {
    uint32_t MacroID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.MacroID);
    }
};
static_assert(wire::SizeOf<t_HACommand_ActivateMacro> == 4);

struct t_HA_SceneEntryLight {
    uint32_t SceneID = 0;
    uint8_t DimLevel = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.SceneID);
        f(4, wire::U8{}, s.DimLevel);
    }
};
static_assert(wire::SizeOf<t_HA_SceneEntryLight> == 5);

struct t_HA_SceneEntryCurtain {
    uint32_t SceneID = 0;
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.SceneID);
        f(4, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<t_HA_SceneEntryCurtain> == 5);

struct t_HACommand_SceneSchedules {
    uint8_t ScheduleCount = 0;  // 0 clears the schedules
    std::array<uint8_t, 144> Schedules{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ScheduleCount);
        f(1, wire::ByteArray<144>{}, s.Schedules);
    }
};
static_assert(wire::SizeOf<t_HACommand_SceneSchedules> == 145);

struct t_HACommand_CustomCommand {
    uint8_t Command = 0;  // the device-specific command
    std::array<uint8_t, 20> Data{};  // as many bytes as the message length tells

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Command);
        f(1, wire::ByteArray<20>{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HACommand_CustomCommand> == 21);

struct t_HACommand_Upgrade {
    std::array<uint8_t, 200> Data{};  // the firmware URL, 8-bit text, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<200>{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HACommand_Upgrade> == 200);

struct t_HACommand_Debug {
    std::array<uint8_t, 200> Data{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<200>{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HACommand_Debug> == 200);

struct t_HACommand_Ping {
    uint8_t Length = 0;
    std::array<uint8_t, 100> Data{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Length);
        f(1, wire::ByteArray<100>{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HACommand_Ping> == 101);

struct t_HACommand_Test_Debug {
    uint8_t DebugType = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.DebugType);
    }
};
static_assert(wire::SizeOf<t_HACommand_Test_Debug> == 1);

struct t_HACommand_Test {
    uint8_t SubCommand = 0;
    t_HACommand_Test_Debug Debug{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::Record<t_HACommand_Test_Debug>{}, s.Debug);
    }
};
static_assert(wire::SizeOf<t_HACommand_Test> == 2);

struct t_HACommand_AppVersion {
    std::array<uint8_t, 100> Version{};  // 8-bit text, zero-terminated

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<100>{}, s.Version);
    }
};
static_assert(wire::SizeOf<t_HACommand_AppVersion> == 100);

struct t_HACommand_RebootNotification {
    uint8_t ResetReason = 0;
    std::array<uint8_t, 100> Version{};  // 8-bit text, zero-terminated

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ResetReason);
        f(1, wire::ByteArray<100>{}, s.Version);
    }
};
static_assert(wire::SizeOf<t_HACommand_RebootNotification> == 101);

// Stored with the alarm subtype NidoraAlarmSubType(AlarmID).
struct t_HACommand_Alarm {
    uint8_t AlarmID = 0;
    uint8_t Endpoint_Do_Not_Use = 0;
    std::array<uint8_t, 30> Text{};  // UTF-8, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.AlarmID);
        f(1, wire::U8{}, s.Endpoint_Do_Not_Use);
        f(2, wire::ByteArray<30>{}, s.Text);
    }
};
static_assert(wire::SizeOf<t_HACommand_Alarm> == 32);

struct t_HACommand_TemperatureReport_Type1 {
    int16_t Temperature = 0;  // hundredths of a degree Celsius
    uint16_t Humidity = 0;  // hundredths of a percent

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI16{}, s.Temperature);
        f(2, wire::LE16{}, s.Humidity);
    }
};
static_assert(wire::SizeOf<t_HACommand_TemperatureReport_Type1> == 4);

struct t_HACommand_TemperatureReport {
    uint8_t ReportType = 0;  // 1 = Type1
    t_HACommand_TemperatureReport_Type1 Type1{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ReportType);
        f(1, wire::Record<t_HACommand_TemperatureReport_Type1>{}, s.Type1);
    }
};
static_assert(wire::SizeOf<t_HACommand_TemperatureReport> == 5);

// One entry of a value-pair run as declared; ReadValuePairs reads a whole run.
struct t_HAValuePairCollection {
    uint8_t ValueLength = 0;  // the length of Data; 0 ends the run
    uint32_t Key = 0;
    std::array<uint8_t, 1> Data{};  // ValueLength bytes of 8-bit text; the next entry follows them

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ValueLength);
        f(1, wire::LE32{}, s.Key);
        f(5, wire::ByteArray<1>{}, s.Data);
    }
};
static_assert(wire::SizeOf<t_HAValuePairCollection> == 6);

struct t_HACommand_Time_Local_Full_Request {
    uint32_t UnixTime = 0;  // seconds since 1970-01-01 00:00

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.UnixTime);
    }
};
static_assert(wire::SizeOf<t_HACommand_Time_Local_Full_Request> == 4);

struct t_HACommand_Time_Local_Full {
    uint32_t UnixTime = 0;
    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t DOW = 0;  // 1 Monday .. 7 Sunday
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    uint16_t SunriseMinutes = 0;  // minutes after midnight, 0 when not given
    uint16_t SunsetMinutes = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.UnixTime);
        f(4, wire::LE16{}, s.Year);
        f(6, wire::U8{}, s.Month);
        f(7, wire::U8{}, s.Day);
        f(8, wire::U8{}, s.DOW);
        f(9, wire::U8{}, s.Hour);
        f(10, wire::U8{}, s.Minute);
        f(11, wire::U8{}, s.Second);
        f(12, wire::LE16{}, s.SunriseMinutes);
        f(14, wire::LE16{}, s.SunsetMinutes);
    }
};
static_assert(wire::SizeOf<t_HACommand_Time_Local_Full> == 16);

struct t_HACommand_StatusLight {
    uint8_t LoadStatus = 0;
    uint8_t DimValue = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.LoadStatus);
        f(1, wire::U8{}, s.DimValue);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusLight> == 2);

struct t_HACommand_StatusCurtain {
    uint8_t MotorStatus = 0;
    uint8_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.MotorStatus);
        f(1, wire::U8{}, s.Position);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusCurtain> == 2);

struct t_HACommand_StatusHVAC {
    uint8_t Mode = 0;
    uint8_t FanMode = 0;
    uint8_t Flags = 0;
    int16_t MeasuredTemp = 0;  // hundredths of a degree Celsius
    int16_t DesiredTemp = 0;
    uint16_t TimerOnMinutes = 0;
    uint16_t TimerOffMinutes = 0;
    uint32_t DetailedStatus = 0;  // see SetHVACStatusCooling

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Mode);
        f(1, wire::U8{}, s.FanMode);
        f(2, wire::U8{}, s.Flags);
        f(3, wire::LEI16{}, s.MeasuredTemp);
        f(5, wire::LEI16{}, s.DesiredTemp);
        f(7, wire::LE16{}, s.TimerOnMinutes);
        f(9, wire::LE16{}, s.TimerOffMinutes);
        f(11, wire::LE32{}, s.DetailedStatus);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusHVAC> == 15);

struct t_HACommand_StatusIAS {
    uint8_t State = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.State);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusIAS> == 1);

struct t_HACommand_StatusLightSensor {
    uint16_t MeasuredValue = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.MeasuredValue);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusLightSensor> == 2);

struct t_HACommand_StatusDoorlock {
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<t_HACommand_StatusDoorlock> == 1);

// One sample of t_ElectricitySummationDelivered_1.
struct t_ElectricitySummationSample_1 {
    uint32_t SampleSerialNumber = 0;
    uint32_t DateTime = 0;  // Unix time
    uint32_t DurationSeconds = 0;
    uint32_t VRMSmV = 0;  // voltage, millivolts
    uint32_t IRMSmA = 0;  // current, milliamperes
    uint32_t ApparentConsumptiomVAh = 0;  // milli-volt-ampere-hours
    uint32_t ActiveConsumptionmWh = 0;  // milliwatt-hours
    uint8_t PowerFactor = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.SampleSerialNumber);
        f(4, wire::LE32{}, s.DateTime);
        f(8, wire::LE32{}, s.DurationSeconds);
        f(12, wire::LE32{}, s.VRMSmV);
        f(16, wire::LE32{}, s.IRMSmA);
        f(20, wire::LE32{}, s.ApparentConsumptiomVAh);
        f(24, wire::LE32{}, s.ActiveConsumptionmWh);
        f(28, wire::U8{}, s.PowerFactor);
    }
};
static_assert(wire::SizeOf<t_ElectricitySummationSample_1> == 29);

struct t_ElectricitySummationDelivered_1 {
    uint8_t SampleEntryCount = 0;  // 0 to 15
    std::array<t_ElectricitySummationSample_1, 15> Entries{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SampleEntryCount);
        f(1, wire::Array<wire::Record<t_ElectricitySummationSample_1>, 15>{}, s.Entries);
    }

    // The samples present; nothing when SampleEntryCount is above 15.
    std::optional<std::span<const t_ElectricitySummationSample_1>> Samples() const {
        if (SampleEntryCount > Entries.size()) return std::nullopt;
        return std::span<const t_ElectricitySummationSample_1>(Entries.data(), SampleEntryCount);
    }
};
static_assert(wire::SizeOf<t_ElectricitySummationDelivered_1> == 436);

struct t_ElectricityMeteringACK {
    uint8_t RecordIDCount = 0;  // 0 to 15
    std::array<uint32_t, 15> RecordID{};  // sample serial numbers

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.RecordIDCount);
        f(1, wire::Array<wire::LE32, 15>{}, s.RecordID);
    }

    // The identifiers present; nothing when RecordIDCount is above 15.
    std::optional<std::span<const uint32_t>> RecordIDs() const {
        if (RecordIDCount > RecordID.size()) return std::nullopt;
        return std::span<const uint32_t>(RecordID.data(), RecordIDCount);
    }
};
static_assert(wire::SizeOf<t_ElectricityMeteringACK> == 61);

struct t_HACommand_Join_EnumResponse {
    std::array<uint8_t, 100> AppVersion{};  // 8-bit text

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<100>{}, s.AppVersion);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_EnumResponse> == 100);

// The Wi-Fi network and its pass phrase given to a joining device.
struct t_HACommand_Join_JoinRequest {
    std::array<uint8_t, 33> SSID{};
    uint8_t SecurityType = 0;
    uint8_t EncryptionType = 0;
    std::array<uint8_t, 65> Key{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<33>{}, s.SSID);
        f(33, wire::U8{}, s.SecurityType);
        f(34, wire::U8{}, s.EncryptionType);
        f(35, wire::ByteArray<65>{}, s.Key);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_JoinRequest> == 100);

struct t_HACommand_Join_ScanResponse {
    std::array<uint8_t, 33> SSID{};
    uint8_t SecurityType = 0;
    uint8_t EncryptionType = 0;
    uint8_t RSSI = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<33>{}, s.SSID);
        f(33, wire::U8{}, s.SecurityType);
        f(34, wire::U8{}, s.EncryptionType);
        f(35, wire::U8{}, s.RSSI);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_ScanResponse> == 36);

struct t_HACommand_Join_CloudNotificationIP {
    std::array<uint8_t, 16> Address{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<16>{}, s.Address);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_CloudNotificationIP> == 16);

struct t_HACommand_Join_SetKey {
    std::array<uint8_t, 16> Key{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<16>{}, s.Key);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_SetKey> == 16);

struct t_HACommand_Join_WiFiAutoSwitchMode {
    uint8_t Value = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Value);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join_WiFiAutoSwitchMode> == 1);

struct t_ManagedEndpointDescriptor {
    uint8_t EndpointType = 0;
    std::array<uint8_t, 64> Name{};
    std::array<uint8_t, 64> Model{};
    std::array<uint8_t, 64> ID{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.EndpointType);
        f(1, wire::ByteArray<64>{}, s.Name);
        f(65, wire::ByteArray<64>{}, s.Model);
        f(129, wire::ByteArray<64>{}, s.ID);
    }
};
static_assert(wire::SizeOf<t_ManagedEndpointDescriptor> == 193);

struct t_HAEndpointManager_Enroll {
    std::array<uint8_t, 64> Name{};
    uint16_t Timeout = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<64>{}, s.Name);
        f(64, wire::LE16{}, s.Timeout);
    }
};
static_assert(wire::SizeOf<t_HAEndpointManager_Enroll> == 66);

struct t_HAEndpointManager_EnrollmentResult {
    uint8_t EnrollmentStatus = 0;
    uint8_t ManagedEndpointNumber = 0;
    t_ManagedEndpointDescriptor Descriptor{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.EnrollmentStatus);
        f(1, wire::U8{}, s.ManagedEndpointNumber);
        f(2, wire::Record<t_ManagedEndpointDescriptor>{}, s.Descriptor);
    }
};
static_assert(wire::SizeOf<t_HAEndpointManager_EnrollmentResult> == 195);

struct t_HAEndpointManager_Get {
    uint8_t ManagedEndpointNumber = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ManagedEndpointNumber);
    }
};
static_assert(wire::SizeOf<t_HAEndpointManager_Get> == 1);

struct t_HAEndpointManager_GetResponse {
    t_ManagedEndpointDescriptor Descriptor{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<t_ManagedEndpointDescriptor>{}, s.Descriptor);
    }
};
static_assert(wire::SizeOf<t_HAEndpointManager_GetResponse> == 193);

struct t_DoorLockPIN {
    std::array<uint8_t, 10> Value{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<10>{}, s.Value);
    }
};
static_assert(wire::SizeOf<t_DoorLockPIN> == 10);

struct t_HADoorLockUpdate {
    uint8_t Enabled = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Enabled);
    }
};
static_assert(wire::SizeOf<t_HADoorLockUpdate> == 1);

struct t_HADoorLockUser {
    uint8_t UserID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.UserID);
    }
};
static_assert(wire::SizeOf<t_HADoorLockUser> == 1);

struct t_HADoorLockUserUpdate {
    uint8_t UserID = 0;
    t_DoorLockPIN PIN{};
    uint8_t Enabled = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.UserID);
        f(1, wire::Record<t_DoorLockPIN>{}, s.PIN);
        f(11, wire::U8{}, s.Enabled);
    }
};
static_assert(wire::SizeOf<t_HADoorLockUserUpdate> == 12);

struct t_HADoorLockAccessSlot {
    uint8_t UserID = 0;
    uint8_t AccessSlotID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.UserID);
        f(1, wire::U8{}, s.AccessSlotID);
    }
};
static_assert(wire::SizeOf<t_HADoorLockAccessSlot> == 2);

struct t_HADoorLockAccessSlotUpdate {
    uint8_t UserID = 0;
    uint8_t AccessSlotID = 0;
    uint8_t DoW = 0;
    uint16_t StartTime = 0;
    uint16_t EndTime = 0;
    uint8_t Enabled = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.UserID);
        f(1, wire::U8{}, s.AccessSlotID);
        f(2, wire::U8{}, s.DoW);
        f(3, wire::LE16{}, s.StartTime);
        f(5, wire::LE16{}, s.EndTime);
        f(7, wire::U8{}, s.Enabled);
    }
};
static_assert(wire::SizeOf<t_HADoorLockAccessSlotUpdate> == 8);

struct t_HADoorLock_UserPin {
    t_DoorLockPIN PIN{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<t_DoorLockPIN>{}, s.PIN);
    }
};
static_assert(wire::SizeOf<t_HADoorLock_UserPin> == 10);

struct t_DoorLockOperationEvent {
    uint8_t SampleEntryCount = 0;
    std::array<uint8_t, 180> Entries{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SampleEntryCount);
        f(1, wire::ByteArray<180>{}, s.Entries);
    }
};
static_assert(wire::SizeOf<t_DoorLockOperationEvent> == 181);

struct t_DoorLockOperationEventACK {
    uint8_t RecordIDCount = 0;
    std::array<uint32_t, 15> RecordID{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.RecordIDCount);
        f(1, wire::Array<wire::LE32, 15>{}, s.RecordID);
    }

    // The identifiers present; nothing when RecordIDCount is above 15.
    std::optional<std::span<const uint32_t>> RecordIDs() const {
        if (RecordIDCount > RecordID.size()) return std::nullopt;
        return std::span<const uint32_t>(RecordID.data(), RecordIDCount);
    }
};
static_assert(wire::SizeOf<t_DoorLockOperationEventACK> == 61);

using t_HAEndpointManager_Disconnect = t_HAEndpointManager_Get;

// ---- records with a sub-command and overlaid arms -------------------------------------------------------

// SET_SCENES: SceneType 1 (LightScenes) or 3 (CurtainScenes), up to 16 entries of 5 bytes; the
// HVACScenes layout fills the same 144 bytes and no code of the system fills it.
struct t_HACommand_Scenes {
    static constexpr size_t MaxScenes = 16;
    uint8_t SceneType = 0;
    uint8_t SceneCount = 0;
    std::array<uint8_t, 144> Scenes{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SceneType);
        f(1, wire::U8{}, s.SceneCount);
        f(2, wire::ByteArray<144>{}, s.Scenes);
    }
    // The entries present (t_HA_SceneEntryLight or t_HA_SceneEntryCurtain); nothing when
    // SceneCount is above 16.
    template <class Entry>
    std::optional<std::vector<Entry>> Entries() const {
        static_assert(wire::SizeOf<Entry> * MaxScenes <= 144);
        if (SceneCount > MaxScenes) return std::nullopt;
        std::vector<Entry> entries(SceneCount);
        for (size_t i = 0; i < entries.size(); ++i) wire::DecodeAt(Scenes.data() + i * wire::SizeOf<Entry>, entries[i]);
        return entries;
    }
};
static_assert(wire::SizeOf<t_HACommand_Scenes> == 146);
// The first 16 scenes of a list; the data length stays 146 whatever their number.
t_HACommand_Scenes MakeLightScenes(std::span<const t_HA_SceneEntryLight> scenes);
t_HACommand_Scenes MakeCurtainScenes(std::span<const t_HA_SceneEntryCurtain> scenes);

using t_HACommand_TimeArm = wire::Union<t_HACommand_Time_Local_Full_Request, t_HACommand_Time_Local_Full>;
struct t_HACommand_Time {
    uint8_t SubCommand = 0;  // TIME_REQUEST_LOCAL_FULL (LocalFullRequest) or TIME_REPORT_LOCAL_FULL (LocalFull)
    t_HACommand_TimeArm Time{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::Record<t_HACommand_TimeArm>{}, s.Time);
    }
};
static_assert(wire::SizeOf<t_HACommand_Time> == 17);

using t_HACommand_StatusArm = wire::Union<t_HACommand_StatusLight, t_HACommand_StatusCurtain, t_HACommand_StatusHVAC,
                                          t_HACommand_StatusIAS, t_HACommand_StatusLightSensor, t_HACommand_StatusDoorlock>;
struct t_HACommand_Status {
    uint8_t StatusType = 0;  // 1 Light, 4 Curtain, 6 HVAC, 8 IAS, 9 LightSensor
    t_HACommand_StatusArm Status{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.StatusType);
        f(1, wire::Record<t_HACommand_StatusArm>{}, s.Status);
    }
};
static_assert(wire::SizeOf<t_HACommand_Status> == 16);

using t_HACommand_ElectricityMeteringArm = wire::Union<t_ElectricitySummationDelivered_1, t_ElectricityMeteringACK>;
struct t_HACommand_ElectricityMetering {
    uint8_t ReportFormat = 0;  // ..._ACCUMULATED_1 (Summation_1) or ..._ACK (ReportACK)
    t_HACommand_ElectricityMeteringArm Report{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ReportFormat);
        f(1, wire::Record<t_HACommand_ElectricityMeteringArm>{}, s.Report);
    }
};
static_assert(wire::SizeOf<t_HACommand_ElectricityMetering> == 437);

using t_HACommand_JoinArm =
    wire::Union<t_HACommand_Join_EnumResponse, t_HACommand_Join_JoinRequest, t_HACommand_Join_ScanResponse,
                t_HACommand_Join_CloudNotificationIP, t_HACommand_Join_SetKey, t_HACommand_Join_WiFiAutoSwitchMode>;
struct t_HACommand_Join {
    uint8_t SubCommand = 0;  // nidoraip::join
    t_HACommand_JoinArm Join{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::Record<t_HACommand_JoinArm>{}, s.Join);
    }
};
static_assert(wire::SizeOf<t_HACommand_Join> == 101);

using t_HACommand_EndpointManagerArm =
    wire::Union<t_HAEndpointManager_Enroll, t_HAEndpointManager_EnrollmentResult, t_HAEndpointManager_Disconnect,
                t_HAEndpointManager_Get, t_HAEndpointManager_GetResponse>;
struct t_HACommand_EndpointManager {
    uint8_t SubCommand = 0;
    t_HACommand_EndpointManagerArm Manager{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::Record<t_HACommand_EndpointManagerArm>{}, s.Manager);
    }
};
static_assert(wire::SizeOf<t_HACommand_EndpointManager> == 196);

using t_DoorLockOperationReportArm = wire::Union<t_DoorLockOperationEvent, t_DoorLockOperationEventACK>;
struct t_DoorLockOperationReport {
    uint8_t ReportFormat = 0;  // Notification or NotificationACK
    t_DoorLockOperationReportArm Report{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ReportFormat);
        f(1, wire::Record<t_DoorLockOperationReportArm>{}, s.Report);
    }
};
static_assert(wire::SizeOf<t_DoorLockOperationReport> == 182);

// Lock and Unlock each carry a t_HADoorLock_UserPin.
using t_HACommand_DoorLockArm =
    wire::Union<t_HADoorLockUpdate, t_HADoorLockUser, t_HADoorLockUserUpdate, t_HADoorLockAccessSlot,
                t_HADoorLockAccessSlotUpdate, t_HADoorLock_UserPin, t_DoorLockOperationReport>;
struct t_HACommand_DoorLock {
    uint8_t SubCommand = 0;
    t_HACommand_DoorLockArm DoorLock{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.SubCommand);
        f(1, wire::Record<t_HACommand_DoorLockArm>{}, s.DoorLock);
    }
};
static_assert(wire::SizeOf<t_HACommand_DoorLock> == 183);

// ---- the message -------------------------------------------------------------------------------------

using THACommandData =
    wire::Union<t_HACommand_NAK, t_HACommand_Dim, t_HACommand_CurtainPosition, t_HACommand_SetAutoOff,
                t_HACommand_GetAutoOff, t_HACommand_SetFadeRate, t_HACommand_GetFadeRate, t_HACommand_HVACSetMode,
                t_HACommand_HVACCommand, t_HACommand_ActivateScene, t_HACommand_ActivateMacro, t_HACommand_Scenes,
                t_HACommand_SceneSchedules, t_HACommand_CustomCommand, t_HACommand_Upgrade, t_HACommand_Debug,
                t_HACommand_Ping, t_HACommand_Test, t_HACommand_AppVersion, t_HACommand_RebootNotification,
                t_HACommand_Alarm, t_HACommand_TemperatureReport, t_HAValuePairCollection, t_HACommand_Time,
                t_HACommand_Status, t_HACommand_ElectricityMetering, t_HACommand_Join, t_HACommand_EndpointManager,
                t_HACommand_DoorLock>;
static_assert(wire::SizeOf<THACommandData> == 437);

struct THACommand {
    THACommandHeader Header{};
    THACommandData RawData{};  // the command's record

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Record<THACommandHeader>{}, s.Header);
        f(17, wire::Record<THACommandData>{}, s.RawData);
    }
};
static_assert(wire::SizeOf<THACommand> == 454);
inline constexpr size_t HACommandHeaderSize = 17;

// The control packet's arm for the maker's IP devices.
struct TNidoraIPWrapper {
    static constexpr TControlPacketType Channel = cptNidoraIP;

    int32_t Len = 0;  // bytes of Packet in use: 17 + the data length
    THACommand Packet{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.Len);
        f(4, wire::Record<THACommand>{}, s.Packet);
    }
    // Len - 17; nothing when Len does not lie between 17 and 454.
    std::optional<size_t> DataLength() const {
        if (Len < static_cast<int32_t>(HACommandHeaderSize) || Len > static_cast<int32_t>(wire::SizeOf<THACommand>))
            return std::nullopt;
        return static_cast<size_t>(Len) - HACommandHeaderSize;
    }
    // The command data in use, by DataLength (a view into this record).
    std::optional<std::span<const uint8_t>> Data() const {
        auto n = DataLength();
        if (!n) return std::nullopt;
        return std::span<const uint8_t>(Packet.RawData.Bytes).first(*n);
    }
};
static_assert(wire::SizeOf<TNidoraIPWrapper> == 458);

// ---- building messages -------------------------------------------------------------------------------

// A request from the controller: protocol version 0, the all-zero source address and endpoint,
// the device's address (BroadcastMACAddress for a broadcast), the request's sequence number, the
// target endpoint (0 = the whole device) and the command; no data.
TNidoraIPWrapper MakeHARequest(const TMACAddress& destination, uint8_t sequence, uint8_t endpoint, uint8_t commandID);
// The same with the command's record as its data: Len = 17 + the record's size, or + a shorter
// length when one is given (JOIN's sub-command alone: 1).
template <class Data>
TNidoraIPWrapper MakeHARequest(const TMACAddress& destination, uint8_t sequence, uint8_t endpoint, uint8_t commandID,
                               const Data& data, size_t length = wire::SizeOf<Data>) {
    TNidoraIPWrapper w = MakeHARequest(destination, sequence, endpoint, commandID);
    w.Packet.RawData.Set(data);
    w.Len = static_cast<int32_t>(HACommandHeaderSize + std::min(length, wire::SizeOf<Data>));
    return w;
}
// Data of any length (CUSTOM_COMMAND, UPGRADE); nothing when it does not fit the 437 bytes.
std::optional<TNidoraIPWrapper> MakeHARequestBytes(const TMACAddress& destination, uint8_t sequence, uint8_t endpoint,
                                                   uint8_t commandID, std::span<const uint8_t> data);

// HVAC_SET_MODE values on the wire. Mode: the data model's thermostat mode 1 auto -> 254, 2 -> 2,
// 3 -> 1, 4 -> 3, 5 -> 4, 255 (unchanged) -> 255, any other -> 0. Fan mode: 2 -> 1, 3 -> 2,
// 4 -> 3, 255 -> 255, any other -> 254.
uint8_t HVACModeToWire(int mode);
uint8_t HVACFanModeToWire(int fanMode);
// Hundredths of a degree, rounded half to even; a temperature whose whole part is -32768 is
// "unchanged" (0x8000), and others are kept within the 16 bits.
int16_t HVACTemperatureToWire(double degreesC);
inline constexpr int16_t HVACTemperatureUnchanged = INT16_MIN;
// Mode, fan mode, the flags' low byte and the desired temperature; ExtendedFlags 0.
t_HACommand_HVACSetMode MakeHVACSetMode(int mode, int fanMode, int flags, double desiredTempC);

// ---- reading what devices send -----------------------------------------------------------------------

// The detailed-status word of a thermostat: bits 0-2 cooling, 3-5 heating, 6-8 fan state (0 to 7);
// setting one state leaves the other bits as they were.
void SetHVACStatusCooling(uint32_t& status, uint8_t state);
void SetHVACStatusHeating(uint32_t& status, uint8_t state);
void SetHVACStatusFan(uint32_t& status, uint8_t state);

struct THAValuePair {
    uint32_t Key = 0;
    std::string Text;  // UTF-8 of the entry's 8-bit text, cut at its first zero byte
    friend bool operator==(const THAValuePair&, const THAValuePair&) = default;
};
// The entries of a value-pair run (KEEP_ALIVE, code 242) within the message's data. The run ends
// at an entry with ValueLength 0 or at the end of the data; false when an entry is cut short by
// the end (pairs then holds the entries before it).
bool ReadValuePairs(std::span<const uint8_t> run, std::vector<THAValuePair>& pairs);
// The text of the first entry with the key, or "<none>".
std::string FindValuePairText(std::span<const uint8_t> run, uint32_t key);

// The code's name in the packet log; empty for a code without one (242 among them).
std::string_view NidoraIPCommandName(uint8_t commandID);

}  // namespace nc
