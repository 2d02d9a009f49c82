#pragma once
// An enumeration as the serializers know it: its type name and its values' declared names by ordinal.
#include <span>
#include <string_view>

namespace nc {

struct TEnumTypeInfo {
    std::string_view Name;
    std::span<const std::string_view> Names;
};

}  // namespace nc
