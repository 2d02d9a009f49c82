#pragma once
// JSON values of the basic types, their exact written form, and the lenient reader. Every JSON call
// of the suite and every record's JSON form are built from these operations.
//
// The written text is compact and plain ASCII: the quotation mark, backslash and slash are escaped,
// \b \t \n \f \r stand for those controls, and every other character below 32 or above 127 is a
// \u escape with lower-case digits (UTF-16 surrogate pairs above U+FFFF). Floating-point numbers
// are written in plain decimal with at most 10 decimals.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTypeInfo.h"
#include "foundation/JsonFwd.h"

namespace nc {

// Nesting deeper than this is refused by the reader.
inline constexpr int JsonMaxDepth = 512;

// The node's JSON text as the suite writes it. Raises EConvertError for NaN and infinities.
std::string JsonWrite(const TJsonNode& node);
void JsonWriteTo(std::string& out, const TJsonNode& node);
// Single values written as JsonWrite writes them, for writers that stream large records without
// building a tree first.
void JsonWriteStringTo(std::string& out, std::string_view text);
// Raises EConvertError for NaN and infinities.
void JsonWriteDoubleTo(std::string& out, double value);
// Parses the first complete JSON value of the text (what follows it is ignored, unless whole: then
// only white space may follow); false when there is none, the text is not UTF-8, or it nests deeper
// than JsonMaxDepth.
bool JsonParse(std::string_view text, TJsonNode& node, bool whole = false);

// The integer a node holds: a number without fraction (7, 7.0, 1e3), a string of plain decimal
// digits with an optional minus, or a Boolean (1, 0), within min to max. Anything else (7.9, a value
// out of range, "abc", null, an array, an object) raises EConvertError naming the member, when given.
int64_t JsonIntegerValue(const TJsonNode& node, int64_t min = INT64_MIN, int64_t max = INT64_MAX,
                         std::string_view member = {});
// What the readers take of a node of any kind.
double JsonFloatValue(const TJsonNode& node);
// The finite number a node holds: a number, a text that is a decimal number in full ("21.5",
// "-1e3"), or a Boolean (1, 0); null, an array and an object read as 0. A text that is no finite
// number ("abc", "nan", "inf", "1e999", "1e-400", "0x10", "") and a number too large for a double
// raise EConvertError naming the member: such a value is a mistake, never a 0 to store.
double JsonDoubleValue(const TJsonNode& node, std::string_view member);
// A string's characters; any other node its compact JSON text without escapes.
std::string JsonTextValue(const TJsonNode& node);

class TJSONSerializer {
public:
    // The member of exactly that name (case matters), or nullptr.
    static const TJsonNode* FindChildNode(const TJsonNode& node, std::string_view childNodeName);
    // Raises "Cannot find node with name "%s"" when the member is missing.
    static const TJsonNode& FindChildNodeException(const TJsonNode& node, std::string_view childNodeName);

    // Readers take the node, which may be absent (nullptr). The integer readers take the values of
    // their type only (JsonIntegerValue); their errors name the member when it is given.
    static uint8_t Read_Byte(const TJsonNode* node, std::string_view member = {});
    static int8_t Read_ShortInt(const TJsonNode* node, std::string_view member = {});
    static int16_t Read_SmallInt(const TJsonNode* node, std::string_view member = {});
    static uint16_t Read_Word(const TJsonNode* node, std::string_view member = {});
    static int32_t Read_Integer(const TJsonNode* node, std::string_view member = {});
    static uint32_t Read_Cardinal(const TJsonNode* node, std::string_view member = {});
    static int64_t Read_Int64(const TJsonNode* node, std::string_view member = {});
    static bool Read_Boolean(const TJsonNode* node);
    static bool Read_WordBool(const TJsonNode* node);
    static std::string Read_String(const TJsonNode* node);
    static std::string Read_UnicodeString(const TJsonNode* node) { return Read_String(node); }
    // Windows-1252 bytes.
    static std::string Read_AnsiString(const TJsonNode* node);
    static std::string Read_ShortString(const TJsonNode* node);
    static float Read_Single(const TJsonNode* node);
    // Without a member (a peer's JSON): a text that is no number reads as 0 (JsonFloatValue).
    // With one (the suite's own records and parameters): JsonDoubleValue.
    static double Read_Double(const TJsonNode* node);
    static double Read_Double(const TJsonNode* node, std::string_view member);
    static int Read_Enum(const TEnumTypeInfo& type, const TJsonNode* node);
    // Base64 and nothing else; raises EConvertError naming the member otherwise.
    static std::vector<uint8_t> Read_TBytes(const TJsonNode* node, std::string_view member = {});

    static TJsonNode Write_Byte(uint8_t v) { return v; }
    static TJsonNode Write_ShortInt(int8_t v) { return v; }
    static TJsonNode Write_SmallInt(int16_t v) { return v; }
    static TJsonNode Write_Word(uint16_t v) { return v; }
    static TJsonNode Write_Integer(int32_t v) { return v; }
    static TJsonNode Write_Cardinal(uint32_t v) { return v; }
    static TJsonNode Write_Int64(int64_t v) { return v; }
    static TJsonNode Write_Boolean(bool v) { return v; }
    static TJsonNode Write_WordBool(bool v) { return v; }
    static TJsonNode Write_String(const std::string& v) { return v; }
    static TJsonNode Write_UnicodeString(const std::string& v) { return v; }
    // From Windows-1252 bytes.
    static TJsonNode Write_AnsiString(const std::string& v);
    static TJsonNode Write_ShortString(const std::string& v) { return v; }
    static TJsonNode Write_Single(float v);
    static TJsonNode Write_Double(double v);
    static TJsonNode Write_Enum(const TEnumTypeInfo& type, int ordinal);
    static TJsonNode Write_TBytes(const std::vector<uint8_t>& v);
};

}  // namespace nc
