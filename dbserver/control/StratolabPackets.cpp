/*
 * Turns database devices, endpoints, values and metering rows into the records the cloud platform
 * takes, and maps thermostat modes in both directions. The selection functions come first, because
 * the packet builder does not filter out "N/A" descriptions itself. The builder then indexes
 * endpoints by device and values by endpoint, and BuildDevicePackets asks it for the endpoint
 * packets of each device, each with a status read from the stored values. One endpoint can become
 * several packets, as for humidity sensors and power meters. Separate helpers mask tokens in text
 * meant for logs.
 */
#include "dbserver/control/StratolabPackets.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "foundation/StringUtil.h"
#include "model/EndpointValues.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// A description of "N/A" keeps a device or an endpoint out of the upload; both selections test it
// here.
bool describedNA(const std::string& description) { return SameText(description, "N/A"); }

// The five data modes beyond off, in the order the platform lists them.
constexpr std::array<int32_t, 5> kModes{tmAuto, tmHeat, tmCool, tmDry, tmFan};

// Ties one capability bit of a power meter to the extra packet it causes: Word goes into the
// description, Suffix onto the address and Type into the packet. Changing a suffix changes the
// address sent to the platform.
struct TMeterPart {
    uint32_t Bit;
    const char* Word;
    const char* Suffix;
    CloudEndpointType Type;
};
constexpr std::array<TMeterPart, 6> kMeterParts{{
    {ecMeterVoltage, "voltage", ".v", CloudEndpointType::VoltageSensor},
    {ecMeterCurrent, "current", ".i", CloudEndpointType::CurrentSensor},
    {ecMeterActivePower, "active power", ".p", CloudEndpointType::ActivePowerSensor},
    {ecMeterReactivePower, "reactive power", ".q", CloudEndpointType::ReactivePowerSensor},
    {ecMeterApparentPower, "apparent power", ".s", CloudEndpointType::ApparentPowerSensor},
    {ecMeterCosPhi, "cos(phi)", ".c", CloudEndpointType::CosPhiSensor},
}};

// Stored integers are 64-bit and the packet fields 32-bit. Clamping keeps a large value at the
// limit where a plain cast would wrap: 4294967296 becomes 2147483647, not 0.
int32_t clampInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Leaves Status at its defaults; a caller with values to report fills it in afterwards.
DeviceDataPacketEndpoint packet(const std::string& description, const std::string& address, CloudEndpointType type,
                                int64_t capabilities) {
    DeviceDataPacketEndpoint p;
    p.Description = description;
    p.Address = address;
    p.EndpointType = type;
    p.Capabilities = capabilities;
    return p;
}

}  // namespace

// The type list is closed, so an endpoint type added to the database stays off the platform until
// it is listed here. It also needs a case in CloudTypeOf, or the builder makes no packet for it.
bool IsUploadedEndpoint(const DB_Endpoint& e) {
    switch (e.EndpointType) {
        case etAppliance: case etDimmer: case etLightSensor: case etColorDimmer: case etCurtainController:
        case etThermostat: case etCamera: case etTemperatureSensor: case etPowerMeter: case etIASZone:
            return !describedNA(e.Description);
        default:
            return false;
    }
}

std::vector<DB_Endpoint> SelectUploadedEndpoints(const std::vector<DB_Endpoint>& Endpoints) {
    std::vector<DB_Endpoint> selected;
    for (const DB_Endpoint& e : Endpoints)
        if (IsUploadedEndpoint(e)) selected.push_back(e);
    return selected;
}

// Keeps a device only if at least one of the given endpoints belongs to it. The endpoints are not
// checked here, so pass the result of SelectUploadedEndpoints; with the full list, a device whose
// endpoints are all excluded would still be kept.
std::vector<DB_Device> SelectUploadedDevices(const std::vector<DB_Device>& Devices,
                                             const std::vector<DB_Endpoint>& Endpoints) {
    std::unordered_set<int32_t> owners;
    for (const DB_Endpoint& e : Endpoints) owners.insert(e.DeviceID);
    std::vector<DB_Device> selected;
    for (const DB_Device& d : Devices)
        if (!describedNA(d.Description) && owners.count(d.DeviceID)) selected.push_back(d);
    return selected;
}

// Works from the devices back to their endpoints and applies IsUploadedEndpoint itself, so unlike
// SelectUploadedDevices it can be given the unfiltered endpoint list.
std::vector<DB_Endpoint> EndpointsOfDevices(const std::vector<DB_Endpoint>& Endpoints,
                                            const std::vector<DB_Device>& Devices) {
    std::unordered_set<int32_t> devices;
    for (const DB_Device& d : Devices) devices.insert(d.DeviceID);
    std::vector<DB_Endpoint> selected;
    for (const DB_Endpoint& e : Endpoints)
        if (IsUploadedEndpoint(e) && devices.count(e.DeviceID)) selected.push_back(e);
    return selected;
}

