/*
 * Gives the endpoint extensions their common ground: access to the data service, log lines, the
 * choice of a class by device model, and strict conversion of texts. Reads and metering samples go
 * through the host's Ask and Call, so the extension waits and a failure reaches it. Measured and
 * set values go through StoreValue to the host's Store and are not waited for. The name in the log
 * lines is the one member here that changes after construction, and it has a lock of its own.
 */
#include "controlserver/ipext/ControlServerExtensions.h"

#include <charconv>
#include <cmath>
#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "model/EnumInfo.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

// ---- the data service ----------------------------------------------------------------------------

TIPDataAccess::TIPDataAccess() = default;
TIPDataAccess::~TIPDataAccess() = default;

DB_Endpoint TIPDataAccess::GetEndpoint(int32_t EndpointID) { return DataService().GetEndpoint(EndpointID); }
int32_t TIPDataAccess::StoreEndpoint(const DB_Endpoint& Endpoint) { return DataService().StoreEndpoint(Endpoint); }
double TIPDataAccess::GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType) {
    return DataService().GetEndpointValueDouble(EndpointID, ValueType);
}

// ---- the base ------------------------------------------------------------------------------------

TEndpointControlExtension::TEndpointControlExtension(TExtensionHost& Host, const DB_Endpoint& Endpoint,
                                                     const DB_Device& Device)
    : FHost(Host),
      FDevice(Device),
      FEndpoint(Endpoint),
      FTechnology(Endpoint.Technology),
      FDeviceAddress(Endpoint.DeviceAddress),
      FEndpointAddress(Endpoint.Address),
      name_(Endpoint.Description) {}

TEndpointControlExtension::~TEndpointControlExtension() = default;

// Changes the log name only; FEndpoint is const and keeps the description the extension was made
// with.
void TEndpointControlExtension::SetEndpointName(const std::string& Name) {
    std::lock_guard lock(nameLock_);
    name_ = Name;
}

// Swallows every failure because it is called from catch blocks, where a second exception would
// take the place of the one being handled.
void TEndpointControlExtension::Log(const std::string& Text) const {
    try {
        std::string name;
        {
            // Held for the copy alone, so that DeviceModel and the server log run without it.
            std::lock_guard lock(nameLock_);
            name = name_;
        }
        ServerLog(fmt::sprintf("Control server/%s (%s): %s", DeviceModel(), name, Text));
    } catch (...) {
    }
}

// Waits for the registration, unlike StoreValue, so a caller that gets past this call knows the
// sample was taken.
void TEndpointControlExtension::RegisterMeteringSample(int32_t MeteringSampleID, TDateTime LocalDateTime,
                                                       TDateTime UTCDateTime, int32_t DurationSeconds,
                                                       double ActiveSummation, double ReactiveSummation,
                                                       double AverageVoltage, double AverageCurrent,
                                                       double AverageActivePower, double AverageReactivePower,
                                                       double PowerFactor) {
    const int32_t id = FEndpoint.EndpointID;
    const DB_DateTime local = DateTimeToDBDateTime(LocalDateTime), utc = DateTimeToDBDateTime(UTCDateTime);
    // Capturing by reference is right only because Call returns after the function has run; with
    // Store the references would outlive this frame.
    FHost.Call(fmt::sprintf("registering metering sample %d of endpoint %d", MeteringSampleID, id),
               [&](TIPDataAccess& data) {
                   data.MeteringRegisterSumationDelivered_ActiveReactive(
                       id, MeteringSampleID, local, utc, DurationSeconds, ActiveSummation, ReactiveSummation,
                       AverageVoltage, AverageCurrent, AverageActivePower, AverageReactivePower, PowerFactor);
               });
}

void TEndpointControlExtension::StoreMeasuredTemperature(double Value) { StoreValue(evtMeasuredTemperatureC, Value); }

// Gives what the database holds, not what the device reports, and keeps the calling strand waiting
// for the answer.
double TThermostatControlExtension::GetDesiredTemperature() {
    const int32_t id = EndpointID();
    return FHost.Ask<double>("reading the desired temperature", [id](TIPDataAccess& data) {
        return data.GetEndpointValueDouble(id, evtThermostatDesiredTempC);
    });
}

int32_t TThermostatControlExtension::GetMode() {
    const int32_t id = EndpointID();
    return FHost.Ask<int32_t>("reading the thermostat mode", [id](TIPDataAccess& data) {
        return int32_t(data.GetEndpointValueInteger(id, evtThermostatMode));
    });
}

// The argument's type picks the operation in StoreValue: a double is written as a double value,
// the int32_t codes below as integers.
void TThermostatControlExtension::StoreDesiredTemperature(double Value) { StoreValue(evtThermostatDesiredTempC, Value); }
void TThermostatControlExtension::StoreMode(int32_t Value) { StoreValue(evtThermostatMode, Value); }
void TThermostatControlExtension::StoreFanMode(int32_t Value) { StoreValue(evtThermostatFanMode, Value); }

// ---- the registry -----------------------------------------------------------------------------

void TEndpointControlExtensionRegistry::RegisterEndpointControlExtension(TEndpointControlExtensionClass Class) {
    // Duplicates are not checked; the search goes in order of registration, so the earlier class
    // wins.
    classes_.push_back(std::move(Class));
}

// The result points into the vector, so a later registration can invalidate it. Register all
// classes before keeping one.
const TEndpointControlExtensionClass& TEndpointControlExtensionRegistry::FindEndpointControlExtension(
    const std::string& DeviceModel) const {
    for (const auto& c : classes_)
        if (SameText(c.DeviceModel, DeviceModel)) return c;
    throw Exception(fmt::sprintf("Could not find an endpoint control class for device model \"%s\"", DeviceModel));
}

// ---- helpers ----------------------------------------------------------------------------------

bool IsPlainHost(const std::string& Text, bool PortAllowed) {
    std::string host = Text;
    // The first colon splits the text, so an IPv6 address such as "::1" leaves ":1" as its port
    // and is refused.
    const size_t colon = Text.find(':');
    if (colon != std::string::npos) {
        if (!PortAllowed) return false;
        const std::string port = Text.substr(colon + 1);
        int value = 0;
        // The digit check keeps out signs and blanks, and five digits cannot overflow an int. "0"
        // and "65536" fail the range, and "host:" fails as empty.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            !TryStrToInt(port, value) || value < 1 || value > 65535)
            return false;
        host = Text.substr(0, colon);
    }
    // The empty test must come first, as front and back need at least one character.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' || host.back() == '.' ||
        host.back() == '-')
        return false;
    // The cast matters: isalnum is undefined for a negative char. Refusing "/", "@" and "?" keeps
    // the text from reaching into other parts of a URL.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return host.find("..") == std::string::npos;
}

std::optional<double> ParseDotNumber(const std::string& Text) {
    const std::string t = Trim(Text);
    if (t.empty()) return std::nullopt;
    double value = 0;
    // from_chars does not accept a leading plus, so it is stepped over; "+" alone then leaves
    // nothing to parse and fails.
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
    // The whole text must be used up: "21,5" stops at the comma and gives nothing. "inf" and "nan"
    // do parse, hence the test for finite.
    if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string DotNumberText(double Value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, Value);
    // The shortest form of a double fits the buffer easily. It may have an exponent where that is
    // shorter: 100000 becomes "1e+05".
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

}  // namespace nc
