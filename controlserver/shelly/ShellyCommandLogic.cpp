/*
 * Translates between the program's requests and endpoints and the web interface of Shelly devices.
 * GetShellyRequestPath turns a request into a path with its query, and MaskShellyQuery replaces
 * secret-looking values in such a query. In the other direction ApplyShellyStatus picks the parts
 * of a JSON status that the model has, and a TApplier writes them to the target while it collects
 * a summary text. Both directions start from ShellyModelNumber and both fix which endpoint number
 * stands for which relay or roller, so these mappings have to change together.
 */
#include "controlserver/shelly/ShellyCommandLogic.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <fmt/format.h>
#include <optional>

#include "foundation/DateTimeUtil.h"
#include "foundation/JsonIO.h"
#include "model/RecordHelpers.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

// ---- models -------------------------------------------------------------------------------------

struct TModel {
    // Text is compared as a whole, so the two forms of the SHSW-25, "-SW" and "-CC", are separate
    // models with separate numbers.
    const char* Text;
    uint8_t Number;
};
// In the order they are looked for.
constexpr std::array<TModel, 11> Models = {{{"SHSW-1", 8},
                                            {"SHSW-L", 9},
                                            {"SHSW-PM", 5},
                                            {"SHSW-25-SW", 6},
                                            {"SHSW-25-CC", 7},
                                            {"SHPLG2-1", 1},
                                            {"SHPLG-S", 2},
                                            {"SHMOS-01", 4},
                                            {"SHDW-2", 3},
                                            {"SHEM-3", 10},
                                            {"SHDM-2", 11}}};

// These values must equal the numbers in Models, since nothing else ties the two together:
// "SHSW-25-SW" is looked up as 6 and then handled as mSwitch25. The value 0 is kept free for an
// unknown model.
enum : uint8_t {
    mPlug2 = 1,
    mPlugS = 2,
    mDoorWindow = 3,
    mMotion = 4,
    mSwitchPM = 5,
    mSwitch25 = 6,
    mRoller25 = 7,
    mSwitch1 = 8,
    mSwitchL = 9,
    mEnergyMeter = 10,
    mDimmer = 11,
};

// One relay at index 0.
bool oneRelay(uint8_t m) {
    // mSwitch25 is not in this list because it has two relays, and the endpoint number has to
    // choose between them.
    return m == mPlug2 || m == mPlugS || m == mSwitchPM || m == mSwitch1 || m == mSwitchL || m == mEnergyMeter;
}

// ---- status members -----------------------------------------------------------------------------

const TJsonNode* member(const TJsonNode* node, const char* name) {
    // Accepting null lets lookups be nested, as in member(member(&Status, "sensor"), "state"): a
    // gap at any level comes out as null. The result points into the caller's tree and lives no
    // longer than that tree.
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(name);
    return it == node->end() ? nullptr : &*it;
}

// Null stands for a missing array, an index past its end and an entry that is not an object alike.
// With a single entry in "meters", index 1 gives null and the meter is reported as no data.
const TJsonNode* element(const TJsonNode& status, const char* array, size_t index) {
    const TJsonNode* list = member(&status, array);
    if (!list || !list->is_array() || index >= list->size()) return nullptr;
    const TJsonNode* e = &(*list)[index];
    return e->is_object() ? e : nullptr;
}