// A disabled dimmer is presented as a plain appliance, and its status then carries on/off without
// a dim value. An empty result means the platform has no matching type.
std::optional<CloudEndpointType> CloudTypeOf(int32_t EndpointType, bool DimmerDisabled) {
    switch (EndpointType) {
        case etDimmer:
            return DimmerDisabled ? CloudEndpointType::Appliance : CloudEndpointType::Dimmer;
        case etAppliance: case etLightSensor: case etCurtainController: case etThermostat: case etCamera:
        case etTemperatureSensor: case etPowerMeter: case etIASZone:
            // The cast relies on the platform using the database's number for each type listed
            // above; a type numbered differently needs its own case, as the dimmer has.
            return CloudEndpointType(EndpointType);
        default:
            return std::nullopt;
    }
}

// The platform's numbers lie one above the database's, in the same order from off to fan. The
// range is tested on the 64-bit value before the conversion, so a stray stored number becomes
// Unknown and no invalid enumerator.
ThermostatMode CloudThermostatMode(int64_t DataMode) {
    return DataMode >= tmOff && DataMode <= tmFan ? ThermostatMode(DataMode + 1) : ThermostatMode::Unknown;
}

// Fan modes have the same numbers on both sides, so there is no shift as in CloudThermostatMode.
ThermostatFanMode CloudFanMode(int64_t DataFanMode) {
    return DataFanMode >= tfmAuto && DataFanMode <= tfmHigh ? ThermostatFanMode(DataFanMode) : ThermostatFanMode::Unknown;
}

// The way back from CloudThermostatMode, but not a full inverse: Unknown has no database value and
// becomes off, just as Off does.
int32_t DataThermostatMode(ThermostatMode Mode) {
    switch (Mode) {
        case ThermostatMode::Auto: return tmAuto;
        case ThermostatMode::Heat: return tmHeat;
        case ThermostatMode::Cool: return tmCool;
        case ThermostatMode::Dry: return tmDry;
        case ThermostatMode::Fan: return tmFan;
        default: return tmOff;
    }
}

// Unknown falls back to automatic here, where DataThermostatMode falls back to off.
int32_t DataFanMode(ThermostatFanMode FanMode) {
    switch (FanMode) {
        case ThermostatFanMode::Low: return tfmLow;
        case ThermostatFanMode::Mid: return tfmMid;
        case ThermostatFanMode::High: return tfmHigh;
        default: return tfmAuto;
    }
}

// Translates what a thermostat model supports into the platform's lists. Off is listed for every
// model, whatever T.Modes holds, and the other modes follow in the order of kModes. The sets and
// arrays in T are indexed by the database's mode number, the results carry the platform's.
ThermostatOperatingParameters OperatingParametersOf(const TThermostatHelperData& T) {
    ThermostatOperatingParameters p;
    p.AllowedModes.push_back(ThermostatMode::Off);
    for (int32_t mode : kModes) {
        const ThermostatMode cloud = CloudThermostatMode(mode);
        if (T.ModesWithSwingH.Contains(uint8_t(mode))) p.ModesWithHorizontalSwing.push_back(cloud);
        if (T.ModesWithSwingV.Contains(uint8_t(mode))) p.ModesWithVerticalSwing.push_back(cloud);
        if (T.ModesWithTurbo.Contains(uint8_t(mode))) p.ModesWithTurbo.push_back(cloud);
        // The swing and turbo lists above are filled from their own sets without regard to
        // T.Modes; the allowed modes, fan modes and setpoints below need the mode to be in it.
        if (!T.Modes.Contains(uint8_t(mode))) continue;
        p.AllowedModes.push_back(cloud);
        // A mode without fan choices gets no entry at all, not an entry with an empty list.
        if (!T.FanModes[size_t(mode)].Empty()) {
            ThermostatFanCombination fans;
            fans.ThermostatMode = cloud;
            for (int32_t fan : {tfmAuto, tfmLow, tfmMid, tfmHigh})
                if (T.FanModes[size_t(mode)].Contains(uint8_t(fan))) fans.AllowedFanModes.push_back(CloudFanMode(fan));
            p.AllowedFanModes.push_back(std::move(fans));
        }
        // Setpoints are listed only where there is a choice: a mode with one allowed value, or
        // none, gets no entry.
        if (T.AllowedSetpoints[size_t(mode)].size() > 1)
            p.AllowedSetpointValues.push_back({T.AllowedSetpoints[size_t(mode)], cloud});
    }
    return p;
}

