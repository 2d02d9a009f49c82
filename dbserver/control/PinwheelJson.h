#pragma once
// The JSON forms of the cloud platform's records (PinwheelTypes.h), walked from each record's
// field list. Writing: members in field order, enumerations as ordinals, texts and numbers as
// JsonWrite writes them. Reading: see PinwheelTypes.h.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/JsonIO.h"
#include "platform/Exception.h"

namespace nc {

namespace pinwheel_json {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
concept Record = requires { T::Fields(); };

template <class T>
constexpr bool IsScalar = std::is_same_v<T, bool> || std::is_enum_v<T> || std::is_same_v<T, int32_t> ||
                          std::is_same_v<T, int64_t> || std::is_same_v<T, double>;

template <class T>
T ReadScalar(const TJsonNode& node, const char* name) {
    using J = TJSONSerializer;
    if constexpr (std::is_same_v<T, bool>) return J::Read_Boolean(&node);
    else if constexpr (std::is_enum_v<T>) return T(J::Read_Integer(&node, name));
    else if constexpr (std::is_same_v<T, int32_t>) return J::Read_Integer(&node, name);
    else if constexpr (std::is_same_v<T, int64_t>) return J::Read_Int64(&node, name);
    else return J::Read_Double(&node);
}

}  // namespace pinwheel_json

template <class T>
void ReadPinwheelMember(const TJsonNode& object, const char* name, T& out);
template <class T>
void AppendPinwheelMember(std::string& out, bool& first, const char* name, const T& value);

// Appends the value's JSON text, streamed from the field lists without building a tree (a home's
// upload holds thousands of records).
template <class T>
void AppendPinwheelJson(std::string& out, const T& value) {
    using namespace pinwheel_json;
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, int64_t(value)).ptr;
        out.append(digits, end);
    } else if constexpr (std::is_same_v<T, std::string>) {
        JsonWriteStringTo(out, value);
    } else if constexpr (std::is_same_v<T, double>) {
        JsonWriteDoubleTo(out, value);
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            AppendPinwheelJson(out, value[i]);
        }
        out += ']';
    } else {
        static_assert(Record<T>);
        out += '{';
        bool first = true;
        std::apply([&](const auto&... field) { (AppendPinwheelMember(out, first, field.Name, value.*(field.Member)), ...); },
                   T::Fields());
        out += '}';
    }
}

// One member of an object being written: first is true before the object's first member.
template <class T>
void AppendPinwheelMember(std::string& out, bool& first, const char* name, const T& value) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;  // field and parameter names are plain identifiers
    out += "\":";
    AppendPinwheelJson(out, value);
}

template <class T>
std::string PinwheelJsonText(const T& value) {
    std::string out;
    AppendPinwheelJson(out, value);
    return out;
}

// node: the value, or nullptr when it is missing. A scalar is read with ReadPinwheelMember, which
// knows its name.
template <class T>
T ReadPinwheel(const TJsonNode* node, size_t maxItems = std::numeric_limits<size_t>::max()) {
    using namespace pinwheel_json;
    if constexpr (std::is_same_v<T, std::string>) {
        return TJSONSerializer::Read_String(node);
    } else if constexpr (IsVector<T>::value) {
        T items;
        if (!node || node->is_null()) return items;
        if (!node->is_array()) throw Exception("An array was expected, not " + JsonWrite(*node).substr(0, 64));
        const size_t count = std::min(node->size(), maxItems);
        items.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            using Item = typename T::value_type;
            if constexpr (IsScalar<Item>) items.push_back(ReadScalar<Item>((*node)[i], ""));
            else items.push_back(ReadPinwheel<Item>(&(*node)[i]));
        }
        return items;
    } else {
        static_assert(Record<T>);
        T record{};
        if (!node || node->is_null()) return record;
        std::apply(
            [&](const auto&... field) {
                (ReadPinwheelMember(*node, field.Name, record.*(field.Member)), ...);
            },
            T::Fields());
        return record;
    }
}

template <class T>
void ReadPinwheelMember(const TJsonNode& object, const char* name, T& out) {
    using namespace pinwheel_json;
    if constexpr (IsScalar<T>) out = ReadScalar<T>(TJSONSerializer::FindChildNodeException(object, name), name);
    else out = ReadPinwheel<T>(TJSONSerializer::FindChildNode(object, name));
}

}  // namespace nc
