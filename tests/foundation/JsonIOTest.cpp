/*
 * Pins down how JSON text, nodes and typed values are turned into each other. JsonWrite is
 * compared byte for byte and once through Python, JsonParse reports bad text by returning false,
 * and the Read_ functions of TJSONSerializer take a pointer to a node and raise when its value
 * does not fit. A null pointer stands for a missing member and gives 0 or false, which differs
 * from a member that is present but null. Many tests compare whole messages through errorOf, so
 * changing an error's wording breaks them.
 */
#include "foundation/JsonIO.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

using S = TJSONSerializer;

using test::errorOf;
using test::parse;

TEST(JsonWrite, ExactText) {
    // Members come out in the order they were added: sorted by name, "e" would stand before "n"
    // and "u".
    TJsonNode o = TJsonNode::object();
    o["a/b"] = "q\"\\/\b\t\n\f\r\x01\x7f";
    o["u"] = "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";  // ü € 😀
    // Fractions keep at most nine decimals and lose trailing zeros: 0.1234567890123 becomes
    // 0.123456789, 2.0 becomes 2, and 1e-12 has nothing left but 0.
    o["n"] = TJsonNode::array({1, -2, 1.5, 2.0, 0.1234567890123, -34.56667, 1e-12, 100.0, true, false, nullptr});
    o["e"] = TJsonNode::object();
    EXPECT_EQ(JsonWrite(o),
              "{\"a\\/b\":\"q\\\"\\\\\\/\\b\\t\\n\\f\\r\\u0001\x7f\",\"u\":\"\\u00fc\\u20ac\\ud83d\\ude00\","
              "\"n\":[1,-2,1.5,2,0.123456789,-34.56667,0,100,true,false,null],\"e\":{}}");
}

TEST(JsonWrite, NonFiniteNumbersAreRefused) {
    EXPECT_THROW(JsonWrite(TJsonNode(std::nan(""))), EConvertError);
    // Write_Double raises by itself, before any node reaches JsonWrite.
    EXPECT_THROW(S::Write_Double(INFINITY), EConvertError);
    EXPECT_EQ(JsonWrite(S::Write_Double(0.1)), "0.1");
    EXPECT_EQ(JsonWrite(S::Write_Double(1e-12)), "0");
    EXPECT_EQ(JsonWrite(S::Write_Double(100)), "100");
}

TEST(JsonWrite, PythonReadsWhatWeWrite) {
    TJsonNode o = TJsonNode::object();
    o["text"] = std::string("ctl\x01\x1f tab\t quote\" slash/ back\\ \xC3\xA9 \xF0\x9F\x98\x80 end");
    o["num"] = -34.56667;
    std::string path = GetTempDir() + "written.json";
    ASSERT_TRUE(WriteAnsiToFile(path, JsonWrite(o)));
    // Python writes the text as raw UTF-8 bytes, because print would encode it by the locale. The
    // empty print adds the line break expected between the text and the number.
    auto r = RunCapture({"/usr/bin/python3", "-c",
                         "import json,sys; d=json.load(open(sys.argv[1])); "
                         "sys.stdout.buffer.write(d['text'].encode()); print(); print(d['num'])",
                         path},
                        30000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, o["text"].get<std::string>() + "\n-34.56667\n");
}

TEST(JsonParse, LenientAndBounded) {
    TJsonNode n;
    // Parsing ends with the first complete value; what follows it is ignored.
    EXPECT_TRUE(JsonParse("{\"a\":1} trailing garbage", n));
    EXPECT_EQ(n["a"], 1);
    EXPECT_FALSE(JsonParse("", n));
    EXPECT_FALSE(JsonParse("not json", n));
    EXPECT_FALSE(JsonParse("{\"a\":\"\xff\"}", n));  // not UTF-8
    // Nesting is limited somewhere between these two depths. Without a limit, a recursive reader
    // could run out of stack on the second text.
    EXPECT_TRUE(JsonParse(std::string(500, '[') + std::string(500, ']'), n));
    EXPECT_FALSE(JsonParse(std::string(100000, '[') + std::string(100000, ']'), n));
}