// Only a real JSON number passes: "12" in quotes, true and null all give nothing. Values that are
// not finite are dropped here so that the arithmetic further on starts from finite ones.
std::optional<double> number(const TJsonNode* node) {
    if (!node || !node->is_number()) return std::nullopt;
    const double v = node->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Only a JSON true or false passes; 1 or "on" counts as no data and is not converted.
std::optional<bool> boolean(const TJsonNode* node) {
    if (!node || !node->is_boolean()) return std::nullopt;
    return node->get<bool>();
}

std::optional<std::string> text(const TJsonNode* node) {
    if (!node || !node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

// A sensor's own "is_valid": only an explicit true or its absence counts as valid.
bool valid(const TJsonNode* node) {
    // Any other value, such as false, 1 or "true" in quotes, makes the sensor invalid.
    const TJsonNode* flag = member(node, "is_valid");
    return !flag || (flag->is_boolean() && flag->get<bool>());
}

// Clamping comes before the cast because converting a double that does not fit the integer type is
// undefined. Halves go to the even neighbour in the default rounding mode, so 2.5 becomes 2, and
// 5e9 becomes 2147483647.
int64_t whole(double v) {
    return int64_t(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

// Whole numbers as integers ("1000000000", not "1e+09"), others in their shortest form.
std::string decimal(double v) {
    // Below 1e15 a whole double is exact and fits int64_t, so the cast loses nothing: 230.0 gives
    // "230".
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return fmt::format("{}", int64_t(v));
    return ShortestFloatText(v);
}

// ---- applying -------------------------------------------------------------------------------------

class TApplier {
public:
    TApplier(IShellyStatusTarget& target, const DB_Device& device, const TJsonNode& status,
             const std::vector<DB_Endpoint>& endpoints, TDateTime nowUTC)
        : target_(target), device_(device), status_(status), endpoints_(endpoints) {
        // The times are taken once, so that all meter samples written from one status carry the
        // same UTC time, local time and sample number.
        utc_ = DateTimeToDBDateTime(nowUTC);
        local_ = DateTimeToDBDateTime(UTCToLocal(nowUTC));
        // Whole seconds since 1970; the millisecond keeps an exact second from falling a second short.
        sampleID_ = int32_t(std::clamp(std::floor((nowUTC.Value - 25569.0) * 86400.0 + 0.001), 0.0, double(INT32_MAX)));
    }

    // The endpoint with that number, 0 when the device has none.
    int32_t endpoint(int ep) const {
        // An address that is not a number becomes -1 and matches none of the endpoint numbers used
        // here. The first match wins, and the callers take 0 as a sign to skip the part without a
        // write or a summary piece.
        for (const auto& e : endpoints_)
            if (StrToIntDef(e.Address, -1) == ep) return e.EndpointID;
        return 0;
    }

    void piece(std::string p) {
        // Empty pieces are skipped so that no stray separator appears; two pieces join as
        // "relay=on; meter_power=12.5". The result is void, which lets the methods below report
        // and leave in one return statement.
        if (p.empty()) return;
        if (!summary_.empty()) summary_ += "; ";
        summary_ += p;
    }
    std::string summary() const { return summary_; }

    void relay(int ep, const TJsonNode* e, const std::string& name) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        // A null e needs no test of its own, as member passes it on and it ends up as no data.
        const auto on = boolean(member(e, "ison"));
        if (!on) return piece(name + "=no data");
        target_.SetEndpointValueBoolean(id, evtOn, *on);
        piece(name + "=" + (*on ? "on" : "off"));
    }

    void roller(int ep, const TJsonNode* e, const std::string& name) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        if (!e) return piece(name + "=no data");
        // Movement and position are handled apart, so a status that lacks one of them still
        // delivers the other.
        if (const auto state = text(member(e, "state"))) {
            // Only "open" and "close" mean that the roller is running; any other text, "stop" for
            // instance, counts as standing still.
            const bool moving = *state == "open" || *state == "close";
            target_.SetEndpointValueBoolean(id, evtOn, moving);
            piece(name + "_moving=" + (moving ? "yes" : "no"));
        } else {
            piece(name + "_moving=no data");
        }
        if (const auto current = number(member(e, "current_pos"))) {
            // Above 100 the roller has lost its place: it is where it last went.
            int64_t position = std::max<int64_t>(whole(*current), 0);
            // A position of 101 with last_direction "close" becomes 0; with another direction, or
            // none, it becomes 100. Negative positions were already raised to 0 above.
            if (position > 100) position = text(member(e, "last_direction")) == "close" ? 0 : 100;
            target_.SetEndpointValueInteger(id, evtPosition, position);
            piece(fmt::format("{}_position={}", name, position));
        } else {
            piece(name + "_position=no data");
        }
    }

    void light(int ep, const TJsonNode* e) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        if (!e) return piece("light=no data");
        // Switch state and brightness are independent, so the brightness is stored even while the
        // light is off or its state is missing.
        if (const auto on = boolean(member(e, "ison"))) {
            target_.SetEndpointValueBoolean(id, evtOn, *on);
            piece(std::string("ison=") + (*on ? "on" : "off"));
        } else {
            piece("ison=no data");
        }
        if (const auto level = number(member(e, "brightness"))) {
            target_.SetEndpointValueInteger(id, evtDim, whole(*level));
            piece(fmt::format("brightness={}", whole(*level)));
        } else {
            piece("brightness=no data");
        }
    }

    // The power meter of a relay, plug or dimmer; the device counts watt-minutes.
    void meter(int ep, const TJsonNode* e, const std::string& name, double voltage) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        if (!e) return piece(name + "=no data");
        // Validity is tested before the numbers, so that a meter that declares itself invalid is
        // named as such in the summary and its figures are not stored.
        if (!valid(e)) return piece(name + "_is_valid=false");
        const auto power = number(member(e, "power"));
        const auto total = number(member(e, "total"));
        if (!power || !total) return piece(name + "=no data");
        // Watt-minutes to watt-hours: a total of 120 becomes 2.
        const double energy = *total / 60.0;
        // A voltage of 0 stands for unknown. The current then stays 0 instead of coming from a
        // division by zero; with 460 W at 230 V it is 2 A.
        const double current = voltage > 0 ? *power / voltage : 0.0;
        // The status gives one energy and one power figure, so each is passed twice, once for the
        // active and once for the apparent value.
        target_.MeteringRegisterSumationDelivered_ActiveApparent(id, sampleID_, local_, utc_, 0, energy, energy, voltage,
                                                                 current, *power, *power, 0.0);
        piece(name + "_power=" + decimal(*power));
        piece(name + "_total=" + decimal(energy));
        // An unknown voltage is left out of the summary altogether, so that it does not read as a
        // measured 0.
        if (voltage > 0) piece(name + "_voltage=" + decimal(voltage));
    }

    // One phase of the three-phase energy meter; it counts watt-hours.
    void energyMeter(int ep, const TJsonNode* e, const std::string& name) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        if (!e) return piece(name + "=no data");
        if (!valid(e)) return piece(name + "_is_valid=false");
        const auto power = number(member(e, "power"));
        const auto total = number(member(e, "total"));
        const auto voltage = number(member(e, "voltage"));
        const auto current = number(member(e, "current"));
        const auto pf = number(member(e, "pf"));
        // All five readings are required: one missing figure drops the whole sample, so no partly
        // filled record is written.
        if (!power || !total || !voltage || !current || !pf) return piece(name + "=no data");
        // The device gives a fraction and the target gets a percentage: 0.95 becomes 95.
        const double powerFactor = *pf * 100.0;
        double reactive = 0.0;
        // Reactive power follows from S² = P² + Q². With 2 A at 230 V and 276 W, S is 460 and the
        // result is sqrt(211600 - 76176) = 368. Rounded readings can make P slightly larger than
        // the product, so S is raised to at least P and the root stays real. With negative power
        // the result is left at 0.
        if (*power >= 0) {
            const double apparent = std::max(std::fabs(*current * *voltage), *power);
            reactive = std::sqrt(std::max(apparent * apparent - *power * *power, 0.0));
        }
        // Readings so large that their products overflow are no readings.
        if (!std::isfinite(reactive) || !std::isfinite(powerFactor)) return piece(name + "=no data");
        // Unlike in meter, the total goes in undivided, because this device already counts in
        // watt-hours.
        target_.MeteringRegisterSumationDelivered_ActiveReactive(id, sampleID_, local_, utc_, 0, *total, 0.0, *voltage,
                                                                 *current, *power, reactive, powerFactor);
        piece(name + "_total=" + decimal(*total));
        piece(name + "_active_power=" + decimal(*power));
        piece(name + "_reactive_power=" + decimal(reactive));
        piece(name + "_voltage=" + decimal(*voltage));
        piece(name + "_current=" + decimal(*current));
        piece(name + "_pf=" + decimal(powerFactor));
    }

    // The reading of a sensor object ("lux", "tmp"); its piece when there is none.
    std::optional<double> reading(const std::string& object, const char* value) {
        // On failure this adds the summary piece itself, so callers just return; they add their
        // own piece only after a value came back. Each sensor thus leaves one piece either way.
        const TJsonNode* sensor = member(&status_, object.c_str());
        if (!sensor || !sensor->is_object()) {
            piece(object + "=no data");
            return std::nullopt;
        }
        if (!valid(sensor)) {
            piece(object + "=not_valid");
            return std::nullopt;
        }
        const auto v = number(member(sensor, value));
        if (!v) piece(object + "=no data");
        return v;
    }

    void lightLevel(int ep) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        const auto value = reading("lux", "value");
        if (!value) return;
        // Negative lux counts as 0, since -4 would already ask for the logarithm of 0.
        const double counted = std::max(*value, 0.0);
        // A logarithmic scale that fits one byte: 0 lux gives 0, 36 lux gives 60 * log10(10) = 60
        // and 396 lux gives 120. Very bright readings stop at 255. The summary below shows the
        // measured lux, not this level.
        const double level = std::min(255.0, std::nearbyint(60.0 * std::log10(counted / 4.0 + 1.0)));
        target_.SetEndpointValueInteger(id, evtLightLevel, int64_t(level));
        piece("lux=" + decimal(*value));
    }

    void temperature(int ep) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        const auto celsius = reading("tmp", "tC");
        if (!celsius) return;
        target_.SetEndpointValueDouble(id, evtMeasuredTemperatureC, *celsius);
        piece("tmp=" + decimal(*celsius));
    }

    void zone(int ep, std::optional<bool> open, const std::string& shown) {
        const int32_t id = endpoint(ep);
        if (!id) return;
        // An empty optional means that the state could not be read; the endpoint then keeps the
        // value it had, and shown is ignored.
        if (!open) return piece("state=no data");
        target_.SetEndpointValueBoolean(id, evtIASZoneState, *open);
        piece("state=" + shown);
    }

    void firmware() {
        const TJsonNode* update = member(&status_, "update");
        if (!update || !update->is_object()) return;
        const std::string running = text(member(update, "old_version")).value_or("");
        const std::string latest = text(member(update, "new_version")).value_or("");
        // An empty version is not stored, so a status without "old_version" does not write a blank
        // one. Both pieces are still added, with nothing after the equals sign if the text is
        // missing.
        if (!running.empty()) target_.StoreAppVersion(device_.Address, running);
        piece("old_version=" + running);
        piece("new_version=" + latest);
    }

