/*
 * Describes the data exchanged with the cloud platform as plain aggregates, so that a generic
 * writer and reader need no code per record. A record's static Fields() returns a tuple of
 * TPinwheelField entries, pairing a JSON name with a pointer to member through which the value is
 * read or filled. Records nest by value or in vectors, which is why inner ones are declared before
 * those that hold them. Orders travel in DeviceCommand, their results in DeviceCommandResponse,
 * and device state in DeviceDataPacketDevice with its endpoints and their status.
 */
#pragma once
// The records and enumerations of the cloud platform's interface service, as its JSON carries
// them: a record is an object with one member per field, in declaration order; an enumeration is
// its ordinal; an array is an array. Reading, the scalar members of an object that is present are
// required ("Cannot find node with name …"), texts, records and arrays may be missing or null and
// read empty; a missing or null record reads all zero. Plain values; no thread owns them.
//
// Each record lists its fields once, in Fields(): the writer and the reader (PinwheelJson.h) both
// walk that list, so the order on the wire is the declaration order by construction.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace nc {

// Enumerations travel as ordinals. The platform may send one this side does not know yet, so each
// holds any Integer; the names cover the ordinals given here.
enum class ApplianceEndpointSubType : int32_t { Unknown, Lamp, Valve, Socket, Pump, Sprinkler, Fan };
// MoveUp is 0, so a value-initialized command type is already a move and not a neutral state; Stop
// is 3.
enum class ClosureCommandType : int32_t { MoveUp, MoveDown, SetPosition, Stop, MoveUpStop, MoveDownStop };
enum class CommandResponseType : int32_t { Success, Error, Unsupported };
// The ordinals are unrelated to CloudEndpointType: Thermostat is 4 here and 12 there, so a cast
// between the two gives the wrong kind.
enum class DeviceCommandType : int32_t { Unknown, OnOff, Dimmer, Closure, Thermostat, Management, Custom };
// The platform's endpoint types; its ordinals are the data model's endpoint type codes for every type
// the gateway uploads.
enum class CloudEndpointType : int32_t {
    // The NotUsed entries hold places: no enumerator has an explicit value, so removing or moving
    // one shifts all that follow. Their digits are not their ordinals; NotUsed1 is 3, and
    // CurtainController, right after NotUsed3 at 9, is 10. A new type can go in without shifting
    // others only after PeopleCounter, which is 42.
    Unknown, Appliance, Dimmer, NotUsed1, LightSensor, NotUsed5, DataConcentrator, ColorDimmer, NotUsed4, NotUsed3,
    CurtainController, NotUsed2, Thermostat, Camera, TemperatureSensor, DigitalInput, AnalogInput, EnergyMeter,
    NotUsed6, DoorLock, IASSensor, NotUsed7, LocationTracker, HumiditySensor, VolumeSensor, WeightSensor,
    PressureSensor, FlowSensor, GenericSensor, GenericFlowSensor, VoltageSensor, CurrentSensor, ActivePowerSensor,
    ReactivePowerSensor, ApparentPowerSensor, CosPhiSensor, FrequencyMeter, RunTimeMeter, PpmConcentrationSensor,
    MVConcentrationSensor, AirQualityIndexSensor, PeopleFlowSensor, PeopleCounter
};
enum class IASEndpointSubType : int32_t {
    Unknown, MotionSensor, DoorSensor, FloodSensor, PresenceSensor, AlarmInput, COSensor, CO2Sensor, GasSensor,
    SmokeDetector, ParkingSensor
};
// Idle is 1 and Unknown is 0, so a zeroed state says that nothing is known, not that the sensor is
// at rest.
enum class IASSensorState : int32_t {
    Unknown, Idle, Active, Cleaning, CleaningNeeded, TestMode, Tampered, MaintenanceNeeded, Entering, Leaving, Violation
};
enum class ManagementCommandType : int32_t { Identify, Reboot, PowerOff, Poll, UpdateFirmware, SetValue };
// The digits in the names are not the values: PM2_5 is ordinal 2 and PM10 is ordinal 3.
enum class MVConcentrationSensorSubType : int32_t { Unknown, Lead, PM2_5, PM10 };
// TurnOn is 0 and TurnOff is 1, the reverse of a bool. Casting true to this type would give
// TurnOff, so a flag has to be mapped with a condition.
enum class OnOffCommandType : int32_t { TurnOn, TurnOff, Toggle };
enum class PpmConcentrationSensorSubType : int32_t {
    Unknown, Ammonia, Ozone, NitricOxide, NitrogenDioxide, SulfurDioxide, CarbonMonoxide, CarbonDioxide, VOC
};
enum class ThermostatCommandType : int32_t { SetMode, SetFanMode, SetSetpoint, SetAll };
// Auto is 1 here but 2 in ThermostatMode, so a value cannot be carried over from one enumeration
// to the other by its number.
enum class ThermostatFanMode : int32_t { Unknown, Auto, Low, Mid, High };
// Off is 1; a mode of 0 is Unknown and does not say that the thermostat is off.
enum class ThermostatMode : int32_t { Unknown, Off, Auto, Heat, Cool, Dry, Fan };
enum class PinwheelInterfaceEndpointPermission : int32_t { None, Read, Operate };

