/*
 * Checks the record helpers against fixed literals and against independent programs: python3 and
 * openssl for password hashes, sqlite3 for date arithmetic. Those programs run through RunCapture;
 * a test first asserts the exit code, then cuts the output into rows with lines() and pairs row i
 * with entry i of its input table. The order and number of printed rows must therefore match the
 * table. The remaining tests need no outside program and pin edge cases such as empty dates,
 * letter case and unparsable numbers.
 */
#include "model/RecordHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/ByteUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Base64.h"
#include "platform/FormatSettings.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/SysUtils.h"

namespace nc {
namespace {

// Blank lines are dropped and the rest trimmed, so the newline that ends a program's output adds
// no extra row and the row count can be compared with the input count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : SplitString(text, '\n'))
        if (!Trim(l).empty()) out.push_back(Trim(l));
    return out;
}

// Passwords with ASCII, Latin, a non-BMP character (hashed from its surrogate pair) and blanks.
const std::vector<std::string> kPasswords = {"abc", "ABC", "p\xC3\xA4ss w\xC3\xB6rd", "\xF0\x9F\x98\x80", "x",
                                             std::string(100, 'z')};

TEST(HashPassword, KnownValueAndEmpty) {
    EXPECT_EQ(HashPassword("abc"), "nwH8LmBPLBFwZZLJsVb2f4FpvwN=");
    EXPECT_NE(HashPassword("ABC"), HashPassword("abc"));
    // An empty password gives an empty string, not the digest of zero bytes.
    EXPECT_EQ(HashPassword(""), "");
    // A SHA-1 digest has 20 bytes; Base64 turns them into 7 groups of 4 characters, which makes 28
    // with one '=' of padding.
    EXPECT_EQ(HashPassword("abc").size(), 28u);
}

TEST(HashPassword, AgreesWithPythonHashlibAndOpenSSL) {
    // Python writes each password's UTF-16LE bytes to a file and prints its hash; openssl digests
    // the same files.
    std::string dir = GetTempDir() + "hash/";
    ASSERT_TRUE(ForceDirectoryPath(dir));
    // The script appends the index straight to its first argument, so dir has to end with a slash.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys,hashlib,base64\n"
                                     "for i,p in enumerate(sys.argv[2:]):\n"
                                     "    b=p.encode('utf-16-le')\n"
                                     "    open(sys.argv[1]+str(i),'wb').write(b)\n"
                                     "    print(base64.b64encode(hashlib.sha1(b).digest()).decode())\n",
                                     dir};
    // The passwords follow dir, where the script reads them from sys.argv[2:]. Its counter starts
    // at 0, so file i and printed line i both belong to kPasswords[i].
    argv.insert(argv.end(), kPasswords.begin(), kPasswords.end());
    TCaptureResult py = RunCapture(argv, 30000);
    ASSERT_EQ(py.exitCode, 0) << py.output << py.error;
    std::vector<std::string> expected = lines(py.output);
    // Stops here when a row is missing, because the loop indexes expected by password number.
    ASSERT_EQ(expected.size(), kPasswords.size());
    for (size_t i = 0; i < kPasswords.size(); ++i) {
        EXPECT_EQ(HashPassword(kPasswords[i]), expected[i]) << kPasswords[i];
        TCaptureResult ssl = RunCapture({"/usr/bin/openssl", "dgst", "-sha1", "-r", dir + std::to_string(i)}, 30000);
        ASSERT_EQ(ssl.exitCode, 0) << ssl.output << ssl.error;
        // With -r, openssl prints the digest before the file name; its 40 hex digits are the 20
        // bytes. HashPassword's Base64 is decoded to bytes and written as hex so that both sides
        // have the same form.
        EXPECT_EQ(UpperCase(ssl.output.substr(0, 40)), BytesToHex(Base64Decode(HashPassword(kPasswords[i])))) << kPasswords[i];
    }
}

