/*
 * Turns alarm numbers into the English texts and the severity that go with them. A subtype's text
 * depends on the source as well, its severity on the number alone. The functions are plain
 * switches without shared state.
 */
#include "model/Alarms.h"

#include <fmt/printf.h>

namespace nc {

std::string AlarmSourceText(AlarmSource source) {
    switch (source) {
    case AlarmSource::asDevice: return "Endpoint alarm";
    case AlarmSource::asInternal: return "Server alarm";
    }
    return fmt::sprintf("Alarm type %d", int(source));
}

std::string AlarmSubTypeText(AlarmSource source, int32_t subType) {
    if (source == AlarmSource::asDevice) {
        switch (subType) {
        case 101: return "Informational message";
        case 103: return "Unsupported message length (too long)";
        case 104: return "Invalid command";
        case 105: return "Operation is not allowed as broadcast";
        case 106: return "Invalid endpoint number";
        case 107: return "Incorrect parameter";
        case 108: return "Load failure";
        case 109: return "Overheating detected. Outputs have been shut down";
        case 110: return "The device returned to acceptable temperature parameters";
        case 111: return "The device is offline";
        case 112: return "The device is online";
        case 113: return "The battery level is normal";
        case 114: return "The battery level is low";
        case 115: return "The battery level is critical";
        case 255: return "Unspecified alarm";
        // A device number outside the table goes on to the numbered text at the end, so 120 gives
        // "Alarm subtype 120".
        default: break;
        }
    } else if (source == AlarmSource::asInternal) {
        if (subType == 1) return "Server process exception";
    } else {
        // A source that is neither of the two gets an empty text, not the numbered one.
        return {};
    }
    return fmt::sprintf("Alarm subtype %d", subType);
}

// The table covers device subtypes. The source is not passed in, so an internal alarm's 1 would
// reach the default and count as information. The battery subtypes rise in step: 113 is
// information, 114 a warning and 115 an error.
AlarmSeverity AlarmSubTypeSeverity(int32_t subType) {
    switch (subType) {
    case 103:
    case 104:
    case 105:
    case 106:
    case 107:
    case 115: return AlarmSeverity::asError;
    case 108:
    case 109:
    case 111:
    case 114:
    case 255: return AlarmSeverity::asWarning;
    default: return AlarmSeverity::asInformation;
    }
}

std::string AlarmSeverityText(AlarmSeverity severity) {
    switch (severity) {
    case AlarmSeverity::asInformation: return "Information";
    case AlarmSeverity::asWarning: return "Warning";
    case AlarmSeverity::asError: return "Error";
    }
    return {};
}

}  // namespace nc