// One field of a record: its JSON name and where it lives.
template <class C, class T>
struct TPinwheelField {
    // Not owned. The records pass string literals, which live as long as the program, so the
    // entries can be copied and kept freely.
    const char* Name;
    // Bound to no object: record.*Member reads or writes this field in whichever record is at
    // hand.
    T C::*Member;
};
// Deduces the record and the value type from the pointer, so &DateDT::Day gives a
// TPinwheelField<DateDT, int32_t>. Nothing ties the text to the member: a mistyped name still
// compiles and changes the wire.
template <class C, class T>
constexpr TPinwheelField<C, T> Field(const char* name, T C::*member) {
    return {name, member};
}

// The day comes first: DateDT{25, 12, 2024} is 25 December 2024. The default 0/0/0 is no calendar
// date, so it cannot be mistaken for a real one.
struct DateDT {
    int32_t Day = 0, Month = 0, Year = 0;
    // The entries differ in type, hence a tuple; a walk over it is expanded at compile time, for
    // instance with std::apply, instead of looping as over an array. The compiler does not compare
    // the list with the members, so one that is added to a record but not listed compiles and
    // stays out of the JSON.
    static constexpr auto Fields() {
        return std::tuple{Field("Day", &DateDT::Day), Field("Month", &DateDT::Month), Field("Year", &DateDT::Year)};
    }
    // Defaulted, so it covers the members themselves, whether or not Fields() lists them.
    // Comparing a record with its copy read back from JSON therefore reveals an unlisted member,
    // once that member holds something other than its default. The compiler derives != from it.
    friend bool operator==(const DateDT&, const DateDT&) = default;
};

// The members stand in alphabetical order, as in the other records, which puts Millisecond before
// Minute. Positional initialization follows that: TimeDT{14, 0, 30, 5} is 14:30:05.000, while
// TimeDT{14, 30, 5, 0} is 14:05:00.030.
struct TimeDT {
    int32_t Hour = 0, Millisecond = 0, Minute = 0, Second = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("Hour", &TimeDT::Hour), Field("Millisecond", &TimeDT::Millisecond),
                          Field("Minute", &TimeDT::Minute), Field("Second", &TimeDT::Second)};
    }
    friend bool operator==(const TimeDT&, const TimeDT&) = default;
};

// Carries no time zone; the fields below that use it say UTC in their own names. It has equality
// but no ordering, and since Day is declared before Year, sorting needs a key built from the year
// downwards.
struct DateTimeDT {
    DateDT Date;
    TimeDT Time;
    static constexpr auto Fields() { return std::tuple{Field("Date", &DateTimeDT::Date), Field("Time", &DateTimeDT::Time)}; }
    friend bool operator==(const DateTimeDT&, const DateTimeDT&) = default;
};

// Position travels with any command type, Stop included, because the field list does not depend on
// CommandType. Default-built, the record is a MoveUp with Position 0.
struct ClosureCommand {
    ClosureCommandType CommandType{};
    int32_t Position = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("CommandType", &ClosureCommand::CommandType), Field("Position", &ClosureCommand::Position)};
    }
    friend bool operator==(const ClosureCommand&, const ClosureCommand&) = default;
};

// A missing or null CommandData reads as empty text, so a receiver cannot tell it from one that
// was sent empty.
struct CustomCommand {
    std::string CommandData;
    int32_t CommandID = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("CommandData", &CustomCommand::CommandData), Field("CommandID", &CustomCommand::CommandID)};
    }
    friend bool operator==(const CustomCommand&, const CustomCommand&) = default;
};

