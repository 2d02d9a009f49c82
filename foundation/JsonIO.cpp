/*
 * Turns JSON trees into text and back, and converts single nodes to and from the program's basic
 * types. Writing goes through one recursive function that appends to a string, with a flag
 * choosing between escaped ASCII and a more readable form for text values and error messages.
 * Parsing feeds a depth-counting event handler that builds a tree, handed over only on success.
 * The typed readers accept the null pointer a failed member lookup gives and return zero, false or
 * empty for it. Integer readers share one range-checked conversion, while the text, enumeration,
 * Boolean and Base64 readers first reduce the node to text.
 */
#include "foundation/JsonIO.h"

#include <charconv>
#include <cmath>

#include "foundation/NumberUtil.h"
#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

const char kHex[] = "0123456789abcdef";

// Appends s in quotes. Plain ASCII runs are copied in one piece and only the remaining bytes go
// through the switch. With ascii false the slash and bytes from 0x80 up pass unchanged, so the
// UTF-8 text stays readable, while quotes, backslashes and controls are still escaped.
void writeEscaped(std::string& out, std::string_view s, bool ascii) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
            size_t run = i + 1;  // copy plain runs at once
            while (run < s.size()) {
                unsigned char d = static_cast<unsigned char>(s[run]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\' || d == '/') break;
                ++run;
            }
            out.append(s.data() + i, run - i);
            i = run;
            continue;
        }
        // The byte is consumed before the switch, so i already points at the first continuation
        // byte when a UTF-8 sequence is decoded below.
        ++i;
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '/': out += ascii ? "\\/" : "/"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (c < 0x20 || ascii) {
            // A control, or a UTF-8 sequence written as \u escapes of its UTF-16 units.
            uint32_t cp = c;
            if (c >= 0x80) {
                int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
                cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
                bool valid = extra > 0;
                for (int k = 0; valid && k < extra; ++k) {
                    // A byte that does not continue the sequence is left unread, so after the
                    // replacement character it is handled as a character of its own. The size
                    // check comes first because the text may end in the middle of a sequence.
                    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) valid = false;
                    else cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
                }
                if (!valid) cp = 0xFFFD;
            }
            auto unit = [&](uint32_t u) {
                out += "\\u";
                out += kHex[(u >> 12) & 15];
                out += kHex[(u >> 8) & 15];
                out += kHex[(u >> 4) & 15];
                out += kHex[u & 15];
            };
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// JSON has no notation for NaN or the infinities, so they are refused here before any text or node
// is made of them.
void checkFinite(double v) {
    if (!std::isfinite(v))
        throw EConvertError(std::string("The floating-point value ") + (std::isnan(v) ? "NaN" : "Infinity") +
                            " cannot be written as JSON");
}

// Appends the node and, by recursion, its children, without white space; object members keep the
// order the tree stores them in. The ascii flag must be passed down to names and children alike,
// or one text would mix both forms.
void writeNode(std::string& out, const TJsonNode& node, bool ascii) {
    switch (node.type()) {
    case TJsonNode::value_t::null: out += "null"; break;
    case TJsonNode::value_t::boolean: out += node.get<bool>() ? "true" : "false"; break;
    case TJsonNode::value_t::number_integer:
    case TJsonNode::value_t::number_unsigned: {
        // The longest 64-bit integers, signed or unsigned, take 20 characters, so the conversion
        // cannot run out of room. to_chars adds no terminating zero, hence the append up to r.ptr.
        char buf[24];
        auto r = node.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, node.get<uint64_t>())
                                           : std::to_chars(buf, buf + sizeof buf, node.get<int64_t>());
        out.append(buf, r.ptr);
        break;
    }
    case TJsonNode::value_t::number_float: JsonWriteDoubleTo(out, node.get<double>()); break;
    case TJsonNode::value_t::string: writeEscaped(out, node.get_ref<const std::string&>(), ascii); break;
    case TJsonNode::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : node) {
            if (!first) out += ',';
            first = false;
            writeNode(out, item, ascii);
        }
        out += ']';
        break;
    }
    case TJsonNode::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!first) out += ',';
            first = false;
            writeEscaped(out, it.key(), ascii);
            out += ':';
            writeNode(out, it.value(), ascii);
        }
        out += '}';
        break;
    }
    default: out += "null"; break;  // binary and discarded values never occur in our trees
    }
}