// An integer member takes a whole number that its type holds, written as a number, as a text of
// decimal digits or as a Boolean. Anything else is refused: never rounded, cut, wrapped or read as 0.
TEST(JsonRead, IntegerMembersTakeExactlyTheValuesOfTheirType) {
    // A bare number counts by its value, so 7.0 and 1e3 are whole numbers and taken. A quoted one
    // must be plain digits with an optional minus, which is why "7.0" in quotes is among the
    // refused below.
    struct {
        const char* json;
        int32_t value;
    } taken[] = {{"12", 12},       {"\"12\"", 12},        {"\"-7\"", -7},        {"7.0", 7},
                 {"1e3", 1000},    {"-0.0", 0},           {"true", 1},           {"false", 0},
                 {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"\"-2147483648\"", INT32_MIN}};
    for (const auto& c : taken) {
        TJsonNode n = parse(c.json);
        EXPECT_EQ(S::Read_Integer(&n, "DeviceID"), c.value) << c.json;
    }
    // The values just out of range are those that would wrap into plausible numbers: cut to 32
    // bits, 4294967295 would be -1 and 2147483648 would be INT32_MIN.
    for (const char* json : {"7.9", "-3.9", "0.5", "\"12a\"", "\"abc\"", "\"\"", "\" 12\"", "\"+12\"", "\"7.0\"",
                             "\"0x10\"", "\"$10\"", "null", "[1]", "{\"a\":1}", "4294967295", "2147483648",
                             "-2147483649", "\"4294967295\""}) {
        TJsonNode n = parse(json);
        EXPECT_THROW(S::Read_Integer(&n, "DeviceID"), EConvertError) << json;
    }
    // Each width has its own range.
    struct {
        const char* json;
        bool inByte, inWord, inCardinal;
    } widths[] = {{"0", true, true, true},         {"255", true, true, true},          {"256", false, true, true},
                  {"65535", false, true, true},    {"65536", false, false, true},      {"70000", false, false, true},
                  {"4294967295", false, false, true}, {"4294967296", false, false, false}, {"-1", false, false, false}};
    for (const auto& w : widths) {
        TJsonNode n = parse(w.json);
        // Only EConvertError counts as a refusal; another exception leaves the lambda and fails
        // the test.
        auto takes = [&](auto read) {
            try {
                read();
                return true;
            } catch (const EConvertError&) {
                return false;
            }
        };
        EXPECT_EQ(takes([&] { S::Read_Byte(&n); }), w.inByte) << w.json;
        EXPECT_EQ(takes([&] { S::Read_Word(&n); }), w.inWord) << w.json;
        EXPECT_EQ(takes([&] { S::Read_Cardinal(&n); }), w.inCardinal) << w.json;
    }
    TJsonNode big = parse("4294967296"), word = parse("65535"), small = parse("-128");
    EXPECT_EQ(S::Read_Int64(&big), 4294967296);
    EXPECT_EQ(S::Read_Word(&word), 65535);
    EXPECT_EQ(S::Read_ShortInt(&small), -128);
    // No node at all reads as 0, whereas the JSON value null was refused above.
    EXPECT_EQ(S::Read_Integer(nullptr), 0);
    // The error names the member and what it takes.
    TJsonNode fraction = parse("7.9"), text = parse("\"abc\"");
    EXPECT_EQ(errorOf([&] { S::Read_Integer(&fraction, "DeviceID"); }),
              "'7.9' is not a valid integer value for \"DeviceID\": a whole number from -2147483648 to 2147483647 is "
              "expected");
    EXPECT_EQ(errorOf([&] { S::Read_Word(&text, "Port"); }),
              "'abc' is not a valid integer value for \"Port\": a whole number from 0 to 65535 is expected");
}