TEST(DBDateTime, AgreesWithSqliteJulianDays) {
    // TDateTime counts days from 1899-12-30, so it is julianday - 2415018.5 from then on.
    const std::vector<DB_DateTime> cases = {
        {{30, 12, 1899}, {0, 0, 0, 0}},    {{1, 1, 1900}, {12, 0, 0, 0}},    {{7, 3, 2019}, {0, 0, 0, 0}},
        {{7, 3, 2019}, {8, 5, 9, 250}},    {{29, 2, 2000}, {23, 59, 59, 999}}, {{31, 12, 9999}, {23, 59, 59, 0}},
        {{1, 3, 1900}, {6, 30, 0, 0}},     {{15, 10, 2038}, {18, 45, 30, 500}},
    };
    std::string values;
    for (const DB_DateTime& c : cases) {
        // The longest row is 28 characters plus the terminator, so 48 bytes hold it as long as
        // years have four digits.
        char text[48];
        // The first row gets no comma because values is still empty. DB_Date is filled as day,
        // month, year, while SQLite needs the year first: {7, 3, 2019} becomes '2019-03-07'.
        snprintf(text, sizeof text, "%s('%04d-%02d-%02d %02d:%02d:%02d.%03d')", values.empty() ? "" : ",", c.Date.Year,
                 c.Date.Month, c.Date.Day, c.Time.Hour, c.Time.Minute, c.Time.Second, c.Time.Millisecond);
        values += text;
    }
    TCaptureResult r = RunCapture({"/usr/bin/sqlite3", ":memory:",
                                   "WITH t(x) AS (VALUES " + values +
                                       ") SELECT printf('%.12f', julianday(x) - 2415018.5) FROM t;"},
                                  30000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> days = lines(r.output);
    ASSERT_EQ(days.size(), cases.size()) << r.output;
    for (size_t i = 0; i < cases.size(); ++i) {
        double expected = StrToFloat(days[i]);
        // The tolerance of 2e-9 days is about 0.17 ms, so an error of one millisecond (about
        // 1.16e-8 days) would still fail.
        EXPECT_NEAR(DBDateTimeToDateTime(cases[i]).Value, expected, 2e-9) << days[i];
        // The way back drops milliseconds instead of rounding: 29 February 2000 23:59:59.999 must
        // return as 23:59:59 of the same day, not as midnight of 1 March.
        DB_DateTime withoutMilliseconds = cases[i];
        withoutMilliseconds.Time.Millisecond = 0;
        EXPECT_EQ(DateTimeToDBDateTime(TDateTime(expected)), withoutMilliseconds) << days[i];
    }
    EXPECT_EQ(DBDateToDateTime({7, 3, 2019}).Value, 43531.0);
}

TEST(DBDateTime, ConversionsAndEmptiness) {
    // The date contributes whole days and the time a fraction of a day, so their sum is the
    // moment. The 789 ms are lost in DateTimeToDBTime.
    TDateTime t(EncodeDate(2019, 3, 7).Value + EncodeTime(12, 34, 56, 789).Value);
    EXPECT_EQ(DateTimeToDBTime(t), (DB_Time{12, 34, 56, 0}));
    EXPECT_EQ(DateTimeToDBDate(t), (DB_Date{7, 3, 2019}));
    EXPECT_EQ(DBTimeToDateTime({12, 0, 0, 0}).Value, 0.5);
    // Before 1899-12-30 the time of day still counts forward from midnight.
    EXPECT_EQ(DBDateTimeToDateTime({{29, 12, 1899}, {6, 0, 0, 0}}).Value, -1.25);

    DB_DateTime empty;
    EXPECT_TRUE(IsEmptyDBDateTime(empty));
    // An empty value is refused, so a caller that may hold one has to ask IsEmptyDBDateTime first.
    EXPECT_THROW(DBDateTimeToDateTime(empty), EConvertError);
    // A day the month does not have raises an error; it is not carried over into March.
    EXPECT_THROW(DBDateToDateTime({31, 2, 2019}), EConvertError);
    EXPECT_THROW(DBTimeToDateTime({24, 0, 0, 0}), EConvertError);
    EXPECT_FALSE(IsEmptyDBDateTime({{7, 3, 2019}, {}}));
    // The date alone decides: a zero day or a zero year makes the value empty even when a time is
    // set, while a midnight time with a full date does not.
    EXPECT_TRUE(IsEmptyDBDateTime({{0, 3, 2019}, {10, 0, 0, 0}}));
    EXPECT_TRUE(IsEmptyDBDateTime({{7, 3, 0}, {}}));

    DB_DateTime full{{7, 3, 2019}, {1, 2, 3, 4}};
    ClearDBDateTime(full);
    EXPECT_EQ(full, DB_DateTime{});
    DB_Date date{7, 3, 2019};
    ClearDBDate(date);
    EXPECT_EQ(date, DB_Date{});
}

TEST(FormatDateTimeCapitalized, CapitalisesOnlyAnAsciiFirstLetter) {
    TFormatSettings english;
    ASSERT_TRUE(LocaleFormatSettings("C", english));
    TDateTime monday = EncodeDate(2019, 3, 4);
    EXPECT_EQ(FormatDateTimeCapitalized("dddd", monday, english), "Monday");

    TFormatSettings small = english;
    // The day names are indexed from Sunday at 0, so 1 is Monday 4 March 2019 and 3 is Wednesday 6
    // March.
    small.LongDayNames[1] = "lundi";
    small.LongDayNames[3] = "\xC3\xA9t\xC3\xA9";  // starts with a letter outside ASCII
    EXPECT_EQ(FormatDateTimeCapitalized("dddd d", monday, small), "Lundi 4");
    EXPECT_EQ(FormatDateTimeCapitalized("dddd", EncodeDate(2019, 3, 6), small), "\xC3\xA9t\xC3\xA9");
    // The capital goes to the finished text, not the format: the quoted literal first yields at,
    // and only then is its a raised.
    EXPECT_EQ(FormatDateTimeCapitalized("\"at\" hh:nn", monday, english), "At 00:00");
}

TEST(ValuePairs, LookupIgnoresCaseAndTheFirstMatchWins) {
    std::vector<DB_ValuePair> pairs = {{"Skin", "Blue"}, {"SKIN", "Red"}, {"Count", "12a"}, {"N", " 7"}};
    EXPECT_EQ(GetValuePairValue(pairs, "skin", "none"), "Blue");
    EXPECT_EQ(GetValuePairValue(pairs, "Other", "none"), "none");
    // "12a" is not a whole number, so the default comes back just as for a missing name; the
    // leading 12 is not used.
    EXPECT_EQ(GetValuePairInteger(pairs, "Count", 5), 5);
    EXPECT_EQ(GetValuePairInteger(pairs, "Missing", 5), 5);

    // Writing finds its pair as reading does: the first match without regard to case gets the new
    // value, keeps the spelling of its name, and later duplicates stay untouched.
    SetValuePairValue(pairs, "sKiN", "Green");
    EXPECT_EQ(pairs[0], (DB_ValuePair{"Skin", "Green"}));
    EXPECT_EQ(pairs[1], (DB_ValuePair{"SKIN", "Red"}));
    // A name that is not there yet is appended at the end.
    SetValuePairInteger(pairs, "Level", -3);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[4], (DB_ValuePair{"Level", "-3"}));
    EXPECT_EQ(GetValuePairInteger(pairs, "level", 0), -3);
}

