/*
 * Converts between an enumeration's ordinals and its stored codes through the tables of a
 * TEnumInfo. Writing indexes a table by the ordinal; reading scans the same table in ordinal
 * order, so of equal codes the lowest ordinal wins. A value without a counterpart raises an
 * Exception that names the enumeration.
 */
#include "model/EnumInfo.h"

#include <string>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

[[noreturn]] void raiseOrdinal(const TEnumInfo& info, int ordinal) {
    throw Exception("Enumeration " + std::string(info.Name) + " has no stored code for ordinal " +
                    std::to_string(ordinal));
}

}  // namespace

int32_t EnumToCode(const TEnumInfo& info, int ordinal) {
    // An enumeration without number codes has an empty Codes span, so any ordinal raises here
    // instead of reading past the table.
    if (ordinal < 0 || size_t(ordinal) >= info.Codes.size()) raiseOrdinal(info, ordinal);
    return info.Codes[size_t(ordinal)];
}

std::string_view EnumToTextCode(const TEnumInfo& info, int ordinal) {
    if (ordinal < 0 || size_t(ordinal) >= info.TextCodes.size()) raiseOrdinal(info, ordinal);
    return info.TextCodes[size_t(ordinal)];
}

// DBToAlarmPartitionStatus raises through this as well, with a name of its own and no TEnumInfo.
void RaiseEnumCodeError(std::string_view enumName, int32_t code) {
    throw Exception("Cannot convert integer value \"" + std::to_string(code) + "\" to enumeration " +
                    std::string(enumName));
}

int EnumFromCode(const TEnumInfo& info, int32_t code) {
    for (size_t i = 0; i < info.Codes.size(); ++i)
        if (info.Codes[i] == code) return int(i);
    RaiseEnumCodeError(info.Name, code);
}

int EnumFromTextCode(const TEnumInfo& info, std::string_view code) {
    for (size_t i = 0; i < info.TextCodes.size(); ++i)
        if (SameText(info.TextCodes[i], code)) return int(i);
    throw Exception("Cannot convert UnicodeString value \"" + std::string(code) + "\" to enumeration " +
                    std::string(info.Name));
}

}  // namespace nc