// A number a member cannot hold is a conversion error, never another number.
TEST(JsonRead, NumbersBeyondTheMembersRangeRaise) {
    // Each of these lies outside both the signed and the unsigned 32-bit range, so both readers
    // must refuse it.
    for (const char* json : {"99999999999", "4294967296", "-2147483649", "1e10", "\"99999999999\""}) {
        TJsonNode n = parse(json);
        EXPECT_THROW(S::Read_Integer(&n), EConvertError) << json;
        EXPECT_THROW(S::Read_Cardinal(&n), EConvertError) << json;
    }
    // The last two fit an unsigned 64-bit integer. Taken over bit by bit as signed, they would
    // read as INT64_MIN and -1.
    for (const char* json : {"1e308", "-1e308", "9223372036854775808", "18446744073709551615"}) {
        TJsonNode n = parse(json);
        EXPECT_THROW(S::Read_Int64(&n), EConvertError) << json;
        EXPECT_THROW(S::Read_Integer(&n), EConvertError) << json;
    }
    // The ends of the range must come through exactly. A detour through double would round the
    // largest up to 2^63, which is out of range.
    TJsonNode largest = parse("9223372036854775807"), smallest = parse("-9223372036854775808");
    EXPECT_EQ(S::Read_Int64(&largest), INT64_MAX);
    EXPECT_EQ(S::Read_Int64(&smallest), INT64_MIN);
}

TEST(JsonRead, NumbersJustBeyondInt64AreNotConverted) {
    // Written as floats, or beyond int64, the reader holds them as doubles; converting one out of
    // range is undefined (any value from g++, an abort under clang's sanitizer). Such a number
    // reads as 0 or is refused.
    struct {
        const char* json;
        int64_t value;
        bool inRange;
    } cases[] = {{"-9223372036854775808.0", INT64_MIN, true}, {"9223372036854774784.0", 9223372036854774784, true},
                 {"-9223744073709551616", 0, false},           {"9223372036854775808.0", 0, false},
                 {"-9.25e18", 0, false},                        {"9.25e18", 0, false}};
    // In range, the exact value must be returned: 9223372036854774784 is 2^63 - 1024, the last
    // double below 2^63. Out of range, both a returned 0 and EConvertError pass, and the catch
    // branch only makes sure that no value in range was refused.
    for (const auto& c : cases) {
        TJsonNode n = parse(c.json);
        try {
            EXPECT_EQ(JsonIntegerValue(n), c.value) << c.json;
        } catch (const EConvertError&) {
            EXPECT_FALSE(c.inRange) << c.json;
        }
    }
}

TEST(JsonRead, MissingMembers) {
    // Member names are matched with case: DeviceID and deviceid are two members with values of
    // their own.
    TJsonNode o = parse("{\"DeviceID\":5,\"deviceid\":6,\"Name\":null}");
    EXPECT_EQ(S::Read_Integer(S::FindChildNode(o, "Missing")), 0);
    EXPECT_EQ(errorOf([&] { S::FindChildNodeException(o, "Technology"); }),
              "Cannot find node with name \"Technology\"");
    EXPECT_EQ(S::Read_Integer(&S::FindChildNodeException(o, "DeviceID")), 5);
    EXPECT_EQ(S::Read_Integer(&S::FindChildNodeException(o, "deviceid")), 6);
    // The member exists but is null. That is an empty value for strings and bytes, but an error
    // for integers and Booleans.
    const TJsonNode* name = S::FindChildNode(o, "Name");
    EXPECT_EQ(S::Read_String(name), "");
    EXPECT_THROW(S::Read_Integer(name), EConvertError);  // null is no number
    EXPECT_TRUE(S::Read_TBytes(name).empty());
    EXPECT_EQ(errorOf([&] { S::Read_Boolean(name); }), "Cannot parse boolean value from expression \"null\"");
}

TEST(JsonRead, Booleans) {
    for (const char* t : {"true", "\"True\"", "\"TRUE\""}) {
        TJsonNode n = parse(t);
        EXPECT_TRUE(S::Read_Boolean(&n)) << t;
    }
    for (const char* f : {"false", "\"false\"", "\"FALSE\""}) {
        TJsonNode n = parse(f);
        EXPECT_FALSE(S::Read_Boolean(&n)) << f;
    }
    TJsonNode yes = parse("\"yes\""), one = parse("1");
    // The message quotes the node as JSON text, so a string brings its own quotation marks and
    // they appear doubled.
    EXPECT_EQ(errorOf([&] { S::Read_Boolean(&yes); }), "Cannot parse boolean value from expression \"\"yes\"\"");
    EXPECT_THROW(S::Read_Boolean(&one), Exception);
    EXPECT_FALSE(S::Read_Boolean(nullptr));
    // The number 1 that Read_Boolean has just refused is accepted here.
    EXPECT_TRUE(S::Read_WordBool(&one));
}