TEST(ValuePairs, PlanObjectParameters) {
    DB_PlanObject o;
    EXPECT_EQ(PlanObjectDateTimeFormat(o), "hh:nn");
    EXPECT_EQ(PlanObjectSkin(o), "");
    EXPECT_EQ(PlanObjectWeatherLocation(o), "");
    EXPECT_FALSE(PlanObjectUsesFahrenheit(o));
    o.Parameters = {{"temperatureunit", "f"}, {"WEATHERLOCATION", "LEMD"}, {"Skin", "Glass"}, {"DateTimeFormat", "dddd"}};
    EXPECT_TRUE(PlanObjectUsesFahrenheit(o));
    EXPECT_EQ(PlanObjectWeatherLocation(o), "LEMD");
    EXPECT_EQ(PlanObjectSkin(o), "Glass");
    EXPECT_EQ(PlanObjectDateTimeFormat(o), "dddd");
    // The whole value has to be the letter; a word that merely starts with it does not count.
    o.Parameters = {{"TemperatureUnit", "Fahrenheit"}};
    EXPECT_FALSE(PlanObjectUsesFahrenheit(o));
}

TEST(Permissions, KeysAndOperableTypes) {
    EXPECT_EQ(PlanPermissionID(3), "Plan_3");
    EXPECT_EQ(ScenePermissionID(-4), "Scene_-4");
    EXPECT_EQ(MacroPermissionID(2147483647), "Macro_2147483647");
    EXPECT_EQ(EndpointReadPermissionID(12), "Endpoint_12_R");
    EXPECT_EQ(EndpointWritePermissionID(12), "Endpoint_12_W");
    const std::set<int> operable = {1, 2, 7, 8, 10, 12, 13, 18, 19};
    // The range runs past both ends of the listed types, so values that are not listed, negative
    // ones included, must give false.
    for (int type = -1; type <= 25; ++type) EXPECT_EQ(IsOperableEndpointType(type), operable.count(type) == 1) << type;
}

TEST(SmallTests, TextArraysSetsAndWeekDays) {
    EXPECT_TRUE(StringArrayContainsText({"Admins", "AllUsers"}, "allusers"));
    // Whole elements are compared, not prefixes. An empty text is found only when the array holds
    // an empty element.
    EXPECT_FALSE(StringArrayContainsText({"Admins"}, "Admin"));
    EXPECT_TRUE(StringArrayContainsText({"a", ""}, ""));
    EXPECT_FALSE(StringArrayContainsText({}, ""));

    TechnologySet all;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) all.Include(uint8_t(i));
    EXPECT_EQ(ByteSetCount({}), 0);
    EXPECT_EQ(ByteSetCount({3, 4, 5, 100}), 4);
    EXPECT_EQ(ByteSetCount(all), 256);

    // Index i of the result reads bit 6 - i: 64 is bit 6 and sets index 0, 1 is bit 0 and sets
    // index 6. So 0x20 | 0x02, bits 5 and 1, sets indexes 1 and 5. Bit 7 (128) is ignored.
    EXPECT_EQ(DecodeWeekDayMask(64), (TWeekDays{true, false, false, false, false, false, false}));
    EXPECT_EQ(DecodeWeekDayMask(1), (TWeekDays{false, false, false, false, false, false, true}));
    EXPECT_EQ(DecodeWeekDayMask(65), (TWeekDays{true, false, false, false, false, false, true}));
    EXPECT_EQ(DecodeWeekDayMask(127), (TWeekDays{true, true, true, true, true, true, true}));
    EXPECT_EQ(DecodeWeekDayMask(128), TWeekDays{});
    EXPECT_EQ(DecodeWeekDayMask(0x20 | 0x02), (TWeekDays{false, true, false, false, false, true, false}));
}

}  // namespace
}  // namespace nc
