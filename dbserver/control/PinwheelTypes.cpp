/*
 * Turns a command response ordinal into text for display, falling back to the decimal number when
 * it has no name.
 */
#include "dbserver/control/PinwheelTypes.h"

namespace nc {

std::string CommandResponseTypeName(CommandResponseType value) {
    switch (value) {
        case CommandResponseType::Success: return "Success";
        case CommandResponseType::Error: return "Error";
        case CommandResponseType::Unsupported: return "Unsupported";
    }
    return std::to_string(static_cast<int32_t>(value));
}

}  // namespace nc