// DimLevel and TurnOn are independent: a level of 0 does not clear TurnOn, and a level above 0
// does not set it. Whoever fills the command sets both.
struct DimmerCommand {
    int32_t AutomaticOverrideMinutes = 0, DimLevel = 0;
    bool TurnOn = false;
    static constexpr auto Fields() {
        return std::tuple{Field("AutomaticOverrideMinutes", &DimmerCommand::AutomaticOverrideMinutes),
                          Field("DimLevel", &DimmerCommand::DimLevel), Field("TurnOn", &DimmerCommand::TurnOn)};
    }
    friend bool operator==(const DimmerCommand&, const DimmerCommand&) = default;
};

// The default is TurnOn, ordinal 0, unlike DimmerCommand, whose TurnOn starts false. Turning off
// needs CommandType set explicitly.
struct OnOffCommand {
    int32_t AutomaticOverrideMinutes = 0;
    OnOffCommandType CommandType{};
    static constexpr auto Fields() {
        return std::tuple{Field("AutomaticOverrideMinutes", &OnOffCommand::AutomaticOverrideMinutes),
                          Field("CommandType", &OnOffCommand::CommandType)};
    }
    friend bool operator==(const OnOffCommand&, const OnOffCommand&) = default;
};

struct SetValueCommand {
    double NewValue = 0;
    static constexpr auto Fields() { return std::tuple{Field("NewValue", &SetValueCommand::NewValue)}; }
    friend bool operator==(const SetValueCommand&, const SetValueCommand&) = default;
};

struct UpdateFirmwareCommand {
    std::string DownloadUrl;
    static constexpr auto Fields() { return std::tuple{Field("DownloadUrl", &UpdateFirmwareCommand::DownloadUrl)}; }
    friend bool operator==(const UpdateFirmwareCommand&, const UpdateFirmwareCommand&) = default;
};

// SetValue and UpdateFirmware are the two command types with a payload record here; the other four
// go by CommandType alone. Both payloads are members in any case, so a Reboot still carries a
// NewValue of 0 and an empty DownloadUrl.
struct ManagementCommand {
    ManagementCommandType CommandType{};
    SetValueCommand SetValue;
    UpdateFirmwareCommand UpdateFirmware;
    static constexpr auto Fields() {
        return std::tuple{Field("CommandType", &ManagementCommand::CommandType),
                          Field("SetValue", &ManagementCommand::SetValue),
                          Field("UpdateFirmware", &ManagementCommand::UpdateFirmware)};
    }
    friend bool operator==(const ManagementCommand&, const ManagementCommand&) = default;
};

struct ThermostatCommand {
    ThermostatCommandType CommandType{};
    ThermostatFanMode FanMode{};
    ThermostatMode Mode{};
    double Setpoint = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("CommandType", &ThermostatCommand::CommandType),
                          Field("FanMode", &ThermostatCommand::FanMode), Field("Mode", &ThermostatCommand::Mode),
                          Field("Setpoint", &ThermostatCommand::Setpoint)};
    }
    friend bool operator==(const ThermostatCommand&, const ThermostatCommand&) = default;
};

// Holds six payload records side by side instead of a variant, so the unused ones travel too, at
// their defaults. These can look like real orders: an untouched Closure says MoveUp and an
// untouched OnOff says TurnOn. A payload should therefore be read only after CommandType has been
// checked.
struct DeviceCommand {
    ClosureCommand Closure;
    int32_t CommandID = 0;
    // Starts as Unknown, so a command that was never filled in points to none of the payloads.
    DeviceCommandType CommandType{};
    CustomCommand Custom;
    int32_t DeviceID = 0;
    DimmerCommand Dimmer;
    int32_t EndpointID = 0;
    ManagementCommand Management;
    OnOffCommand OnOff;
    ThermostatCommand Thermostat;
    static constexpr auto Fields() {
        return std::tuple{Field("Closure", &DeviceCommand::Closure),       Field("CommandID", &DeviceCommand::CommandID),
                          Field("CommandType", &DeviceCommand::CommandType), Field("Custom", &DeviceCommand::Custom),
                          Field("DeviceID", &DeviceCommand::DeviceID),     Field("Dimmer", &DeviceCommand::Dimmer),
                          Field("EndpointID", &DeviceCommand::EndpointID), Field("Management", &DeviceCommand::Management),
                          Field("OnOff", &DeviceCommand::OnOff),           Field("Thermostat", &DeviceCommand::Thermostat)};
    }
    friend bool operator==(const DeviceCommand&, const DeviceCommand&) = default;
};