private:
    // This and the next three members are references, so what they refer to must outlive the
    // applier; ApplyShellyStatus keeps it as a local for a single call.
    IShellyStatusTarget& target_;
    const DB_Device& device_;
    const TJsonNode& status_;
    const std::vector<DB_Endpoint>& endpoints_;
    DB_DateTime utc_, local_;
    // Seconds since 1970, held within 0 and INT32_MAX: half a day into 2 January 1970 gives
    // 129600.
    int32_t sampleID_ = 0;
    std::string summary_;
};

}  // namespace

uint8_t ShellyModelNumber(std::string_view DeviceModel) {
    for (const auto& m : Models)
        if (SameText(DeviceModel, m.Text)) return m.Number;
    // No entry of the enum is 0, so an unknown model fails each model test that follows.
    return 0;
}

bool ShellyCustomQuery(const TShellyRequest& Request, std::string& Query) {
    // The text ends at the first zero byte of the field. Query is assigned only on success, so a
    // refused request leaves the caller's string as it was.
    const std::string query = wire::ZeroTerminated(Request.Request.As<TShellyCustomCommandRequest>().Query);
    if (query.starts_with('/')) return false;
    // A space or control character would break up a request line, and '#' would start a fragment.
    // Where char is signed, bytes from 0x80 up are negative and caught by the first test; where it
    // is unsigned, the second one catches them.
    for (char c : query)
        if (c <= ' ' || c >= 0x7F || c == '#' || c == '\\') return false;
    Query = query;
    return true;
}