// Gives two lists of platform alarm types for one database subtype, and either may be empty or
// hold several. Subtype 109 puts 3 in the first list and 110 puts it in the second; 113 has
// nothing in the first and both 6 and 5 in the second. A subtype not listed gives 999 in both.
TCloudAlarmTypes CloudAlarmTypes(int32_t AlarmSubType) {
    switch (AlarmSubType) {
        case 101: return {{998}, {998}};
        case 103: return {{9}, {9}};
        case 104: return {{10}, {10}};
        case 105: return {{12}, {12}};
        case 106: return {{8}, {8}};
        case 107: return {{11}, {11}};
        case 108: return {{7}, {7}};
        case 109: return {{3}, {}};
        case 110: return {{}, {3}};
        case 111: return {{1}, {}};
        case 112: return {{}, {1}};
        case 113: return {{}, {6, 5}};
        case 114: return {{5}, {6}};
        case 115: return {{6}, {5}};
        default: return {{999}, {999}};
    }
}

DateTimeDT ToDateTimeDT(const DB_DateTime& v) {
    // The values are placed by position, and in the time part the millisecond comes second, before
    // minute and second. Keep this order in step with the members of DateTimeDT.
    return {{v.Date.Day, v.Date.Month, v.Date.Year}, {v.Time.Hour, v.Time.Millisecond, v.Time.Minute, v.Time.Second}};
}

namespace {

// The fields both kinds of sample share; the platform's sample ID is the meter's own.
template <class T>
T meteringValue(const DB_MeteringDataRow& r) {
    T v;
    v.ActiveSummation = r.ActiveSummation;
    v.AverageActivePower = r.AverageActivePower;
    v.AverageCosPhi = r.AverageCosPhi;
    v.AverageCurrent = r.AverageCurrent;
    v.AverageVoltage = r.AverageVoltage;
    v.DurationSeconds = r.DurationSeconds;
    v.MeteringDateTimeUTC = ToDateTimeDT(r.MeteringDateTimeUTC);
    v.MeteringSampleID = r.OriginalSampleID;
    return v;
}

}  // namespace

// Adds the reactive pair to the shared fields; ActiveApparentValue does the same with the apparent
// pair, so one row can be sent in either form.
Pinwheel_EndpointMeteringValue_ActiveReactive ActiveReactiveValue(const DB_MeteringDataRow& r) {
    auto v = meteringValue<Pinwheel_EndpointMeteringValue_ActiveReactive>(r);
    v.AverageReactivePower = r.AverageReactivePower;
    v.ReactiveSummation = r.ReactiveSummation;
    return v;
}

Pinwheel_EndpointMeteringValue_ActiveApparent ActiveApparentValue(const DB_MeteringDataRow& r) {
    auto v = meteringValue<Pinwheel_EndpointMeteringValue_ActiveApparent>(r);
    v.ApparentSummation = r.ApparentSummation;
    v.AverageApparentPower = r.AverageApparentPower;
    return v;
}

// Shows at most four characters and never more than half of the token, followed by an ellipsis.
// Ten characters show four, three show one, and a single character shows none. An empty token
// gives the ellipsis alone.
std::string MaskToken(std::string_view Token) {
    // Whole UTF-8 characters: a cut one would make the log line invalid text.
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the other bytes mark where
    // one starts.
    for (size_t i = 0; i < Token.size(); ++i)
        if ((static_cast<unsigned char>(Token[i]) & 0xC0) != 0x80) starts.push_back(i);
    const size_t shown = std::min<size_t>(4, starts.size() / 2);
    const size_t bytes = shown < starts.size() ? starts[shown] : Token.size();
    return std::string(Token.substr(0, bytes)) + "\xE2\x80\xA6";
}

std::string ScrubTokens(std::string Text, std::initializer_list<std::string_view> Tokens) {
    for (std::string_view token : Tokens) {
        // An empty token would match at every position, and the loop below would go on inserting
        // masks without end.
        if (token.empty()) continue;
        const std::string mask = MaskToken(token);
        // The search resumes behind the inserted mask, because the mask can itself contain the
        // token: a token that is just an ellipsis is masked by an ellipsis and would be found
        // again forever.
        for (size_t at = Text.find(token); at != std::string::npos; at = Text.find(token, at + mask.size()))
            Text.replace(at, token.size(), mask);
    }
    return Text;
}