// Builds the tree like nlohmann's own DOM parser, refusing deep nesting.
class TDepthLimitedSax {
public:
    // The false turns off exceptions in the wrapped handler, so a syntax error comes back as a
    // false result.
    explicit TDepthLimitedSax(TJsonNode& root) : dom_(root, false) {}
    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(TJsonNode::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(TJsonNode::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(TJsonNode::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(TJsonNode::binary_t& v) { return dom_.binary(v); }
    // Returning false makes the parser stop. Arrays and objects share the counter: level 512 is
    // still accepted, level 513 ends the parse before the wrapped handler sees it. The count needs
    // no repair then, since no further event follows.
    bool start_object(std::size_t n) { return ++depth_ <= JsonMaxDepth && dom_.start_object(n); }
    bool key(std::string& v) { return dom_.key(v); }
    bool end_object() { return --depth_, dom_.end_object(); }
    bool start_array(std::size_t n) { return ++depth_ <= JsonMaxDepth && dom_.start_array(n); }
    bool end_array() { return --depth_, dom_.end_array(); }
    bool parse_error(std::size_t p, const std::string& t, const nlohmann::detail::exception& e) {
        return dom_.parse_error(p, t, e);
    }

private:
    nlohmann::detail::json_sax_dom_parser<TJsonNode> dom_;
    int depth_ = 0;
};

// Gives text with line feeds uniform CR LF breaks: "a\nb\r\nc" becomes "a\r\nb\r\nc". Text without
// a line feed is returned unchanged, lone carriage returns included.
std::string normalizeLineBreaks(const std::string& s) {
    if (s.find('\n') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') continue;  // a pair's CR, or a lone one: both go
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

}  // namespace

std::string JsonWrite(const TJsonNode& node) {
    std::string out;
    writeNode(out, node, true);
    return out;
}

// Appends to what out already holds. If a number in the tree is not finite, the exception leaves
// the part written so far in out.
void JsonWriteTo(std::string& out, const TJsonNode& node) { writeNode(out, node, true); }

void JsonWriteStringTo(std::string& out, std::string_view text) { writeEscaped(out, text, true); }

// The check precedes the append, so a refused value adds nothing to out. Tree writing uses this
// function too, which keeps streamed and tree-built numbers identical.
void JsonWriteDoubleTo(std::string& out, double value) {
    checkFinite(value);
    out += FloatToStrDot(value);
}

bool JsonParse(std::string_view text, TJsonNode& node, bool whole) {
    // Parsed into a local tree and moved at the end, so the caller's node keeps its old content
    // when the parse fails.
    TJsonNode result;
    TDepthLimitedSax sax(result);
    bool ok = false;
    try {
        ok = TJsonNode::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, whole);
    } catch (const std::exception&) {
        ok = false;
    }
    // Both tests matter: a stop for depth shows in ok alone, as the wrapped handler was never told
    // of it.
    if (!ok || result.is_discarded()) return false;
    node = std::move(result);
    return true;
}

// Each case sets v and whole, where whole means that v holds the node's value exactly as an
// int64_t. The range test is made once, at the end, for all kinds of node.
int64_t JsonIntegerValue(const TJsonNode& node, int64_t min, int64_t max, std::string_view member) {
    bool whole = false;
    int64_t v = 0;
    switch (node.type()) {
    case TJsonNode::value_t::number_integer:
        v = node.get<int64_t>();
        whole = true;
        break;
    case TJsonNode::value_t::number_unsigned:
        // A value above INT64_MAX would turn negative in the cast below; whole is false then, so v
        // is not used.
        whole = node.get<uint64_t>() <= uint64_t(INT64_MAX);
        v = int64_t(node.get<uint64_t>());
        break;
    case TJsonNode::value_t::number_float: {
        // 7.0 and 1e3 are whole numbers; 7.9 is none, and nothing rounds it to one.
        const double d = node.get<double>();
        // Both limits are exact doubles, -2^63 and 2^63. The upper one is excluded because
        // INT64_MAX itself has no double and would round up to 2^63. The conversion must wait for
        // this test, as casting a double outside the range is undefined.
        whole = std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
        if (whole) v = int64_t(d);
        break;
    }
    case TJsonNode::value_t::boolean:
        v = node.get<bool>() ? 1 : 0;
        whole = true;
        break;
    case TJsonNode::value_t::string: {
        // Clients may send a number as text: plain decimal digits, nothing around them.
        const std::string& text = node.get_ref<const std::string&>();
        const char* first = text.data();
        const char* last = text.data() + text.size();
        auto [end, ec] = std::from_chars(first, last, v);
        // from_chars skips no white space and stops at the first character it cannot use, so the
        // end test refuses "12a" and "7.0". Digits too large for 64 bits show up in ec.
        whole = !text.empty() && text.front() != '+' && ec == std::errc() && end == last;
        break;
    }
    default: break;  // null, arrays and objects are no numbers
    }
    if (whole && v >= min && v <= max) return v;
    std::string value = JsonTextValue(node);
    if (value.size() > 40) value = value.substr(0, 40) + "...";
    throw EConvertError("'" + value + "' is not a valid integer value" +
                        (member.empty() ? std::string() : " for \"" + std::string(member) + "\"") + ": a whole number from " +
                        std::to_string(min) + " to " + std::to_string(max) + " is expected");
}

// The lenient conversion: text that does not parse gives 0, as do null, arrays and objects, and no
// error is raised.
double JsonFloatValue(const TJsonNode& node) {
    switch (node.type()) {
    case TJsonNode::value_t::number_integer:
    case TJsonNode::value_t::number_unsigned:
    case TJsonNode::value_t::number_float: return node.get<double>();
    case TJsonNode::value_t::boolean: return node.get<bool>() ? 1 : 0;
    case TJsonNode::value_t::string: {
        double v;
        return TryStrToFloat(node.get_ref<const std::string&>(), v) ? v : 0;
    }
    default: return 0;
    }
}

double JsonDoubleValue(const TJsonNode& node, std::string_view member) {
    double v = 0;
    bool number = true;
    switch (node.type()) {
    case TJsonNode::value_t::number_integer:
    case TJsonNode::value_t::number_unsigned:
    case TJsonNode::value_t::number_float: v = node.get<double>(); break;
    case TJsonNode::value_t::boolean: v = node.get<bool>() ? 1 : 0; break;
    case TJsonNode::value_t::string: number = TryStrToFloat(node.get_ref<const std::string&>(), v); break;
    default: break;
    }
    // Null, arrays and objects arrive here with v still 0 and number still true, so they pass as
    // 0. Only a text that failed to parse or a value that is not finite goes on to the error.
    if (number && std::isfinite(v)) return v;
    std::string value = JsonTextValue(node);
    if (value.size() > 40) value = value.substr(0, 40) + "...";
    throw EConvertError("'" + value + "' is not a valid floating point value" +
                        (member.empty() ? std::string() : " for \"" + std::string(member) + "\"") +
                        ": a finite decimal number is expected");
}

// String characters come back without quotes or escapes, so the text "5" and the number 5 give the
// same result.
std::string JsonTextValue(const TJsonNode& node) {
    if (node.is_string()) return node.get<std::string>();
    std::string out;
    writeNode(out, node, false);
    return out;
}

// The result points into the given tree, so it is valid only while that tree lives and the member
// is not moved or removed. A node that is no object has no members and gives nullptr.
const TJsonNode* TJSONSerializer::FindChildNode(const TJsonNode& node, std::string_view childNodeName) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(childNodeName);
    return it == node.end() ? nullptr : &*it;
}

// A member that is present with the value null counts as found; a node that is no object raises
// the same error as a missing member.
const TJsonNode& TJSONSerializer::FindChildNodeException(const TJsonNode& node, std::string_view childNodeName) {
    const TJsonNode* child = FindChildNode(node, childNodeName);
    if (!child) throw Exception("Cannot find node with name \"" + std::string(childNodeName) + "\"");
    return *child;
}

// Every integer member takes exactly the values of its type: a value that would be cut or wrapped
// to fit would address another record, port or duration than the one the client named.
uint8_t TJSONSerializer::Read_Byte(const TJsonNode* n, std::string_view member) {
    // The range is checked in 64 bits before the cast, so 255 is read and 256 raises instead of
    // becoming 0. An absent node reads as 0, but a JSON null raises; the other integer readers
    // work the same way.
    return n ? uint8_t(JsonIntegerValue(*n, 0, UINT8_MAX, member)) : 0;
}
int8_t TJSONSerializer::Read_ShortInt(const TJsonNode* n, std::string_view member) {
    return n ? int8_t(JsonIntegerValue(*n, INT8_MIN, INT8_MAX, member)) : 0;
}
int16_t TJSONSerializer::Read_SmallInt(const TJsonNode* n, std::string_view member) {
    return n ? int16_t(JsonIntegerValue(*n, INT16_MIN, INT16_MAX, member)) : 0;
}
uint16_t TJSONSerializer::Read_Word(const TJsonNode* n, std::string_view member) {
    return n ? uint16_t(JsonIntegerValue(*n, 0, UINT16_MAX, member)) : 0;
}
int32_t TJSONSerializer::Read_Integer(const TJsonNode* n, std::string_view member) {
    return n ? int32_t(JsonIntegerValue(*n, INT32_MIN, INT32_MAX, member)) : 0;
}
uint32_t TJSONSerializer::Read_Cardinal(const TJsonNode* n, std::string_view member) {
    return n ? uint32_t(JsonIntegerValue(*n, 0, UINT32_MAX, member)) : 0;
}
int64_t TJSONSerializer::Read_Int64(const TJsonNode* n, std::string_view member) {
    return n ? JsonIntegerValue(*n, INT64_MIN, INT64_MAX, member) : 0;
}

// Works on text, so the JSON value true and the string "true" are treated alike. Numbers raise
// here, even 1 and 0, and so does null.
bool TJSONSerializer::Read_Boolean(const TJsonNode* n) {
    if (!n) return false;
    std::string text = JsonTextValue(*n);
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    std::string expression;
    // Written as JSON instead of reusing text, so that a string appears with its quotes in the
    // message and "1" can be told from 1.
    writeNode(expression, *n, false);
    throw Exception("Cannot parse boolean value from expression \"" + expression + "\"");
}

// Any integer other than 0 is true. The string "true" raises here, unlike in Read_Boolean, because
// the integer conversion takes only digits as text.
bool TJSONSerializer::Read_WordBool(const TJsonNode* n) { return n && JsonIntegerValue(*n) != 0; }

std::string TJSONSerializer::Read_String(const TJsonNode* n) {
    if (!n || n->is_null()) return {};
    return normalizeLineBreaks(JsonTextValue(*n));
}

std::string TJSONSerializer::Read_AnsiString(const TJsonNode* n) { return Utf8ToAnsi(Read_String(n)); }

// Keeps at most 255 characters, counted as UTF-8 code points and not bytes, after line breaks were
// normalized: a CR LF pair counts as two.
std::string TJSONSerializer::Read_ShortString(const TJsonNode* n) {
    std::string s = Read_String(n);
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only bytes that start a character are counted, and the cut falls just before the 256th
        // of them, so no sequence is split. 300 two-byte characters come back as 255, in 510
        // bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > 255) return s.substr(0, i);
    }
    return s;
}

float TJSONSerializer::Read_Single(const TJsonNode* n) { return n ? float(JsonFloatValue(*n)) : 0.0f; }
double TJSONSerializer::Read_Double(const TJsonNode* n) { return n ? JsonFloatValue(*n) : 0.0; }
double TJSONSerializer::Read_Double(const TJsonNode* n, std::string_view member) {
    return n ? JsonDoubleValue(*n, member) : 0.0;
}

// The ordinal is the position in type.Names, which Write_Enum uses in reverse; reordering the
// names changes what stored ordinals mean. An absent node gives ordinal 0. A number is compared as
// text with the names and not taken as an ordinal.
int TJSONSerializer::Read_Enum(const TEnumTypeInfo& type, const TJsonNode* n) {
    if (!n) return 0;
    std::string text = JsonTextValue(*n);
    for (size_t i = 0; i < type.Names.size(); ++i)
        if (SameText(type.Names[i], text)) return int(i);
    throw Exception("Could not convert value \"" + text + "\" to enumerated type " + std::string(type.Name));
}

// Absent and null both give an empty result, so callers cannot tell them from empty data.
std::vector<uint8_t> TJSONSerializer::Read_TBytes(const TJsonNode* n, std::string_view member) {
    if (!n || n->is_null()) return {};
    std::vector<uint8_t> bytes;
    if (!Base64DecodeStrict(JsonTextValue(*n), bytes))
        throw EConvertError(member.empty() ? std::string("Invalid Base64 text")
                                           : "Invalid Base64 text in member \"" + std::string(member) + "\"");
    return bytes;
}

TJsonNode TJSONSerializer::Write_AnsiString(const std::string& v) { return AnsiToUtf8(v); }

// Widening keeps the float's exact value, so 0.1f is stored as about 0.10000000149 and not as 0.1.
// Checking here raises the error when the node is made, not later when the tree is written.
TJsonNode TJSONSerializer::Write_Single(float v) {
    checkFinite(v);
    return double(v);
}

TJsonNode TJSONSerializer::Write_Double(double v) {
    checkFinite(v);
    return v;
}

TJsonNode TJSONSerializer::Write_Enum(const TEnumTypeInfo& type, int ordinal) {
    // The negative test has to come first, since the comparison with the size is made unsigned.
    // With three names, ordinals 0 to 2 pass and 3 raises.
    if (ordinal < 0 || size_t(ordinal) >= type.Names.size())
        throw Exception("Cannot serialize type \"" + std::string(type.Name) + "\" with integer value \"" +
                        std::to_string(ordinal) + "\"");
    return std::string(type.Names[size_t(ordinal)]);
}

TJsonNode TJSONSerializer::Write_TBytes(const std::vector<uint8_t>& v) { return Base64Encode(v); }

}  // namespace nc