// Refers to its command by CommandID alone; device and endpoint are not repeated, so the sender of
// the command has to remember them.
struct DeviceCommandResponse {
    int32_t CommandID = 0;
    std::string ErrorCode, ErrorMessage, ResponseData;
    // Success is ordinal 0, so a default-built response, or one read from a null record, says
    // Success with CommandID 0. Code that reports a failure has to set this member as well as the
    // error texts.
    CommandResponseType ResponseType{};
    static constexpr auto Fields() {
        return std::tuple{Field("CommandID", &DeviceCommandResponse::CommandID),
                          Field("ErrorCode", &DeviceCommandResponse::ErrorCode),
                          Field("ErrorMessage", &DeviceCommandResponse::ErrorMessage),
                          Field("ResponseData", &DeviceCommandResponse::ResponseData),
                          Field("ResponseType", &DeviceCommandResponse::ResponseType)};
    }
    friend bool operator==(const DeviceCommandResponse&, const DeviceCommandResponse&) = default;
};

struct DeviceDataPacketCamera {
    std::string FeedURL;
    static constexpr auto Fields() { return std::tuple{Field("FeedURL", &DeviceDataPacketCamera::FeedURL)}; }
    friend bool operator==(const DeviceDataPacketCamera&, const DeviceDataPacketCamera&) = default;
};

// The default, still and at position 0, looks the same as a real report of a still closure at 0;
// the record itself cannot tell the two apart.
struct DeviceDataPacketClosureController {
    bool IsMoving = false;
    int32_t Position = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("IsMoving", &DeviceDataPacketClosureController::IsMoving),
                          Field("Position", &DeviceDataPacketClosureController::Position)};
    }
    friend bool operator==(const DeviceDataPacketClosureController&, const DeviceDataPacketClosureController&) = default;
};

// The report says DimValue and IsOn where DimmerCommand says DimLevel and TurnOn, so the two
// records do not share names on the wire.
struct DeviceDataPacketDimmer {
    int32_t DimValue = 0;
    bool IsOn = false;
    static constexpr auto Fields() {
        return std::tuple{Field("DimValue", &DeviceDataPacketDimmer::DimValue), Field("IsOn", &DeviceDataPacketDimmer::IsOn)};
    }
    friend bool operator==(const DeviceDataPacketDimmer&, const DeviceDataPacketDimmer&) = default;
};

struct DeviceDataPacketIASSensor {
    IASSensorState State{};
    static constexpr auto Fields() { return std::tuple{Field("State", &DeviceDataPacketIASSensor::State)}; }
    friend bool operator==(const DeviceDataPacketIASSensor&, const DeviceDataPacketIASSensor&) = default;
};

// Latitude 0 with longitude 0 is a real place, so the coordinates alone do not show that a
// position is missing. Equality compares the doubles exactly, without a tolerance, so the smallest
// jitter makes two reports differ.
struct DeviceDataPacketLocationTracker {
    int32_t Flags = 0;
    double Latitude = 0, Longitude = 0;
    static constexpr auto Fields() {
        return std::tuple{Field("Flags", &DeviceDataPacketLocationTracker::Flags),
                          Field("Latitude", &DeviceDataPacketLocationTracker::Latitude),
                          Field("Longitude", &DeviceDataPacketLocationTracker::Longitude)};
    }
    friend bool operator==(const DeviceDataPacketLocationTracker&, const DeviceDataPacketLocationTracker&) = default;
};

struct DeviceDataPacketOnOff {
    bool IsOn = false;
    static constexpr auto Fields() { return std::tuple{Field("IsOn", &DeviceDataPacketOnOff::IsOn)}; }
    friend bool operator==(const DeviceDataPacketOnOff&, const DeviceDataPacketOnOff&) = default;
};

// Carries neither unit nor kind of measurement. A NaN is unequal to itself, so a record that holds
// one differs even from its own copy, and so does an endpoint status or device that contains it.
struct DeviceDataPacketScalarSensor {
    double Value = 0;
    static constexpr auto Fields() { return std::tuple{Field("Value", &DeviceDataPacketScalarSensor::Value)}; }
    friend bool operator==(const DeviceDataPacketScalarSensor&, const DeviceDataPacketScalarSensor&) = default;
};