bool GetShellyRequestPath(const TShellyRequest& Request, std::string_view DeviceModel, std::string& Path) {
    const uint8_t model = ShellyModelNumber(DeviceModel);
    const int n = Request.EndpointNumber;
    const bool relays = oneRelay(model);
    // Model 6 has relays 0 and 1, model 7 rollers; both are addressed by endpoint number - 1.
    const bool indexed = (model == mSwitch25 || model == mRoller25) && n >= 1;
    std::string path;
    // Both helpers leave path empty when the model cannot do what is asked, and the test at the
    // end turns that into false. Endpoint 2 of a model 6 gives "relay/1?turn=on"; a one-relay
    // model gets relay 0 whatever the endpoint number.
    auto turn = [&](const char* how) {
        if (relays) path = fmt::format("relay/0?turn={}", how);
        else if (model == mSwitch25 && indexed) path = fmt::format("relay/{}?turn={}", n - 1, how);
        else if (model == mDimmer) path = fmt::format("light/0?turn={}", how);
    };
    auto roller = [&](const std::string& what) {
        // The argument brings its own "?" or "/", so endpoint 1 gives "roller/0?go=open" or
        // "roller/0/calibrate". Without a valid endpoint number the index would be negative, which
        // indexed rules out.
        if (model == mRoller25 && indexed) path = fmt::format("roller/{}{}", n - 1, what);
    };
    switch (Request.RequestType) {
        case srqPollStatus: path = "status"; break;
        case srqReboot: path = "reboot"; break;
        case srqGetFirmwareVersion: path = "ota"; break;
        case srqCustomCommand:
            // This case returns by itself and so bypasses the test for an empty path below;
            // whether the text is accepted is decided by ShellyCustomQuery alone.
            if (!ShellyCustomQuery(Request, path)) return false;
            Path = path;
            return true;
        case srqTurnOn: turn("on"); break;
        case srqTurnOff: turn("off"); break;
        case srqToggle: turn("toggle"); break;
        case srqSetAutoOff: {
            const int seconds = Request.Request.As<TShellySetAutoOffRequest>().ValueSeconds;
            if (relays) path = fmt::format("settings/relay/0?auto_off={}", seconds);
            else if (model == mSwitch25 && indexed) path = fmt::format("settings/relay/{}?auto_off={}", n - 1, seconds);
            else if (model == mDimmer) path = fmt::format("settings/light/0?auto_off={}", seconds);
            break;
        }
        case srqCurtainOpen: roller("?go=open"); break;
        case srqCurtainClose: roller("?go=close"); break;
        case srqCurtainStop: roller("?go=stop"); break;
        case srqCurtainPosition:
            // A position outside the range is pulled to its nearest end, so 120 is sent as 100.
            roller(fmt::format("?go=to_pos&roller_pos={}",
                               std::clamp(Request.Request.As<TShellyCurtainPositionRequest>().Position, 0, 100)));
            break;
        case srqCurtainCalibrate: roller("/calibrate"); break;
        case srqDim:
            if (model == mDimmer)
                path = fmt::format("light/0?turn=on&brightness={}",
                                   std::clamp(Request.Request.As<TShellyDimRequest>().DimValue, 0, 100));
            break;
        case srqSetDimRate: {
            // Seconds become whole milliseconds, 1.5 giving transition=1500. A negative, infinite
            // or too large value leaves path empty, so the request is refused and not clamped.
            const double ms = Request.Request.As<TShellySetDimRateRequest>().ValueSeconds * 1000.0;
            if (model == mDimmer && std::isfinite(ms) && ms >= 0 && ms <= double(INT32_MAX))
                path = fmt::format("settings/?transition={}", int64_t(std::nearbyint(ms)));
            break;
        }
        // There is no path for this request, so it ends in false.
        case srqListDevices: break;
    }
    // An empty path means that model, endpoint number or value did not fit the request. Path is
    // written only after this test and keeps its old content on failure.
    if (path.empty()) return false;
    Path = path;
    return true;
}

