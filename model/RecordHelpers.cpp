/*
 * Converts the model's date and time records, looks up and changes named value pairs, and derives
 * permission keys and password hashes. The functions keep no state between calls. The pair
 * functions and the plan object readers all end in findPair, which alone decides which pair a name
 * means. The conversions from TDateTime decode the value once and take the date and time parts
 * from that one result.
 */
#include "model/RecordHelpers.h"

#include <openssl/evp.h>

#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

void ClearDBDate(DB_Date& date) { date = DB_Date{}; }

void ClearDBDateTime(DB_DateTime& dateTime) { dateTime = DB_DateTime{}; }

bool IsEmptyDBDateTime(const DB_DateTime& dateTime) {
    // One zero part is enough, so a partly filled date counts as empty too: Day 0, Month 5, Year
    // 2024 gives true.
    return dateTime.Date.Day == 0 || dateTime.Date.Month == 0 || dateTime.Date.Year == 0;
}

DB_Date DateTimeToDBDate(TDateTime value) {
    TCivilDateTime c = DecodeDateTime(value);
    return DB_Date{c.Day, c.Month, c.Year};
}

DB_Time DateTimeToDBTime(TDateTime value) {
    TCivilDateTime c = DecodeDateTime(value);
    // The decoded milliseconds are left out, not rounded: 10:15:30.750 becomes 10:15:30.000, so a
    // round trip through DB_Time loses the fraction.
    return DB_Time{c.Hour, c.Minute, c.Second, 0};
}

DB_DateTime DateTimeToDBDateTime(TDateTime value) {
    TCivilDateTime c = DecodeDateTime(value);
    return DB_DateTime{DB_Date{c.Day, c.Month, c.Year}, DB_Time{c.Hour, c.Minute, c.Second, 0}};
}

TDateTime DBDateToDateTime(const DB_Date& date) { return EncodeDate(date.Year, date.Month, date.Day); }

TDateTime DBTimeToDateTime(const DB_Time& time) {
    return EncodeTime(time.Hour, time.Minute, time.Second, time.Millisecond);
}

TDateTime DBDateTimeToDateTime(const DB_DateTime& dateTime) {
    // EncodeDateTime keeps the time counting forward from midnight before 1899-12-30 too, where a
    // plain sum of the two would run backwards.
    const DB_Date& d = dateTime.Date;
    const DB_Time& t = dateTime.Time;
    return EncodeDateTime(TCivilDateTime{d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.Millisecond});
}

std::string FormatDateTimeCapitalized(std::string_view format, TDateTime value) {
    return FormatDateTimeCapitalized(format, value, SystemFormatSettings());
}

