/*
 * Checks FormatDateTime, which turns a format string and a TDateTime into text with names and
 * separators from a TFormatSettings. The first two tests build their settings from the "C" locale,
 * so their expected texts do not depend on the machine's language. The last test checks the
 * loading of locales itself.
 */
#include "platform/FormatSettings.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

TFormatSettings english() {
    TFormatSettings s;
    // ASSERT_TRUE cannot stand here: it returns without a value, and this function returns the
    // settings.
    EXPECT_TRUE(LocaleFormatSettings("C", s));
    return s;
}

TEST(FormatDateTime, FormatLanguage) {
    const TFormatSettings en = english();
    // Thursday 7 March 2019, 08:05:09.250 and Sunday 1 December 2024, 23:45:00.
    const TDateTime a(EncodeDate(2019, 3, 7).Value + EncodeTime(8, 5, 9, 250).Value);
    const TDateTime b(EncodeDate(2024, 12, 1).Value + EncodeTime(23, 45, 0, 0).Value);
    // Hour 0 is written as 12 on a 12-hour clock, hence "12:05 AM" below.
    const TDateTime midnight(EncodeDate(2024, 12, 1).Value + EncodeTime(0, 5, 0, 0).Value);
    struct Case {
        const char* format;
        TDateTime value;
        const char* text;
    };
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss", a, "2019-03-07 08:05:09"},
        {"d/m/yy h:n:s", a, "7/3/19 8:5:9"},
        {"ddd dd mmm", a, "Thu 07 Mar"},
        {"dddd d mmmm yyyy", b, "Sunday 1 December 2024"},
        {"hh:mm", a, "08:05"},          // m after an hour is minutes
        {"hh nn mm", a, "08 05 03"},    // but not after minutes
        {"mm", a, "03"},
        {"h:nn am/pm", b, "11:45 pm"},
        {"h:nn AM/PM", midnight, "12:05 AM"},
        {"hh a/p", a, "08 a"},
        {"hh", b, "23"},
        {"\"hh\" hh 'mm' mm", a, "hh 08 mm 05"},  // quoted text keeps the hour before mm
        {"x=d, !", a, "x=7, !"},
        {"dddd", TDateTime(-1.25), "Friday"},
        {"\"unclosed", a, "unclosed"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value, en), c.text) << c.format;
}

TEST(FormatDateTime, SeparatorsAndNamesComeFromTheSettings) {
    TFormatSettings de = english();
    de.DateSeparator = ".";
    de.TimeSeparator = "-";
    de.LongMonthNames[2] = "M\xC3\xA4rz";
    const TDateTime a(EncodeDate(2019, 3, 7).Value + EncodeTime(8, 5, 9, 0).Value);
    // The / and : of a format stand for the settings' separators and are not copied as they are.
    EXPECT_EQ(FormatDateTime("d/m/yyyy hh:nn", a, de), "7.3.2019 08-05");
    EXPECT_EQ(FormatDateTime("d mmmm", a, de), "7 M\xC3\xA4rz");
}

TEST(FormatDateTime, LocalesOfTheSystem) {
    TFormatSettings s;
    EXPECT_FALSE(LocaleFormatSettings("xx_NOWHERE.UTF-8", s));
    const TFormatSettings en = english();
    EXPECT_EQ(en.LongDayNames[0], "Sunday");
    EXPECT_EQ(en.ShortMonthNames[11], "Dec");
    EXPECT_EQ(en.DateSeparator, "/");
    EXPECT_EQ(en.TimeSeparator, ":");
    // The system's language is not known here, so the test asks just for some name.
    EXPECT_FALSE(SystemFormatSettings().LongDayNames[1].empty());
}

}  // namespace
}  // namespace nc
