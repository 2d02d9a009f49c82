/*
 * Turns the text of XML elements into typed values and back, working on pugixml nodes. A caller
 * finds an element with FindChildNode or makes one with CreateChildNode, then passes it to a Read_
 * or Write_ method. Reading collects the text with GetNodeText and hands it to a converter, whose
 * errors go on to the caller. Writing ends in setText, with floating-point numbers laid out by
 * FloatToStrGeneral first. No state is kept between calls.
 */
#include "foundation/XMLIO.h"

#include <charconv>
#include <cmath>

#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The result is a view into the argument and must not outlive it. "soap:Body" gives "soap", "Body"
// gives an empty view.
std::string_view prefixOf(std::string_view qualifiedName) {
    size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

std::string_view localName(std::string_view qualifiedName) {
    size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// The namespace a prefix (empty: the default namespace) stands for at node.
std::string namespaceOf(pugi::xml_node node, std::string_view prefix) {
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Going outwards makes the nearest declaration win. The document node is not an element, so it
    // ends the walk.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return {};
}

// Walks the subtree without recursion: a peer decides how deep it nests.
void appendText(pugi::xml_node root, std::string& out) {
    pugi::xml_node n = root.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        // An element without children is treated as a leaf; descending into it would leave n empty
        // and end the walk early.
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling()) n = n.parent();
        // This test has to come before the step to the next sibling, or the walk would run on into
        // the siblings of root.
        if (n == root) break;
        n = n.next_sibling();
    }
}

std::string stripUnderscores(std::string_view name) {
    // "_type_" becomes "type"; a lone "_" is kept by the length check.
    if (name.size() >= 2 && name.front() == '_' && name.back() == '_') name = name.substr(1, name.size() - 2);
    return std::string(name);
}

void setText(pugi::xml_node node, const std::string& text) {
    if (node) node.text().set(text.c_str());
}

}  // namespace

std::string FloatToStrGeneral(double v) {
    if (!std::isfinite(v))
        throw EConvertError(std::string("The floating-point value ") + (std::isnan(v) ? "NaN" : "Infinity") +
                            " cannot be written as XML");
    // Covers negative zero too, which loses its sign. Further down, zero would count as below 1E-5
    // and come out as "0E0".
    if (v == 0) return "0";
    char buf[40];
    // The precision counts digits after the point, so 14 makes 15 significant ones. The sign is
    // left out here and put back below.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string_view text(buf, size_t(r.ptr - buf));
    size_t epos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, epos))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    std::string_view exp = text.substr(epos + 1);
    // to_chars writes "e+03", but from_chars accepts no plus sign and would leave the exponent at
    // 0.
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

    std::string out = v < 0 ? "-" : "";
    // The exponent is the one after rounding: 999999999999999.9 rounds up to 16 integer digits and
    // is written "1E15". Exactly 1E-5 still takes the plain form, "0.00001".
    if (exponent + 1 > 15 || std::fabs(v) < 1e-5) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        size_t intDigits = size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            // Puts back zeros stripped above: 1200 has digits "12" and four integer digits.
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    } else {
        // 0.05 has exponent -2, hence one zero between the point and the digits.
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return out;
}

pugi::xml_node TXmlSerializer::FindChildNode(pugi::xml_node node, std::string_view childNodeName) {
    if (!node) return {};
    // Prefixes are the writer's choice: a name without one also matches a prefixed element.
    std::string_view unprefixed = prefixOf(childNodeName).empty() ? childNodeName : std::string_view();
    pugi::xml_node found;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (childNodeName == "*" || SameText(child.name(), childNodeName) ||
            (!unprefixed.empty() && SameText(localName(child.name()), unprefixed))) {
            found = child;
            break;
        }
    }
    if (!found) return {};
    // From here on the element found is only a pointer to another; its own content is not used.
    pugi::xml_attribute href = found.attribute("href");
    if (!href) return found;
    std::string_view id = href.value();
    if (!id.empty() && id[0] == '#') id.remove_prefix(1);
    pugi::xml_node grandparent = node.parent();
    if (!grandparent) return {};
    for (pugi::xml_node candidate : grandparent.children()) {
        if (candidate.type() != pugi::node_element) continue;
        pugi::xml_attribute plain = candidate.attribute("id"), soap = candidate.attribute("soap:id");
        // Each attribute must be present before it is compared: a missing one reads as empty text
        // and would match an empty reference. Unlike element names, ids are compared with regard
        // to case.
        if ((plain && id == plain.value()) || (soap && id == soap.value())) return candidate;
    }
    return {};
}

// An href that leads to no element raises the same error as a missing child.
pugi::xml_node TXmlSerializer::FindChildNodeException(pugi::xml_node node, std::string_view childNodeName) {
    pugi::xml_node child = FindChildNode(node, childNodeName);
    if (!child) throw Exception("Cannot find node with name \"" + std::string(childNodeName) + "\"");
    return child;
}

pugi::xml_node TXmlSerializer::CreateChildNode(pugi::xml_node node, std::string_view childNodeName) {
    std::string name = stripUnderscores(childNodeName);
    pugi::xml_node child = node.append_child(name.c_str());
    // An unprefixed child takes the default namespace in scope; declare the parent's where they differ.
    if (prefixOf(name).empty()) {
        // Under an s:Body whose prefix stands for urn:a, with no default namespace, the child gets
        // xmlns="urn:a". Where both are the same, no attribute is added.
        std::string parentNs = namespaceOf(node, prefixOf(node.name()));
        if (parentNs != namespaceOf(node, "")) child.append_attribute("xmlns").set_value(parentNs.c_str());
    }
    return child;
}

std::string TXmlSerializer::GetNodeName(pugi::xml_node node) { return node ? node.name() : ""; }

