#pragma once
// Single values in XML elements, as the SOAP clients write and read them: a value is the text
// content of its element. Readers take the element, which may be absent (an empty pugi::xml_node),
// and give the type's empty value then.
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTypeInfo.h"

namespace nc {

class TXmlSerializer {
public:
    // The first element child whose qualified name equals the name without regard to case ("*": the
    // first element child); a name without a prefix also matches the local name of a prefixed one. A child with an href attribute stands for the element it refers to:
    // the child of the node's parent whose id (or soap:id) equals the reference without its "#";
    // none when there is no such element. References are resolved once, so cycles cannot loop.
    static pugi::xml_node FindChildNode(pugi::xml_node node, std::string_view childNodeName);
    // Raises "Cannot find node with name "%s"" when there is none.
    static pugi::xml_node FindChildNodeException(pugi::xml_node node, std::string_view childNodeName);
    // Appends an element in node's namespace; a name that begins and ends with "_" loses both.
    static pugi::xml_node CreateChildNode(pugi::xml_node node, std::string_view childNodeName);
    static std::string GetNodeName(pugi::xml_node node);
    // The text of the element and all its descendants.
    static std::string GetNodeText(pugi::xml_node node);

    // Integers raise EConvertError for a text that is not one (an empty element included).
    static uint8_t Read_Byte(pugi::xml_node node);
    static int8_t Read_ShortInt(pugi::xml_node node);
    static int16_t Read_SmallInt(pugi::xml_node node);
    static uint16_t Read_Word(pugi::xml_node node);
    static int32_t Read_Integer(pugi::xml_node node);
    static uint32_t Read_Cardinal(pugi::xml_node node);
    static int64_t Read_Int64(pugi::xml_node node);
    // "true"/"false" in any case; anything else raises "Cannot parse boolean value in field "%s"".
    static bool Read_Boolean(pugi::xml_node node);
    static bool Read_WordBool(pugi::xml_node node);
    static float Read_Single(pugi::xml_node node);
    static double Read_Double(pugi::xml_node node);
    // The text with every line feed made CR LF.
    static std::string Read_String(pugi::xml_node node);
    static std::string Read_UnicodeString(pugi::xml_node node) { return Read_String(node); }
    static std::string Read_AnsiString(pugi::xml_node node);  // Windows-1252 bytes
    static std::string Read_ShortString(pugi::xml_node node);
    static int Read_Enum(const TEnumTypeInfo& type, pugi::xml_node node);
    static std::vector<uint8_t> Read_TBytes(pugi::xml_node node);

    static void Write_Byte(pugi::xml_node node, uint8_t v) { Write_Int64(node, v); }
    static void Write_ShortInt(pugi::xml_node node, int8_t v) { Write_Int64(node, v); }
    static void Write_SmallInt(pugi::xml_node node, int16_t v) { Write_Int64(node, v); }
    static void Write_Word(pugi::xml_node node, uint16_t v) { Write_Int64(node, v); }
    static void Write_Integer(pugi::xml_node node, int32_t v) { Write_Int64(node, v); }
    static void Write_Cardinal(pugi::xml_node node, uint32_t v) { Write_Int64(node, v); }
    static void Write_Int64(pugi::xml_node node, int64_t v);
    static void Write_Boolean(pugi::xml_node node, bool v);
    static void Write_WordBool(pugi::xml_node node, bool v);
    static void Write_Single(pugi::xml_node node, float v);
    static void Write_Double(pugi::xml_node node, double v);
    static void Write_String(pugi::xml_node node, const std::string& v);
    static void Write_UnicodeString(pugi::xml_node node, const std::string& v) { Write_String(node, v); }
    static void Write_AnsiString(pugi::xml_node node, const std::string& v);  // from Windows-1252 bytes
    static void Write_ShortString(pugi::xml_node node, const std::string& v) { Write_String(node, v); }
    static void Write_Enum(pugi::xml_node node, const TEnumTypeInfo& type, int ordinal);
    // Base64 in lines of 76 characters separated by CR LF.
    static void Write_TBytes(pugi::xml_node node, const std::vector<uint8_t>& v);
};

// A floating-point number in the general form: up to 15 significant digits, an exponent when the
// number is below 1E-5 or has more than 15 integer digits, a point as decimal separator.
std::string FloatToStrGeneral(double v);

}  // namespace nc