std::string FormatDateTimeCapitalized(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    std::string text = FormatDateTime(format, value, settings);
    // Letters outside ASCII start with a UTF-8 byte beyond this range and stay as they are, so no
    // multi-byte character is damaged.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

namespace {

// The pointer leads into the vector, so it is good only until the vector grows or goes away.
const DB_ValuePair* findPair(const std::vector<DB_ValuePair>& pairs, std::string_view name) {
    for (const DB_ValuePair& p : pairs)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

}  // namespace

std::string GetValuePairValue(const std::vector<DB_ValuePair>& pairs, std::string_view name, std::string_view def) {
    const DB_ValuePair* p = findPair(pairs, name);
    return std::string(p ? std::string_view(p->Value) : def);
}

int32_t GetValuePairInteger(const std::vector<DB_ValuePair>& pairs, std::string_view name, int32_t def) {
    int value;
    // The default goes in as text and is parsed back, so a missing pair takes the same path as a
    // stored one: with def 5 the look-up gives "5", then 5. A stored text such as "abc" fails to
    // parse and gives def directly.
    return TryStrToInt(GetValuePairValue(pairs, name, std::to_string(def)), value) ? value : def;
}

void SetValuePairValue(std::vector<DB_ValuePair>& pairs, std::string_view name, std::string_view value) {
    // The cast is allowed because pairs itself is not const here; it lets one search serve both
    // reading and writing.
    if (auto* p = const_cast<DB_ValuePair*>(findPair(pairs, name))) {
        p->Value = value;
        return;
    }
    // Reached only when no pair matched, so this function never adds a second pair under a name
    // that differs just in case.
    pairs.push_back(DB_ValuePair{std::string(name), std::string(value)});
}

void SetValuePairInteger(std::vector<DB_ValuePair>& pairs, std::string_view name, int32_t value) {
    SetValuePairValue(pairs, name, std::to_string(value));
}

std::string PlanObjectWeatherLocation(const DB_PlanObject& object) {
    return GetValuePairValue(object.Parameters, "WeatherLocation", "");
}

std::string PlanObjectSkin(const DB_PlanObject& object) { return GetValuePairValue(object.Parameters, "Skin", ""); }

bool PlanObjectUsesFahrenheit(const DB_PlanObject& object) {
    // A lower-case "f" counts too. A missing pair reads as "C", and any text other than F gives
    // false.
    return SameText(GetValuePairValue(object.Parameters, "TemperatureUnit", "C"), "F");
}

std::string PlanObjectDateTimeFormat(const DB_PlanObject& object) {
    return GetValuePairValue(object.Parameters, "DateTimeFormat", "hh:nn");
}

std::string PlanPermissionID(int32_t planID) { return "Plan_" + std::to_string(planID); }
std::string ScenePermissionID(int32_t sceneID) { return "Scene_" + std::to_string(sceneID); }
std::string MacroPermissionID(int32_t macroID) { return "Macro_" + std::to_string(macroID); }
// The suffix keeps the two rights on one endpoint apart: endpoint 12 has the keys "Endpoint_12_R"
// and "Endpoint_12_W".
std::string EndpointReadPermissionID(int32_t endpointID) { return "Endpoint_" + std::to_string(endpointID) + "_R"; }
std::string EndpointWritePermissionID(int32_t endpointID) { return "Endpoint_" + std::to_string(endpointID) + "_W"; }

// A type not listed is not operable, so a new endpoint type that takes commands must be added
// here.
bool IsOperableEndpointType(int32_t endpointType) {
    switch (endpointType) {
    case etAppliance:
    case etDimmer:
    case etColorDimmer:
    case etIRTransceiver:
    case etCurtainController:
    case etThermostat:
    case etCamera:
    case etAlarmController:
    case etDoorLock: return true;
    default: return false;
    }
}

bool StringArrayContainsText(const std::vector<std::string>& items, std::string_view text) {
    for (const std::string& item : items)
        if (SameText(item, text)) return true;
    return false;
}

int32_t ByteSetCount(const TechnologySet& set) { return int32_t(set.Count()); }

TWeekDays DecodeWeekDayMask(uint8_t mask) {
    auto bit = [mask](int n) { return (mask >> n & 1) != 0; };
    // The fields are filled by position, so their order in TWeekDays must stay Sunday to Saturday.
    // Mask 0x41 has bits 6 and 0 set and gives Sunday and Saturday.
    return TWeekDays{bit(6), bit(5), bit(4), bit(3), bit(2), bit(1), bit(0)};
}

std::string HashPassword(std::string_view password) {
    // Has to leave before the digest: SHA-1 of no bytes is still a 20-byte value, and an empty
    // password would get a non-empty hash.
    if (password.empty()) return {};
    std::u16string units = Utf8ToUtf16(password);
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    // Writes the low byte first whatever the machine's byte order: "A" becomes 41 00 in hex.
    // Another order or encoding would change the digest, and hashes already stored would no longer
    // match.
    for (char16_t u : units) {
        bytes.push_back(uint8_t(u & 0xFF));
        bytes.push_back(uint8_t(u >> 8));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw Exception("SHA-1 digest failed");
    // EVP_Digest sets length, 20 for SHA-1, while the buffer has room for the largest digest; just
    // the bytes written are encoded.
    return Base64Encode(digest, length);
}

}  // namespace nc
