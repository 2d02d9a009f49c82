/*
 * Keeps a cached picture of one thermostat and changes it through the relay. Connect must succeed
 * after a token is set and before values are read; the thermostat's own path also needs a serial
 * number. The value getters go through Fresh, whose Refresh reloads the fields together once the
 * interval is over. The mode and temperature setters PUT a small JSON object and update the cache
 * only after parseAnswer accepts the reply, so a failed change leaves it as it was.
 */
#include "controlserver/ipext/NestThermostat.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "controlserver/ipext/NestServerWS_ClientProxy.h"
#include "foundation/JsonIO.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr const char* Disconnected = "This operation cannot be performed while the thermostat is disconnected.";
constexpr const char* NoSerial = "This operation cannot be performed without a serial number set.";

// An empty secret returns early because find would match it at every position and the loop would
// never finish. Stepping 3 ahead skips the asterisks just written: with secret "abc", "x abc y"
// becomes "x *** y" and the search resumes at 5.
std::string masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3) text.replace(at, secret.size(), "***");
    return text;
}

// An "error" member raises even when the call itself went through, and "message" is preferred as
// its text: {"error":"a","message":"b"} raises "Nest: b".
TJsonNode parseAnswer(const std::string& text) {
    TJsonNode node;
    if (!JsonParse(text, node) || !node.is_object()) throw Exception("The Nest service's answer is no JSON object");
    auto error = node.find("error");
    if (error != node.end()) {
        auto message = node.find("message");
        throw Exception("Nest: " + JsonTextValue(message != node.end() ? *message : *error));
    }
    return node;
}

