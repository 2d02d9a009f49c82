#pragma once
// The stored forms that are not one code per value: font-style sets as letters, and the states of
// an alarm partition. The per-value conversions (AlarmSourceToDB, DBToAlarmSource, …) are generated
// with the enumerations.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/generated/Enums.h"

namespace nc {

// "B", "I", "U", "S" for the styles present, in that order.
std::string FontStylesToDB(const TFontStyles& styles);
// Each of the upper-case letters anywhere in the text adds its style; everything else is ignored.
TFontStyles DBToFontStyles(std::string_view text);

// An alarm partition's state: 0 disarmed, 1 to 3 armed, 4 in alarm; any other code raises.
int32_t DBToAlarmPartitionStatus(int32_t code);

}  // namespace nc
