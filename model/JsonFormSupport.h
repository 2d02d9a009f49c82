#pragma once
// The pieces the generated JSON forms of records, arrays, sets and enumerations are built from
// (model/generated/JsonForms.h). A missing node is nullptr; JSON null reads as the empty record or
// array, but is a wrong kind of value for a set.
#include <string_view>
#include <vector>

#include "foundation/JsonIO.h"
#include "model/EnumInfo.h"

namespace nc {

// The object of a record's form, or nullptr when there is no node or it is null; any other kind
// raises.
const TJsonNode* JsonRecordObject(const TJsonNode* node, std::string_view typeName);
// The array of an array's form, or nullptr when there is no node or it is null.
const TJsonNode* JsonArrayNode(const TJsonNode* node, std::string_view typeName);
// The array of a set's form, or nullptr when there is no node; null and other kinds raise.
const TJsonNode* JsonSetNode(const TJsonNode* node, std::string_view typeName);

// Appends a member; the generated writers add each field once, in field order.
void JsonAddMember(TJsonNode& object, std::string_view name, TJsonNode&& value);

TJsonNode JsonWriteEnum(const TEnumInfo& info, int ordinal);
int JsonReadEnum(const TEnumInfo& info, const TJsonNode* node);

template <class T, class WriteElement>
TJsonNode JsonWriteArray(const std::vector<T>& items, WriteElement writeElement) {
    TJsonNode array = TJsonNode::array();
    array.get_ref<TJsonNode::array_t&>().reserve(items.size());
    for (const T& item : items) array.push_back(writeElement(item));
    return array;
}

template <class T, class ReadElement>
std::vector<T> JsonReadArray(const TJsonNode* node, std::string_view typeName, ReadElement readElement) {
    std::vector<T> items;
    const TJsonNode* array = JsonArrayNode(node, typeName);
    if (!array) return items;
    items.reserve(array->size());
    for (const TJsonNode& element : *array) items.push_back(readElement(&element));
    return items;
}

// Sets of an enumeration: the members' names in ordinal order.
template <class E, size_t N>
TJsonNode JsonWriteEnumSet(const TEnumInfo& info, const TSet<E, N>& set) {
    TJsonNode array = TJsonNode::array();
    for (size_t i = 0; i < N; ++i)
        if (set.Bits().test(i)) array.push_back(JsonWriteEnum(info, int(i)));
    return array;
}

template <class E, size_t N>
TSet<E, N> JsonReadEnumSet(const TEnumInfo& info, const TJsonNode* node, std::string_view typeName) {
    TSet<E, N> set;
    if (const TJsonNode* array = JsonSetNode(node, typeName))
        for (const TJsonNode& element : *array) set.Include(E(JsonReadEnum(info, &element)));
    return set;
}

// Sets of numbers: the members ascending; an element outside 0 to 255 is refused.
TJsonNode JsonWriteByteSet(const TSet<uint8_t, 256>& set);
TSet<uint8_t, 256> JsonReadByteSet(const TJsonNode* node, std::string_view typeName);

}  // namespace nc