// Builds the two indexes that the const methods read. byDevice_ holds pointers to the elements of
// endpoints_, so that vector must not change while the builder is in use. values_ takes only
// values of the given endpoints, while allValues_ stays complete for the thermostat models.
TEndpointPacketBuilder::TEndpointPacketBuilder(const std::vector<DB_Endpoint>& Endpoints,
                                               const std::vector<DB_EndpointValue>& Values,
                                               TThermostatLookup Thermostats, TFeedURL FeedURL)
    : endpoints_(Endpoints), allValues_(Values), thermostats_(std::move(Thermostats)), feedURL_(std::move(FeedURL)) {
    for (const DB_Endpoint& e : endpoints_) byDevice_[e.DeviceID].push_back(&e);
    std::unordered_set<int32_t> uploaded;
    for (const DB_Endpoint& e : endpoints_) uploaded.insert(e.EndpointID);
    for (const DB_EndpointValue& v : allValues_)
        if (uploaded.count(v.EndpointID)) values_[v.EndpointID].push_back(v);
}

// Returns a reference, so an endpoint without values gets a shared empty vector that outlives the
// call; lookups in it then yield their defaults.
const std::vector<DB_EndpointValue>& TEndpointPacketBuilder::valuesOf(int32_t EndpointID) const {
    static const std::vector<DB_EndpointValue> none;
    auto it = values_.find(EndpointID);
    return it == values_.end() ? none : it->second;
}

// Makes the packets of one device in endpoint order, the parts of an endpoint directly after its
// main packet. An unknown device gives an empty list, and endpoints without a platform type are
// left out.
std::vector<DeviceDataPacketEndpoint> TEndpointPacketBuilder::BuildEndpointPackets(int32_t DeviceID) const {
    std::vector<DeviceDataPacketEndpoint> packets;
    auto it = byDevice_.find(DeviceID);
    if (it == byDevice_.end()) return packets;
    for (const DB_Endpoint* e : it->second) {
        const bool dimmerDisabled =
            FindEndpointValueBoolean(valuesOf(e->EndpointID), e->EndpointID, EndpointValueType::evtDimmerDisabled, false);
        const std::optional<CloudEndpointType> type = CloudTypeOf(e->EndpointType, dimmerDisabled);
        if (!type) continue;
        DeviceDataPacketEndpoint main = packet(e->Description, e->Address, *type, int64_t(e->Capabilities));
        main.Status = BuildEndpointStatus(*e, *type);
        // A temperature sensor that also measures humidity becomes two packets. A description with
        // '|' supplies both names, field 1 for temperature and field 2 for humidity; without it,
        // "Hall" becomes "Hall (temperature)" and "Hall (humidity)". A blank second field also
        // gets the name with "(humidity)".
        if (e->EndpointType == etTemperatureSensor && (e->Capabilities & ecHumiditySensing)) {
            std::string humidity;
            std::string name = e->Description;
            if (e->Description.find('|') != std::string::npos) {
                name = GetDelimitedField(e->Description, 1, '|');
                humidity = GetDelimitedField(e->Description, 2, '|');
                main.Description = name;
            } else {
                main.Description = e->Description + " (temperature)";
            }
            // Named after the sensor's own name, without the separator.
            if (Trim(humidity).empty()) humidity = name + " (humidity)";
            packets.push_back(std::move(main));
            // The added "b" gives the humidity packet an address different from that of the
            // temperature packet, though both come from one database endpoint.
            DeviceDataPacketEndpoint second = packet(humidity, e->Address + "b", CloudEndpointType::HumiditySensor, 0);
            second.Status = BuildEndpointStatus(*e, CloudEndpointType::HumiditySensor);
            packets.push_back(std::move(second));
            continue;
        }
        packets.push_back(std::move(main));
        if (e->EndpointType == etPowerMeter) {
            // One more packet for each quantity the meter reports: with the voltage bit set,
            // address "M1" adds "M1.v". These packets carry no status values.
            for (const TMeterPart& part : kMeterParts)
                if (e->Capabilities & part.Bit)
                    packets.push_back(packet(e->Description + " (" + part.Word + ")", e->Address + part.Suffix, part.Type, 0));
        }
    }
    return packets;
}