// A number Nest sends, or its text.
std::optional<double> numberAt(const TJsonNode& node, const char* name) {
    auto at = node.find(name);
    if (at == node.end()) return std::nullopt;
    if (at->is_number()) {
        const double v = at->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    if (at->is_string()) return ParseDotNumber(at->get<std::string>());
    return std::nullopt;
}

// The serial becomes part of a request path, so a '/' or '?' in it would change which document is
// addressed. The cast is needed because isalnum is undefined for negative char values.
bool isSerial(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

}  // namespace

std::string NestModeText(TNestThermostatMode Mode) {
    switch (Mode) {
        case ntmHeat: return "heat";
        case ntmCool: return "cool";
        case ntmHeatCool: return "heat-cool";
        default: return "off";
    }
}

TNestThermostat::TNestThermostat(IClock& Clock, const TExtensionSettings& Settings, std::shared_ptr<TAbortSignal> Abort)
    : clock_(Clock), loginHost_(Settings.NestLoginHost), FProxy(std::make_unique<NestService_ClientProxy>(Settings.PortalHost)) {
    FProxy->ConnectTimeout = FProxy->SendTimeout = FProxy->ReceiveTimeout = Settings.SoapCallMs;
    FProxy->TotalTimeout = Settings.SoapCallMs;
    FProxy->Abort = std::move(Abort);
}

// Defined here because destroying FProxy needs the complete proxy type, which the header only
// declares.
TNestThermostat::~TNestThermostat() { Disconnect(); }

// Rethrows a failure as a plain Exception that keeps only the text, with the current token masked;
// callers can't tell the original exception type.
template <class F>
std::string TNestThermostat::Relay(F&& Call) {
    try {
        return Call();
    } catch (const std::exception& e) {
        throw Exception(masked(e.what(), FAccessToken));
    }
}

void TNestThermostat::SetAccessToken(const std::string& Value) {
    if (Value == FAccessToken) return;
    // The session belongs to the old token, so Connect is needed again before the next read.
    Disconnect();
    FAccessToken = Value;
}

void TNestThermostat::Connect() {
    if (FActive) return;
    // The document is dropped; only its acceptance counts. A raise here leaves FActive false.
    parseAnswer(Relay([&] { return FProxy->NestGet(FAccessToken, ""); }));
    FActive = true;
    FNextCheck = 0;  // the first read refreshes
}

void TNestThermostat::RequireActive() const {
    if (!FActive) throw Exception(Disconnected);
}

std::string TNestThermostat::ThermostatPath() const {
    if (FSerialNumber.empty()) throw Exception(NoSerial);
    if (!isSerial(FSerialNumber)) throw Exception("Invalid thermostat serial number");
    return "devices/thermostats/" + FSerialNumber + "/";
}

std::vector<TNextThermostatEntry> TNestThermostat::EnumThermostats() {
    RequireActive();
    const TJsonNode root = parseAnswer(Relay([&] { return FProxy->NestGet(FAccessToken, ""); }));
    std::vector<TNextThermostatEntry> list;
    auto devices = root.find("devices");
    if (devices == root.end() || !devices->is_object()) return list;
    auto thermostats = devices->find("thermostats");
    if (thermostats == devices->end() || !thermostats->is_object()) return list;
    // The member key is the serial number. An entry without name_long is still listed, with an
    // empty description.
    for (auto it = thermostats->begin(); it != thermostats->end(); ++it) {
        std::string name;
        if (it.value().is_object())
            if (auto n = it.value().find("name_long"); n != it.value().end()) name = JsonTextValue(*n);
        list.push_back({it.key(), name});
    }
    return list;
}

std::string TNestThermostat::GetLoginURL(const std::string& ClientID, const std::string& State) const {
    return "https://" + loginHost_ + "/login/oauth2?client_id=" + ClientID + "&state=" + State;
}

std::string TNestThermostat::GetAccessToken(const std::string& AuthorizationCode, const std::string& ClientID,
                                            const std::string& ClientSecret) {
    const std::string reply = Relay([&] { return FProxy->NestGetAccessToken(AuthorizationCode, ClientID, ClientSecret); });
    const TJsonNode node = parseAnswer(reply);
    auto token = node.find("access_token");
    if (token == node.end() || !token->is_string()) throw Exception("The Nest service answered no access token");
    return token->get<std::string>();
}

void TNestThermostat::Refresh() {
    RequireActive();
    if (clock_.NowMs() < FNextCheck) return;
    const std::string path = ThermostatPath();
    const TJsonNode t = parseAnswer(Relay([&] { return FProxy->NestGet(FAccessToken, path); }));
    // Set only after a good answer, so a failed refresh is tried again on the next read. An answer
    // at tick 5000 holds until 125000.
    FNextCheck = clock_.NowMs() + RefreshMs;
    ++refreshes_;
    auto boolean = [&](const char* name) {
        auto at = t.find(name);
        return at != t.end() && at->is_boolean() && at->get<bool>();
    };
    FCanHeat = boolean("can_heat");
    FCanCool = boolean("can_cool");
    FHasFan = boolean("has_fan");
    FAmbientTemp = numberAt(t, "ambient_temperature_c");
    FDesiredTemp = numberAt(t, "target_temperature_c");
    FDesiredTempLo = numberAt(t, "target_temperature_low_c");
    FDesiredTempHi = numberAt(t, "target_temperature_high_c");
    FMode.reset();
    if (auto m = t.find("hvac_mode"); m != t.end() && m->is_string()) {
        const std::string text = LowerCase(m->get<std::string>());
        // Any other text counts as off, while a missing or non-string mode leaves FMode empty.
        FMode = text == "heat" ? ntmHeat : text == "cool" ? ntmCool : text == "heat-cool" ? ntmHeatCool : ntmOff;
    }
    FFanMode.reset();
    if (auto f = t.find("fan_timer_active"); f != t.end() && f->is_boolean()) FFanMode = f->get<bool>() ? nfmOn : nfmAuto;
}

// Fresh takes the field by reference, so the value read after its Refresh is the new one.
bool TNestThermostat::CanHeat() { return Fresh(FCanHeat); }
bool TNestThermostat::CanCool() { return Fresh(FCanCool); }
std::optional<double> TNestThermostat::AmbientTemp() { return Fresh(FAmbientTemp); }
std::optional<double> TNestThermostat::DesiredTemp() { return Fresh(FDesiredTemp); }
std::optional<double> TNestThermostat::DesiredTempLo() { return Fresh(FDesiredTempLo); }
std::optional<double> TNestThermostat::DesiredTempHi() { return Fresh(FDesiredTempHi); }
std::optional<TNestThermostatMode> TNestThermostat::Mode() { return Fresh(FMode); }
std::optional<TNestThermostatFanMode> TNestThermostat::FanMode() { return Fresh(FFanMode); }

void TNestThermostat::SetMode(TNestThermostatMode AMode) {
    // Mode() also raises when not connected and refreshes when due. An empty mode compares
    // unequal, so the change is sent.
    if (Mode() == AMode) return;
    const std::string path = ThermostatPath();
    parseAnswer(Relay([&] { return FProxy->NestPut(FAccessToken, path, "{\"hvac_mode\":\"" + NestModeText(AMode) + "\"}"); }));
    FMode = AMode;
}

// Temperatures equal at one decimal are not sent again.
void TNestThermostat::SetDesiredTemp(double Temp) {
    RequireActive();
    auto tenth = [](double v) { return std::round(v * 10); };
    // With 21 held, 21.04 rounds to 210 tenths as 21 does and is dropped, while 21.06 gives 211
    // and is sent. With no target held, the value is sent.
    if (FDesiredTemp && tenth(Temp) == tenth(*FDesiredTemp)) return;
    const std::string path = ThermostatPath();
    parseAnswer(Relay([&] { return FProxy->NestPut(FAccessToken, path, "{\"target_temperature_c\":" + DotNumberText(Temp) + "}"); }));
    FDesiredTemp = Temp;
}

void TNestThermostat::SetDesiredTempRange(double TempLo, double TempHi) {
    RequireActive();
    const std::string path = ThermostatPath();
    // Both bounds travel in one request, and are sent even when unchanged.
    parseAnswer(Relay([&] {
        return FProxy->NestPut(FAccessToken, path,
                               "{\"target_temperature_low_c\":" + DotNumberText(TempLo) +
                                   ",\"target_temperature_high_c\":" + DotNumberText(TempHi) + "}");
    }));
    FDesiredTempLo = TempLo;
    FDesiredTempHi = TempHi;
}

}  // namespace nc
