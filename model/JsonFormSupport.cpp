/*
 * Checks the kind of a JSON node before its content is read, and holds the JSON forms of
 * enumerations and byte sets. The array and set readers ask JsonArrayNode or JsonSetNode first and
 * take nullptr as empty; a wrong kind raises an Exception with the type's name. Single enumeration
 * values and bytes are left to TJSONSerializer.
 */
#include "model/JsonFormSupport.h"

#include <string>

#include "platform/Exception.h"

namespace nc {

namespace {

const char* kindName(const TJsonNode& node) {
    switch (node.type()) {
    case TJsonNode::value_t::null: return "null";
    case TJsonNode::value_t::boolean: return "a Boolean";
    case TJsonNode::value_t::number_integer:
    case TJsonNode::value_t::number_unsigned:
    case TJsonNode::value_t::number_float: return "a number";
    case TJsonNode::value_t::string: return "a string";
    case TJsonNode::value_t::array: return "an array";
    case TJsonNode::value_t::object: return "an object";
    default: return "an unknown value";
    }
}

[[noreturn]] void raiseKind(const TJsonNode& node, std::string_view typeName, const char* expected) {
    throw Exception("Cannot read a value of type \"" + std::string(typeName) + "\" from " + kindName(node) +
                    " in JSON: " + expected + " is expected");
}

}  // namespace

const TJsonNode* JsonRecordObject(const TJsonNode* node, std::string_view typeName) {
    if (!node || node->is_null()) return nullptr;
    if (!node->is_object()) raiseKind(*node, typeName, "an object");
    return node;
}

const TJsonNode* JsonArrayNode(const TJsonNode* node, std::string_view typeName) {
    if (!node || node->is_null()) return nullptr;
    if (!node->is_array()) raiseKind(*node, typeName, "an array");
    return node;
}

const TJsonNode* JsonSetNode(const TJsonNode* node, std::string_view typeName) {
    if (!node) return nullptr;
    // There is no is_null test as in JsonArrayNode, so a null node fails is_array and raises.
    if (!node->is_array()) raiseKind(*node, typeName, "an array");
    return node;
}

void JsonAddMember(TJsonNode& object, std::string_view name, TJsonNode&& value) {
    // emplace does not overwrite: a name added twice keeps its first value.
    object.emplace(std::string(name), std::move(value));
}

TJsonNode JsonWriteEnum(const TEnumInfo& info, int ordinal) {
    // Hands on the value names but not the stored codes, so a change of Codes or TextCodes does
    // not alter the JSON.
    return TJSONSerializer::Write_Enum(TEnumTypeInfo{info.Name, info.Names}, ordinal);
}

int JsonReadEnum(const TEnumInfo& info, const TJsonNode* node) {
    return TJSONSerializer::Read_Enum(TEnumTypeInfo{info.Name, info.Names}, node);
}

TJsonNode JsonWriteByteSet(const TSet<uint8_t, 256>& set) {
    TJsonNode array = TJsonNode::array();
    // The index is a size_t because a uint8_t would wrap before reaching 256. A set of 200 and 3
    // is written as [3,200].
    for (size_t i = 0; i < 256; ++i)
        if (set.Bits().test(i)) array.push_back(int(i));
    return array;
}

TSet<uint8_t, 256> JsonReadByteSet(const TJsonNode* node, std::string_view typeName) {
    TSet<uint8_t, 256> set;
    // Repeated elements fall on the same bit, so [3,3] reads as a set of one member.
    if (const TJsonNode* array = JsonSetNode(node, typeName))
        for (const TJsonNode& element : *array) set.Include(TJSONSerializer::Read_Byte(&element, typeName));
    return set;
}

}  // namespace nc