TEST(JsonRead, StringsGetUniformLineBreaks) {
    TJsonNode lf = parse("\"a\\nb\\r\\nc\\rd\""), cr = parse("\"a\\rb\""), num = parse("5");
    // Once a text contains a line feed, each line break becomes CR LF and a lone CR is dropped, so
    // "c\rd" turns into "cd". The next text has no line feed and keeps its CR.
    EXPECT_EQ(S::Read_String(&lf), "a\r\nb\r\ncd");
    EXPECT_EQ(S::Read_String(&cr), "a\rb");
    EXPECT_EQ(S::Read_String(&num), "5");
    TJsonNode longText = std::string(300, 'x');
    // Short strings are cut to 255 bytes without an error, unlike numbers that do not fit.
    EXPECT_EQ(S::Read_ShortString(&longText).size(), 255u);
}

TEST(JsonRead, BytesAndEnums) {
    std::vector<uint8_t> abc{'a', 'b', 'c'};
    EXPECT_EQ(S::Write_TBytes(abc), "YWJj");
    EXPECT_EQ(S::Write_TBytes({}), "");
    // Line breaks inside the text are skipped, and padding may be missing: the three characters of
    // "YWI" carry 18 bits, enough for the two bytes "ab".
    TJsonNode empty = "", broken = "YW\r\nJj", unpadded = "YWI";
    EXPECT_TRUE(S::Read_TBytes(&empty).empty());
    EXPECT_EQ(S::Read_TBytes(&broken), abc);  // as line-wrapping encoders write it
    EXPECT_EQ(S::Read_TBytes(&unpadded), (std::vector<uint8_t>{'a', 'b'}));
    // Anything else is no Base64: it is refused, naming the member, never read as fewer bytes.
    for (const char* text : {"YWJj!", "YW Jj%", "YWJj=", "YQ==YQ==", "Y", "YWJ=j", "YR==", "====", "*"}) {
        TJsonNode n = text;
        EXPECT_EQ(errorOf([&] { S::Read_TBytes(&n, "Content"); }), "Invalid Base64 text in member \"Content\"")
            << text;
    }

    // A name's position is its ordinal, so asWarning is 1, and names are matched without regard to
    // case. Ordinal 3, tried below, is the first one past the end.
    static constexpr std::string_view names[] = {"asInfo", "asWarning", "asCritical"};
    TEnumTypeInfo info{"AlarmSeverity", names};
    TJsonNode v = "ASWARNING", bad = "asNone";
    EXPECT_EQ(S::Read_Enum(info, &v), 1);
    EXPECT_EQ(S::Read_Enum(info, nullptr), 0);
    EXPECT_EQ(errorOf([&] { S::Read_Enum(info, &bad); }),
              "Could not convert value \"asNone\" to enumerated type AlarmSeverity");
    EXPECT_EQ(S::Write_Enum(info, 2), "asCritical");
    EXPECT_EQ(errorOf([&] { S::Write_Enum(info, 3); }), "Cannot serialize type \"AlarmSeverity\" with integer value \"3\"");
}

TEST(JsonRead, AnsiStrings) {
    TJsonNode euro = "\xE2\x82\xAC\xC3\xBC\xE2\x98\x83";  // € ü ☃
    // The euro sign and ü have single bytes in the Windows code page, 0x80 and 0xFC. The snowman
    // has none and is replaced by "?" instead of raising, so this conversion can lose characters.
    EXPECT_EQ(S::Read_AnsiString(&euro), "\x80\xFC?");
    EXPECT_EQ(S::Write_AnsiString("\x80\xFC"), "\xE2\x82\xAC\xC3\xBC");
}

}  // namespace
}  // namespace nc