// Pairs one mode with its fan modes: Cool with Low and High is AllowedFanModes [2,4] and
// ThermostatMode 4. The last member has the name of its type, which is why that type is qualified
// with ::nc::; unqualified, the name would change its meaning inside the class.
struct ThermostatFanCombination {
    std::vector<ThermostatFanMode> AllowedFanModes;
    ::nc::ThermostatMode ThermostatMode{};
    static constexpr auto Fields() {
        return std::tuple{Field("AllowedFanModes", &ThermostatFanCombination::AllowedFanModes),
                          Field("ThermostatMode", &ThermostatFanCombination::ThermostatMode)};
    }
    friend bool operator==(const ThermostatFanCombination&, const ThermostatFanCombination&) = default;
};

// The setpoints are single values, not a range with a step: 20 to 22 in halves takes five entries,
// 20, 20.5, 21, 21.5 and 22. Vectors compare by position, so the same values in another order make
// two records unequal.
struct ThermostatModeSetpoints {
    std::vector<double> AllowedSetpointValues;
    ::nc::ThermostatMode ThermostatMode{};
    static constexpr auto Fields() {
        return std::tuple{Field("AllowedSetpointValues", &ThermostatModeSetpoints::AllowedSetpointValues),
                          Field("ThermostatMode", &ThermostatModeSetpoints::ThermostatMode)};
    }
    friend bool operator==(const ThermostatModeSetpoints&, const ThermostatModeSetpoints&) = default;
};

// AllowedFanModes and AllowedSetpointValues are names used at two levels: here they are lists of
// records, one mode in each, and inside such a record they are the plain values. The types do not
// ensure that a mode found there also stands in AllowedModes, or that it occurs once.
struct ThermostatOperatingParameters {
    std::vector<ThermostatFanCombination> AllowedFanModes;
    std::vector<ThermostatMode> AllowedModes;
    std::vector<ThermostatModeSetpoints> AllowedSetpointValues;
    std::vector<ThermostatMode> ModesWithHorizontalSwing, ModesWithTurbo, ModesWithVerticalSwing;
    static constexpr auto Fields() {
        using T = ThermostatOperatingParameters;
        return std::tuple{Field("AllowedFanModes", &T::AllowedFanModes), Field("AllowedModes", &T::AllowedModes),
                          Field("AllowedSetpointValues", &T::AllowedSetpointValues),
                          Field("ModesWithHorizontalSwing", &T::ModesWithHorizontalSwing),
                          Field("ModesWithTurbo", &T::ModesWithTurbo),
                          Field("ModesWithVerticalSwing", &T::ModesWithVerticalSwing)};
    }
    friend bool operator==(const ThermostatOperatingParameters&, const ThermostatOperatingParameters&) = default;
};

// The allowed values are part of the status, so copying or comparing it goes through those lists
// as well as the current readings. Setpoint is not checked against them here.
struct DeviceDataPacketThermostat {
    double AmbientTemperature = 0;
    ThermostatFanMode FanMode{};
    ThermostatMode Mode{};
    ThermostatOperatingParameters OperatingParameters;
    double Setpoint = 0;
    static constexpr auto Fields() {
        using T = DeviceDataPacketThermostat;
        return std::tuple{Field("AmbientTemperature", &T::AmbientTemperature), Field("FanMode", &T::FanMode),
                          Field("Mode", &T::Mode), Field("OperatingParameters", &T::OperatingParameters),
                          Field("Setpoint", &T::Setpoint)};
    }
    friend bool operator==(const DeviceDataPacketThermostat&, const DeviceDataPacketThermostat&) = default;
};

// The eight kinds of status stand side by side, and nothing in this record says which one applies;
// the endpoint that holds it has EndpointType for that. Reading another kind yields its defaults,
// such as IsOn false.
struct DeviceDataPacketEndpointStatus {
    DeviceDataPacketCamera Camera;
    DeviceDataPacketClosureController ClosureController;
    DeviceDataPacketDimmer Dimmer;
    DeviceDataPacketIASSensor IASSensor;
    DeviceDataPacketLocationTracker LocationTracker;
    DeviceDataPacketOnOff OnOff;
    DeviceDataPacketScalarSensor ScalarSensor;
    DeviceDataPacketThermostat Thermostat;
    static constexpr auto Fields() {
        using T = DeviceDataPacketEndpointStatus;
        return std::tuple{Field("Camera", &T::Camera),       Field("ClosureController", &T::ClosureController),
                          Field("Dimmer", &T::Dimmer),       Field("IASSensor", &T::IASSensor),
                          Field("LocationTracker", &T::LocationTracker), Field("OnOff", &T::OnOff),
                          Field("ScalarSensor", &T::ScalarSensor), Field("Thermostat", &T::Thermostat)};
    }
    friend bool operator==(const DeviceDataPacketEndpointStatus&, const DeviceDataPacketEndpointStatus&) = default;
};

