/*
 * Translates between the endpoint's values in Celsius and a thermostat that speaks JSON over HTTP
 * in Fahrenheit. Work polls the state, flattens the reply to a map of names and texts, and
 * ApplyStatus stores what it finds there and corrects the clock. Commands go out through Post, and
 * their values are stored only after the thermostat has answered with success. FMode ties the two
 * together: polls and mode commands set it, and it decides which set point is read or written.
 */
#include "controlserver/ipext/EndpointControlExtensionRadioThermostat.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "foundation/JsonIO.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr int64_t MaxReply = 64 * 1024;
constexpr int64_t SecondsPerWeek = 7 * 86400;
// The thermostat's modes.
constexpr int Off = 0, Heat = 1, Cool = 2, Auto = 3;

// Walks nested objects depth first, so {"time":{"day":2}} becomes "time.day" with the text "2".
// Arrays and nulls are left out, which makes them look like values that were not sent.
void flatten(const TJsonNode& node, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string name = prefix.empty() ? it.key() : prefix + "." + it.key();
        const TJsonNode& value = it.value();
        if (value.is_object())
            flatten(value, name, out);
        else if (!value.is_array() && !value.is_null())
            out[name] = JsonTextValue(value);
    }
}

std::optional<double> numberOf(const std::map<std::string, std::string>& status, const char* name) {
    auto at = status.find(name);
    if (at == status.end()) return std::nullopt;
    return ParseDotNumber(at->second);
}

std::optional<int> integerOf(const std::map<std::string, std::string>& status, const char* name) {
    const std::optional<double> v = numberOf(status, name);
    // A fraction such as 2.5 is no integer and counts as missing. The bound of a million keeps the
    // conversion to int within range.
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 1e6) return std::nullopt;
    return int(*v);
}

}  // namespace

std::map<std::string, std::string> FlattenThermostatReply(const std::string& Body) {
    TJsonNode node;
    if (!JsonParse(Body, node) || !node.is_object()) throw Exception("The thermostat's reply is no JSON object");
    std::map<std::string, std::string> out;
    flatten(node, "", out);
    return out;
}

// Searches the upper-cased text instead of parsing it, so the reply need not be valid JSON. At
// most one space may stand between the colon and the 0, and a marker followed by something else
// does not end the search.
bool ThermostatAnsweredSuccess(const std::string& Reply) {
    static constexpr std::string_view marker = "\"SUCCESS\":";
    const std::string upper = UpperCase(Reply);
    for (size_t at = upper.find(marker); at != std::string::npos; at = upper.find(marker, at + 1)) {
        size_t p = at + marker.size();
        if (p < upper.size() && upper[p] == ' ') ++p;
        if (p < upper.size() && upper[p] == '0') return true;
    }
    return false;
}

TCT30Control::TCT30Control(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device)
    : TThermostatControlExtension(Host, Endpoint, Device) {
    const std::string host = Trim(FDeviceAddress.substr(0, FDeviceAddress.find(':')));
    const uint16_t port = Host.Settings().ThermostatPort;
    // An unusable host leaves FURL empty; the constructor does not raise, and Client reports the
    // address at each use instead. A port setting of 0 leaves the port out of the URL.
    if (IsPlainHost(host, false)) FURL = "http://" + host + (port ? ":" + std::to_string(port) : "") + "/";
}

TCT30Control::~TCT30Control() = default;

void TCT30Control::Start() {
    const int32_t stored = GetMode();
    // Taken from the endpoint's stored mode, so that a set-point command arriving before the first
    // poll knows which set point to write. Stored modes other than heat and cool count as off here
    // until a poll tells more.
    FMode = stored == 2 ? Heat : stored == 3 ? Cool : Off;
}

THTTPClient& TCT30Control::Client() {
    if (FURL.empty()) throw Exception(fmt::sprintf("Invalid thermostat address \"%s\"", FDeviceAddress));
    if (!FHTTPClient) {
        FHTTPClient = std::make_unique<THTTPClient>(ConfiguredPeerListeners());
        const int32_t total = FHost.Settings().DeviceRequestMs;
        // Each step has its own limit, but none may exceed the total: with a total of 3000 ms,
        // connecting gets 3000 and sending 2000.
        FHTTPClient->ConnectTimeout = std::min(5000, total);
        FHTTPClient->SendTimeout = std::min(2000, total);
        FHTTPClient->ReceiveTimeout = std::min(5000, total);
        FHTTPClient->TotalTimeout = total;
        FHTTPClient->MaxBodySize = MaxReply;
        FHTTPClient->Abort = FHost.Abort();
    }
    return *FHTTPClient;
}

// A poll that fails or finds no state is tried again after RetryMs.
bool TCT30Control::Work() {
    const int64_t now = Tick();
    if (now < FStatusTimeout) return false;
    // The retry time is set first, so that every way out of a failed poll leaves it in place; only
    // a state that was applied shortens it to PollMs.
    FStatusTimeout = now + RetryMs;
    try {
        int status = 0;
        std::string message;
        const std::string body = Client().Get(FURL + "tstat", status, message);
        if (status < 200 || status > 299 || Trim(body).empty()) {
            Log(fmt::sprintf("the thermostat answered its state with %d %s and %d bytes", status, message,
                             int(body.size())));
            return false;
        }
        ApplyStatus(FlattenThermostatReply(body));
        FStatusTimeout = Tick() + PollMs;
        return true;
    } catch (const std::exception& e) {
        Log(e.what());
        return false;
    }
}

