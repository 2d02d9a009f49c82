#pragma once
// Small pure routines on the data model's records: date-time conversions, value pairs, the named
// parameters of plan objects, permission keys, password hashes and a few tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/generated/Records.h"
#include "platform/DateTime.h"

namespace nc {

struct TFormatSettings;

void ClearDBDate(DB_Date& date);
void ClearDBDateTime(DB_DateTime& dateTime);
// True when Day, Month or Year is 0, whatever the time holds.
bool IsEmptyDBDateTime(const DB_DateTime& dateTime);

DB_Date DateTimeToDBDate(TDateTime value);
// Millisecond is always 0.
DB_Time DateTimeToDBTime(TDateTime value);
DB_DateTime DateTimeToDBDateTime(TDateTime value);
// Raise EConvertError for an invalid (or empty) date or time; test IsEmptyDBDateTime first.
TDateTime DBDateToDateTime(const DB_Date& date);
TDateTime DBTimeToDateTime(const DB_Time& time);
TDateTime DBDateTimeToDateTime(const DB_DateTime& dateTime);

// FormatDateTime, then an ASCII small letter at the start becomes a capital.
std::string FormatDateTimeCapitalized(std::string_view format, TDateTime value);
std::string FormatDateTimeCapitalized(std::string_view format, TDateTime value, const TFormatSettings& settings);

// Names compare ignoring case; the first match wins.
std::string GetValuePairValue(const std::vector<DB_ValuePair>& pairs, std::string_view name, std::string_view def);
// The default when the pair is missing or holds no integer.
int32_t GetValuePairInteger(const std::vector<DB_ValuePair>& pairs, std::string_view name, int32_t def);
// Replaces the value of the first match, keeping its spelling of the name; else appends a pair.
void SetValuePairValue(std::vector<DB_ValuePair>& pairs, std::string_view name, std::string_view value);
void SetValuePairInteger(std::vector<DB_ValuePair>& pairs, std::string_view name, int32_t value);

std::string PlanObjectWeatherLocation(const DB_PlanObject& object);
std::string PlanObjectSkin(const DB_PlanObject& object);
bool PlanObjectUsesFahrenheit(const DB_PlanObject& object);
// "hh:nn" when the object has none.
std::string PlanObjectDateTimeFormat(const DB_PlanObject& object);

std::string PlanPermissionID(int32_t planID);
std::string ScenePermissionID(int32_t sceneID);
std::string MacroPermissionID(int32_t macroID);
std::string EndpointReadPermissionID(int32_t endpointID);
std::string EndpointWritePermissionID(int32_t endpointID);
// Endpoint types that take commands; only they get the write permission key.
bool IsOperableEndpointType(int32_t endpointType);

bool StringArrayContainsText(const std::vector<std::string>& items, std::string_view text);
int32_t ByteSetCount(const TechnologySet& set);

struct TWeekDays {
    bool Sunday = false, Monday = false, Tuesday = false, Wednesday = false, Thursday = false, Friday = false,
         Saturday = false;
    friend bool operator==(const TWeekDays&, const TWeekDays&) = default;
};
// Bits 6 down to 0 of a WeekDays mask are Sunday to Saturday; bit 7 is ignored.
TWeekDays DecodeWeekDayMask(uint8_t mask);

// The stored form of a password: Base64 of the SHA-1 of its UTF-16LE code units; empty for an empty
// password.
std::string HashPassword(std::string_view password);

}  // namespace nc
