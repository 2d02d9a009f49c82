#pragma once
// The texts of alarm sources, subtypes and severities that alarm mails and alarm types show, and the
// severity of a device alarm's subtype. A maker device's alarm identifier n up to 154 arrives as the
// subtype n + 100, so 101 to 108 and 255 are the devices' own identifiers.
#include <cstdint>
#include <string>

#include "model/generated/Enums.h"

namespace nc {

// "Endpoint alarm", "Server alarm".
std::string AlarmSourceText(AlarmSource source);
std::string AlarmSubTypeText(AlarmSource source, int32_t subType);
AlarmSeverity AlarmSubTypeSeverity(int32_t subType);
// "Information", "Warning", "Error".
std::string AlarmSeverityText(AlarmSeverity severity);

}  // namespace nc