std::string MaskShellyQuery(std::string_view Query) {
    // Text without a question mark has no fields and comes back unchanged.
    const size_t question = Query.find('?');
    if (question == std::string_view::npos) return std::string(Query);
    std::string out(Query.substr(0, question + 1));
    std::string_view rest = Query.substr(question + 1);
    // Fields are copied in their order, empty ones included, so the masked text keeps the shape of
    // the query: "a?Key=abc&x=1" becomes "a?Key=***&x=1".
    for (bool first = true;; first = false) {
        const size_t amp = rest.find('&');
        const std::string_view field = rest.substr(0, amp);
        if (!first) out += '&';
        const size_t eq = field.find('=');
        const std::string name = LowerCase(field.substr(0, eq));
        // The words are searched anywhere in the lower-cased name, so "wifi_password" is masked,
        // and so is a harmless name that happens to contain "key".
        const bool secret = name.find("pass") != std::string::npos || name.find("key") != std::string::npos ||
                            name.find("token") != std::string::npos;
        // A field without an equals sign has no value to replace and is copied as it stands.
        out += secret && eq != std::string_view::npos ? std::string(field.substr(0, eq + 1)) + "***" : std::string(field);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

void ApplyShellyStatus(IShellyStatusTarget& DataService, const DB_Device& Device, std::string_view DeviceModel,
                       std::string& Summary, const TJsonNode& Status, const std::vector<DB_Endpoint>& Endpoints,
                       TDateTime NowUTC) {
    TApplier a(DataService, Device, Status, Endpoints, NowUTC);
    const uint8_t model = ShellyModelNumber(DeviceModel);
    // Read from the top level of the status; the 0 given for a missing voltage is what meter takes
    // as unknown.
    auto voltage = [&] { return number(member(&Status, "voltage")).value_or(0.0); };
    switch (model) {
        case mPlug2:
        case mPlugS:
        case mSwitchPM:
            // The first argument is the endpoint number, the last index the place in the device's
            // array. Endpoints that the device record lacks are passed over.
            a.relay(1, element(Status, "relays", 0), "relay");
            a.meter(2, element(Status, "meters", 0), "meter", 0.0);
            break;
        case mSwitch1:
        case mSwitchL: a.relay(1, element(Status, "relays", 0), "relay"); break;
        case mSwitch25:
            // Relays take endpoints 1 and 2, which matches the endpoint number - 1 used for the
            // relay index in GetShellyRequestPath; the meters follow as 3 and 4.
            a.relay(1, element(Status, "relays", 0), "relay1");
            a.relay(2, element(Status, "relays", 1), "relay2");
            a.meter(3, element(Status, "meters", 0), "meter1", voltage());
            a.meter(4, element(Status, "meters", 1), "meter2", voltage());
            break;
        case mRoller25: a.roller(1, element(Status, "rollers", 0), "roller"); break;
        case mEnergyMeter:
            a.relay(1, element(Status, "relays", 0), "relay1");
            a.energyMeter(2, element(Status, "emeters", 0), "meterA");
            a.energyMeter(3, element(Status, "emeters", 1), "meterB");
            a.energyMeter(4, element(Status, "emeters", 2), "meterC");
            break;
        case mDimmer:
            a.light(1, element(Status, "lights", 0));
            a.meter(2, element(Status, "meters", 0), "meter", voltage());
            break;
        case mDoorWindow: {
            const TJsonNode* flag = member(&Status, "is_valid");
            // The whole status is given up here: no endpoint is written and no firmware version is
            // stored. Only a missing flag or an explicit true goes on.
            if (flag && !(flag->is_boolean() && flag->get<bool>())) {
                Summary = "is_valid=false";
                return;
            }
            const auto state = text(member(member(&Status, "sensor"), "state"));
            // The zone value is true when open, so "close" gives false. A missing state is handed
            // on as an empty optional and reported as no data.
            a.zone(1, state ? std::optional<bool>(!SameText(*state, "close")) : std::nullopt, state.value_or(""));
            a.lightLevel(2);
            a.temperature(3);
            break;
        }
        case mMotion: {
            // A missing "sensor" object and a motion value that is not a boolean both end as an
            // empty optional, so zone writes nothing.
            const auto motion = boolean(member(member(&Status, "sensor"), "motion"));
            a.zone(1, motion, motion.value_or(false) ? "true" : "false");
            a.lightLevel(2);
            break;
        }
        // Returns before the firmware step, so for an unknown model the target is not touched at
        // all.
        default: Summary = "Unsupported model " + std::string(DeviceModel); return;
    }
    // Runs after the model's own parts, which puts the version pieces at the end of the summary.
    a.firmware();
    Summary = a.summary();
}

}  // namespace nc