std::string TXmlSerializer::GetNodeText(pugi::xml_node node) {
    std::string text;
    if (node) appendText(node, text);
    return text;
}

// The narrow readers parse a full integer and then cast it, so only the low bits stay: "300" reads
// as 44 here.
uint8_t TXmlSerializer::Read_Byte(pugi::xml_node n) { return n ? uint8_t(StrToInt(GetNodeText(n))) : 0; }
int8_t TXmlSerializer::Read_ShortInt(pugi::xml_node n) { return n ? int8_t(StrToInt(GetNodeText(n))) : 0; }
int16_t TXmlSerializer::Read_SmallInt(pugi::xml_node n) { return n ? int16_t(StrToInt(GetNodeText(n))) : 0; }
uint16_t TXmlSerializer::Read_Word(pugi::xml_node n) { return n ? uint16_t(StrToInt(GetNodeText(n))) : 0; }
int32_t TXmlSerializer::Read_Integer(pugi::xml_node n) { return n ? StrToInt(GetNodeText(n)) : 0; }
// Parsed as 64 bits because values above 2147483647 do not fit a signed 32-bit integer.
uint32_t TXmlSerializer::Read_Cardinal(pugi::xml_node n) { return n ? uint32_t(StrToInt64(GetNodeText(n))) : 0; }
int64_t TXmlSerializer::Read_Int64(pugi::xml_node n) { return n ? StrToInt64(GetNodeText(n)) : 0; }

// Takes words only: a "1", as Write_WordBool writes it, raises here.
bool TXmlSerializer::Read_Boolean(pugi::xml_node n) {
    if (!n) return false;
    std::string text = GetNodeText(n);
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    throw Exception("Cannot parse boolean value in field \"" + GetNodeName(n) + "\"");
}

bool TXmlSerializer::Read_WordBool(pugi::xml_node n) { return n && StrToInt64(GetNodeText(n)) != 0; }

float TXmlSerializer::Read_Single(pugi::xml_node n) { return float(Read_Double(n)); }
double TXmlSerializer::Read_Double(pugi::xml_node n) { return n ? StrToFloat(GetNodeText(n)) : 0.0; }

// XML parsers normalise line ends to a single line feed; this restores the pair.
std::string TXmlSerializer::Read_String(pugi::xml_node n) {
    return n ? StringReplaceAll(GetNodeText(n), "\n", "\r\n") : std::string();
}

std::string TXmlSerializer::Read_AnsiString(pugi::xml_node n) { return Utf8ToAnsi(Read_String(n)); }

std::string TXmlSerializer::Read_ShortString(pugi::xml_node n) {
    std::string s = Read_String(n);
    size_t chars = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes. The cut falls on the
    // first byte of the 256th character, so no sequence is split.
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > 255) return s.substr(0, i);
    return s;
}

// The ordinal is the position in Names. An absent element gives 0, while an unknown text raises.
int TXmlSerializer::Read_Enum(const TEnumTypeInfo& type, pugi::xml_node n) {
    if (!n) return 0;
    std::string text = GetNodeText(n);
    for (size_t i = 0; i < type.Names.size(); ++i)
        if (SameText(type.Names[i], text)) return int(i);
    throw Exception("Could not convert value \"" + text + "\" to enumerated type " + std::string(type.Name));
}

// The text is decoded with its line breaks still in it, so Base64Decode has to accept those
// Write_TBytes puts in.
std::vector<uint8_t> TXmlSerializer::Read_TBytes(pugi::xml_node n) {
    return n ? Base64Decode(GetNodeText(n)) : std::vector<uint8_t>();
}

void TXmlSerializer::Write_Int64(pugi::xml_node n, int64_t v) { setText(n, std::to_string(v)); }
void TXmlSerializer::Write_Boolean(pugi::xml_node n, bool v) { setText(n, v ? "true" : "false"); }
void TXmlSerializer::Write_WordBool(pugi::xml_node n, bool v) { setText(n, v ? "1" : "0"); }
// The float is widened and written with 15 digits, so 0.1f becomes "0.100000001490116".
void TXmlSerializer::Write_Single(pugi::xml_node n, float v) { setText(n, FloatToStrGeneral(v)); }
void TXmlSerializer::Write_Double(pugi::xml_node n, double v) { setText(n, FloatToStrGeneral(v)); }
void TXmlSerializer::Write_String(pugi::xml_node n, const std::string& v) { setText(n, v); }
void TXmlSerializer::Write_AnsiString(pugi::xml_node n, const std::string& v) { setText(n, AnsiToUtf8(v)); }

void TXmlSerializer::Write_Enum(pugi::xml_node n, const TEnumTypeInfo& type, int ordinal) {
    // Checked before the node is looked at, so a bad ordinal raises even for an absent element.
    if (ordinal < 0 || size_t(ordinal) >= type.Names.size())
        throw Exception("Cannot serialize type \"" + std::string(type.Name) + "\" with integer value \"" +
                        std::to_string(ordinal) + "\"");
    setText(n, std::string(type.Names[size_t(ordinal)]));
}

void TXmlSerializer::Write_TBytes(pugi::xml_node n, const std::vector<uint8_t>& v) {
    std::string plain = Base64Encode(v), lines;
    // Two more bytes for each line break: 100 bytes encode to 136 characters, written as lines of
    // 76 and 60, 138 in all.
    lines.reserve(plain.size() + plain.size() / 76 * 2);
    for (size_t i = 0; i < plain.size(); i += 76) {
        if (i) lines += "\r\n";
        lines.append(plain, i, 76);
    }
    // An empty array leaves the element untouched.
    if (!lines.empty()) setText(n, lines);
}

}  // namespace nc