// The sub-types for appliances, IAS and the two concentration sensors are separate members, each
// starting as Unknown. They share the names of their types, hence the ::nc:: in their
// declarations.
struct DeviceDataPacketEndpoint {
    std::string Address;
    ::nc::ApplianceEndpointSubType ApplianceEndpointSubType{};
    // Has 64 bits, so it must not pass through an int32_t or a double on its way; a double holds
    // whole numbers exactly only up to 2^53.
    int64_t Capabilities = 0;
    std::string Description;
    int32_t EndpointID = 0;
    CloudEndpointType EndpointType{};
    // Status is held by value and cannot be null, so this separate flag is needed to tell a status
    // of all zeros from none at all.
    bool HasStatus = false;
    ::nc::IASEndpointSubType IASEndpointSubType{};
    ::nc::MVConcentrationSensorSubType MVConcentrationSensorSubType{};
    ::nc::PpmConcentrationSensorSubType PpmConcentrationSensorSubType{};
    DeviceDataPacketEndpointStatus Status;
    int32_t VariableTypeID = 0;
    static constexpr auto Fields() {
        using T = DeviceDataPacketEndpoint;
        return std::tuple{Field("Address", &T::Address),
                          Field("ApplianceEndpointSubType", &T::ApplianceEndpointSubType),
                          Field("Capabilities", &T::Capabilities),
                          Field("Description", &T::Description),
                          Field("EndpointID", &T::EndpointID),
                          Field("EndpointType", &T::EndpointType),
                          Field("HasStatus", &T::HasStatus),
                          Field("IASEndpointSubType", &T::IASEndpointSubType),
                          Field("MVConcentrationSensorSubType", &T::MVConcentrationSensorSubType),
                          Field("PpmConcentrationSensorSubType", &T::PpmConcentrationSensorSubType),
                          Field("Status", &T::Status),
                          Field("VariableTypeID", &T::VariableTypeID)};
    }
    friend bool operator==(const DeviceDataPacketEndpoint&, const DeviceDataPacketEndpoint&) = default;
};

// Owns its endpoints, so copying a device copies their texts, status and thermostat lists too,
// while a move hands the vector over. The order of Endpoints counts for equality.
struct DeviceDataPacketDevice {
    std::string Address, Description;
    int32_t DeviceID = 0;
    std::string DeviceModel;
    std::vector<DeviceDataPacketEndpoint> Endpoints;
    std::string FirmwareVersion;
    bool IsOnline = false;
    static constexpr auto Fields() {
        using T = DeviceDataPacketDevice;
        return std::tuple{Field("Address", &T::Address),         Field("Description", &T::Description),
                          Field("DeviceID", &T::DeviceID),       Field("DeviceModel", &T::DeviceModel),
                          Field("Endpoints", &T::Endpoints),     Field("FirmwareVersion", &T::FirmwareVersion),
                          Field("IsOnline", &T::IsOnline)};
    }
    friend bool operator==(const DeviceDataPacketDevice&, const DeviceDataPacketDevice&) = default;
};

struct PinwheelGatewayInfo {
    std::string FirmwareVersion;
    static constexpr auto Fields() { return std::tuple{Field("FirmwareVersion", &PinwheelGatewayInfo::FirmwareVersion)}; }
    friend bool operator==(const PinwheelGatewayInfo&, const PinwheelGatewayInfo&) = default;
};

// Names device and endpoint by address texts, without the numeric IDs that DeviceCommand has.
struct PinwheelInterfaceAlarm {
    int32_t AlarmTypeID = 0;
    std::string Comments, DeviceAddress, EndpointAddress;
    DateTimeDT UTCDateTime;
    static constexpr auto Fields() {
        using T = PinwheelInterfaceAlarm;
        return std::tuple{Field("AlarmTypeID", &T::AlarmTypeID), Field("Comments", &T::Comments),
                          Field("DeviceAddress", &T::DeviceAddress), Field("EndpointAddress", &T::EndpointAddress),
                          Field("UTCDateTime", &T::UTCDateTime)};
    }
    friend bool operator==(const PinwheelInterfaceAlarm&, const PinwheelInterfaceAlarm&) = default;
};