// Chooses the values by the platform type, not the database type, because the two can differ: a
// disabled dimmer arrives as an appliance, and a humidity packet is filled from a temperature
// endpoint. A value that is not stored reads as false or 0, so the platform cannot tell it from a
// real zero.
DeviceDataPacketEndpointStatus TEndpointPacketBuilder::BuildEndpointStatus(const DB_Endpoint& Endpoint,
                                                                          CloudEndpointType CloudType) const {
    const std::vector<DB_EndpointValue>& values = valuesOf(Endpoint.EndpointID);
    const int32_t id = Endpoint.EndpointID;
    auto boolean = [&](EndpointValueType t) { return FindEndpointValueBoolean(values, id, t, false); };
    auto integer = [&](EndpointValueType t) { return FindEndpointValueInt64(values, id, t, 0); };
    auto number = [&](EndpointValueType t) { return FindEndpointValueDouble(values, id, t, 0); };

    DeviceDataPacketEndpointStatus s;
    switch (CloudType) {
        case CloudEndpointType::Appliance:
            s.OnOff.IsOn = boolean(EndpointValueType::evtOn);
            break;
        case CloudEndpointType::Dimmer:
            s.Dimmer.IsOn = boolean(EndpointValueType::evtOn);
            s.Dimmer.DimValue = clampInt32(integer(EndpointValueType::evtDim));
            break;
        case CloudEndpointType::LightSensor:
            // Rescales the stored level so that 255 is sent as 100 and 51 as 20.
            s.ScalarSensor.Value = number(EndpointValueType::evtLightLevel) / 2.55;
            break;
        case CloudEndpointType::CurtainController:
            s.ClosureController.IsMoving = boolean(EndpointValueType::evtOn);
            s.ClosureController.Position = clampInt32(integer(EndpointValueType::evtPosition));
            break;
        case CloudEndpointType::Thermostat: {
            DeviceDataPacketThermostat& t = s.Thermostat;
            t.Mode = CloudThermostatMode(integer(EndpointValueType::evtThermostatMode));
            t.FanMode = CloudFanMode(integer(EndpointValueType::evtThermostatFanMode));
            t.Setpoint = number(EndpointValueType::evtThermostatDesiredTempC);
            t.AmbientTemperature = number(EndpointValueType::evtMeasuredTemperatureC);
            // The lookup is optional; without it the operating parameters stay at their defaults.
            // The model gets allValues_, not just this endpoint's values, so it can also consult
            // those of other endpoints.
            if (thermostats_)
                t.OperatingParameters =
                    OperatingParametersOf(thermostats_(Endpoint.DeviceModel).ThermostatData(Endpoint, allValues_));
            break;
        }
        case CloudEndpointType::Camera:
            if (feedURL_) s.Camera.FeedURL = feedURL_(id);
            break;
        case CloudEndpointType::TemperatureSensor:
            s.ScalarSensor.Value = number(EndpointValueType::evtMeasuredTemperatureC);
            break;
        case CloudEndpointType::IASSensor: {
            // A zone with no stored state reads as 0 and is therefore reported as idle; a number
            // other than 0 and 1 is reported as unknown.
            const int64_t state = integer(EndpointValueType::evtIASZoneState);
            s.IASSensor.State = state == 0 ? IASSensorState::Idle : state == 1 ? IASSensorState::Active
                                                                             : IASSensorState::Unknown;
            break;
        }
        case CloudEndpointType::HumiditySensor:
            s.ScalarSensor.Value = number(EndpointValueType::evtHumidityPercentage);
            break;
        default:
            break;
    }
    return s;
}

// Virtual devices are skipped even if they were selected. A device for which the builder finds no
// endpoints is still sent, with an empty endpoint list.
std::vector<DeviceDataPacketDevice> BuildDevicePackets(const std::vector<DB_Device>& Devices,
                                                       const TEndpointPacketBuilder& Builder,
                                                       const std::vector<DB_FirmwareVersionEntry>& Firmware) {
    std::unordered_map<int32_t, const std::string*> versions;
    // The map points at the strings inside Firmware and is used only during this call. emplace
    // keeps the first entry if a device occurs twice.
    for (const DB_FirmwareVersionEntry& f : Firmware) versions.emplace(f.DeviceID, &f.CurrentVersion);
    std::vector<DeviceDataPacketDevice> packets;
    packets.reserve(Devices.size());
    for (const DB_Device& d : Devices) {
        if (d.Technology == dtVirtual) continue;
        DeviceDataPacketDevice p;
        p.Address = d.Address;
        p.Description = d.Description;
        p.DeviceModel = d.DeviceModel;
        p.IsOnline = d.IsOnline;
        p.Endpoints = Builder.BuildEndpointPackets(d.DeviceID);
        auto version = versions.find(d.DeviceID);
        p.FirmwareVersion = version != versions.end() ? *version->second : "0.0.0.0";
        packets.push_back(std::move(p));
    }
    return packets;
}

}  // namespace nc