// A value the thermostat did not send is not stored.
void TCT30Control::ApplyStatus(const std::map<std::string, std::string>& Status) {
    const std::optional<int> tmode = integerOf(Status, "tmode");
    if (tmode) {
        FMode = *tmode;
        // The endpoint numbers the modes differently: the thermostat's 0, 1 and 2 become 0, 2 and
        // 3, and every other value becomes 1.
        StoreMode(FMode == Off ? 0 : FMode == Heat ? 2 : FMode == Cool ? 3 : 1);
    }
    // A thermostat fan mode of 0 is stored as 1, any other as 4. SetFanMode goes the other way
    // with 1 to 0 and the rest to 2.
    if (const std::optional<int> fmode = integerOf(Status, "fmode")) StoreFanMode(*fmode == 0 ? 1 : 4);
    if (const std::optional<double> temp = numberOf(Status, "temp")) StoreMeasuredTemperature(FahrenheitToCelsius(*temp));
    // Without the mode it is not known which set point is the one in force.
    const char* setPoint = !tmode ? nullptr : FMode == Heat ? "t_heat" : FMode == Cool ? "t_cool" : nullptr;
    if (setPoint)
        if (const std::optional<double> t = numberOf(Status, setPoint))
            StoreDesiredTemperature(FahrenheitToCelsius(*t));
    SetClockWhenOff(Status);
}

// Compared over the week, so a clock a minute behind at midnight is not a day off.
void TCT30Control::SetClockWhenOff(const std::map<std::string, std::string>& Status) {
    const std::optional<int> day = integerOf(Status, "time.day"), hour = integerOf(Status, "time.hour"),
                             minute = integerOf(Status, "time.minute");
    if (!day || !hour || !minute) return;
    const time_t t = std::time(nullptr);
    struct tm local{};
    localtime_r(&t, &local);
    // tm_wday counts from Sunday as 0, so Sunday becomes 6 and Monday 0.
    const int today = (local.tm_wday + 6) % 7;  // 0 Monday
    const int64_t now = int64_t(today) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int64_t theirs = int64_t(*day) * 86400 + int64_t(*hour) * 3600 + int64_t(*minute) * 60;
    // At 30 s into Monday, a thermostat showing Sunday 23:59 stands at 604740 s. The difference of
    // -604710 wraps to 90 s, within the tolerance. The second remainder is needed because % keeps
    // the sign of a negative difference.
    int64_t off = ((now - theirs) % SecondsPerWeek + SecondsPerWeek) % SecondsPerWeek;
    off = std::min(off, SecondsPerWeek - off);
    // The wrap would hide a day outside 0 to 6, since day 7 looks like Monday, so such a day has
    // the clock set whatever the difference.
    if (off <= ClockToleranceS && *day >= 0 && *day <= 6) return;
    // A failure here is only logged: the values of this poll are already stored, and the clock is
    // compared again at the next one.
    try {
        PostConfirmed("tstat/time", fmt::sprintf("{\"day\":%d,\"hour\":%d,\"minute\":%d}", today, local.tm_hour,
                                                 local.tm_min));
        Log(fmt::sprintf("thermostat clock set (it was %d seconds off)", int(off)));
    } catch (const std::exception& e) {
        Log(std::string("setting the thermostat clock: ") + e.what());
    }
}

std::string TCT30Control::Post(const std::string& Path, const std::string& Body) {
    THTTPClient& client = Client();
    int status = 0;
    std::string message;
    std::string reply = client.Post(FURL + Path, Body, status, message);
    if (status < 200 || status > 299) throw Exception(fmt::sprintf("The thermostat answered %d %s", status, message));
    return reply;
}

void TCT30Control::PostConfirmed(const std::string& Path, const std::string& Body) {
    if (!ThermostatAnsweredSuccess(Post(Path, Body))) throw Exception("The thermostat refused the request");
}

// The set point of the mode, then the hold, which goes also when the set point was refused.
void TCT30Control::SendSetPoint(int ThermostatMode, double Value) {
    // The thermostat is sent whole degrees: 21 C is 69.8 F and goes out as 70.
    const double fahrenheit = std::round(CelsiusToFahrenheit(Value));
    const bool confirmed = ThermostatAnsweredSuccess(
        Post("tstat", fmt::sprintf("{\"%s\":%d}", ThermostatMode == Heat ? "t_heat" : "t_cool", int(fahrenheit))));
    try {
        Post("tstat", "{\"hold\":1}");
    } catch (const std::exception& e) {
        Log(std::string("holding the set point: ") + e.what());
    }
    if (!confirmed) throw Exception("The thermostat refused the set point");
}

void TCT30Control::SetDesiredTemperature(double Value) {
    if (FMode != Heat && FMode != Cool)
        throw Exception("The thermostat takes a set point only in heat or cool mode");
    // The wanted value is stored unrounded; the next poll replaces it with what the thermostat
    // reports, so 21 may come back as 21.1.
    SendSetPoint(FMode, Value);
    StoreDesiredTemperature(Value);
}

// Heat and cool are set through their set point; off and auto through the mode itself.
void TCT30Control::SetMode(int32_t Value) {
    const int mode = Value == 0 ? Off : Value == 2 ? Heat : Value == 3 ? Cool : Auto;
    // Sends the endpoint's current desired temperature as t_heat or t_cool.
    if (mode == Heat || mode == Cool)
        SendSetPoint(mode, GetDesiredTemperature());
    else
        PostConfirmed("tstat/tmode", fmt::sprintf("{\"tmode\":%d}", mode));
    // Reached only when nothing above raised, so a refused change leaves both FMode and the stored
    // mode as they were.
    FMode = mode;
    StoreMode(Value);
}

void TCT30Control::SetFanMode(int32_t Value) {
    PostConfirmed("tstat/fmode", fmt::sprintf("{\"fmode\":%d,\"hold\":1}", Value == 1 ? 0 : 2));
    StoreFanMode(Value);
}

}  // namespace nc