// The wrapped command has its own DeviceID and EndpointID, so the target can be named by number
// and by address. Nothing here keeps the two in agreement; that is up to whoever fills the record.
struct PinwheelInterfaceCommand {
    DeviceCommand Command;
    std::string DeviceAddress, EndpointAddress;
    static constexpr auto Fields() {
        using T = PinwheelInterfaceCommand;
        return std::tuple{Field("Command", &T::Command), Field("DeviceAddress", &T::DeviceAddress),
                          Field("EndpointAddress", &T::EndpointAddress)};
    }
    friend bool operator==(const PinwheelInterfaceCommand&, const PinwheelInterfaceCommand&) = default;
};

// Shares eight of its ten fields with the ActiveReactive record below; ApparentSummation and
// AverageApparentPower are its own.
struct Pinwheel_EndpointMeteringValue_ActiveApparent {
    double ActiveSummation = 0, ApparentSummation = 0, AverageActivePower = 0, AverageApparentPower = 0,
           AverageCosPhi = 0, AverageCurrent = 0, AverageVoltage = 0;
    int32_t DurationSeconds = 0;
    DateTimeDT MeteringDateTimeUTC;
    int32_t MeteringSampleID = 0;
    static constexpr auto Fields() {
        using T = Pinwheel_EndpointMeteringValue_ActiveApparent;
        return std::tuple{Field("ActiveSummation", &T::ActiveSummation),
                          Field("ApparentSummation", &T::ApparentSummation),
                          Field("AverageActivePower", &T::AverageActivePower),
                          Field("AverageApparentPower", &T::AverageApparentPower),
                          Field("AverageCosPhi", &T::AverageCosPhi),
                          Field("AverageCurrent", &T::AverageCurrent),
                          Field("AverageVoltage", &T::AverageVoltage),
                          Field("DurationSeconds", &T::DurationSeconds),
                          Field("MeteringDateTimeUTC", &T::MeteringDateTimeUTC),
                          Field("MeteringSampleID", &T::MeteringSampleID)};
    }
    friend bool operator==(const Pinwheel_EndpointMeteringValue_ActiveApparent&,
                           const Pinwheel_EndpointMeteringValue_ActiveApparent&) = default;
};

// Has AverageReactivePower and ReactiveSummation in place of the apparent pair. Positional values
// do not carry over: the second member is AverageActivePower here and ApparentSummation above.
struct Pinwheel_EndpointMeteringValue_ActiveReactive {
    double ActiveSummation = 0, AverageActivePower = 0, AverageCosPhi = 0, AverageCurrent = 0,
           AverageReactivePower = 0, AverageVoltage = 0;
    int32_t DurationSeconds = 0;
    DateTimeDT MeteringDateTimeUTC;
    int32_t MeteringSampleID = 0;
    // Stands apart from the other doubles because the alphabetical order puts it last; moving it
    // up to them would break the match with Fields().
    double ReactiveSummation = 0;
    static constexpr auto Fields() {
        using T = Pinwheel_EndpointMeteringValue_ActiveReactive;
        return std::tuple{Field("ActiveSummation", &T::ActiveSummation),
                          Field("AverageActivePower", &T::AverageActivePower),
                          Field("AverageCosPhi", &T::AverageCosPhi),
                          Field("AverageCurrent", &T::AverageCurrent),
                          Field("AverageReactivePower", &T::AverageReactivePower),
                          Field("AverageVoltage", &T::AverageVoltage),
                          Field("DurationSeconds", &T::DurationSeconds),
                          Field("MeteringDateTimeUTC", &T::MeteringDateTimeUTC),
                          Field("MeteringSampleID", &T::MeteringSampleID),
                          Field("ReactiveSummation", &T::ReactiveSummation)};
    }
    friend bool operator==(const Pinwheel_EndpointMeteringValue_ActiveReactive&,
                           const Pinwheel_EndpointMeteringValue_ActiveReactive&) = default;
};

// "Success", "Error", "Unsupported"; another ordinal as its number.
std::string CommandResponseTypeName(CommandResponseType value);

}  // namespace nc
