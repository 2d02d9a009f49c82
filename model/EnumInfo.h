#pragma once
// What the generated enumerations share: their name and code tables, the lookups between values,
// names and stored codes, and the bit sets over them (model/generated/Enums.h builds on this).
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace nc {

// One enumeration: its type name, its values' names by ordinal and, when it is stored, the code of
// each value (numbers or texts).
struct TEnumInfo {
    std::string_view Name;
    std::span<const std::string_view> Names;
    std::span<const int32_t> Codes;
    std::span<const std::string_view> TextCodes;
};

// The stored code of an ordinal.
int32_t EnumToCode(const TEnumInfo& info, int ordinal);
std::string_view EnumToTextCode(const TEnumInfo& info, int ordinal);
// The first ordinal whose code matches; raises "Cannot convert integer value "%d" to enumeration %s".
int EnumFromCode(const TEnumInfo& info, int32_t code);
// Compares ignoring case; raises "Cannot convert UnicodeString value "%s" to enumeration %s".
int EnumFromTextCode(const TEnumInfo& info, std::string_view code);
[[noreturn]] void RaiseEnumCodeError(std::string_view enumName, int32_t code);

// The declared name of a value of any generated enumeration.
template <class E>
std::string_view EnumName(E value) {
    return EnumInfo(value).Names[size_t(value)];
}

// A set over the values 0 to N-1 of T (an enumeration, or uint8_t for sets of numbers).
template <class T, size_t N>
class TSet {
public:
    static constexpr size_t Size = N;

    TSet() = default;
    TSet(std::initializer_list<T> members) {
        for (T m : members) Include(m);
    }

    bool Contains(T member) const { return bits_.test(size_t(member)); }
    TSet& Include(T member) {
        bits_.set(size_t(member));
        return *this;
    }
    TSet& Exclude(T member) {
        bits_.reset(size_t(member));
        return *this;
    }
    bool Empty() const { return bits_.none(); }
    size_t Count() const { return bits_.count(); }
    const std::bitset<N>& Bits() const { return bits_; }

    friend bool operator==(const TSet&, const TSet&) = default;

private:
    std::bitset<N> bits_;
};

}  // namespace nc
