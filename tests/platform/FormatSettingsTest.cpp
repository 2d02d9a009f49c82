/*
 * Pins down how dates, times, floating-point numbers and currency amounts turn into text and back
 * under a TFormatSettings. Tables of cases run with the default settings first, then single
 * separators or patterns are changed to show that both directions follow the settings object
 * passed in. Parsing is tested for what it refuses as well as for what it accepts, and currency is
 * checked as an integer count of ten-thousandths.
 */
#include "platform/FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/Exception.h"

namespace nc {
namespace {

TEST(FormatDateTime, PictureLanguage) {
    TFormatSettings fs;  // United States English
    TDateTime dt = EncodeDateTime({2024, 5, 7, 14, 3, 9, 45});  // a Tuesday
    const struct {
        const char* picture;
        const char* expected;
    } cases[] = {
        {"c", "5/7/2024 2:03:09 PM"},
        {"yyyymmddhhnnss", "20240507140309"},
        {"d dd ddd dddd", "7 07 Tue Tuesday"},
        {"ddddd", "5/7/2024"},
        {"dddddd", "Tuesday, May 7, 2024"},
        {"m mm mmm mmmm", "5 05 May May"},
        {"yy yyyy", "24 2024"},
        {"h:m:s", "14:3:9"},      // m right after h is the minute
        {"hh:mm", "14:03"},
        {"h am/pm", "2 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"z zzz", "45 045"},
        {"t | tt", "2:03 PM | 2:03:09 PM"},
        {"'d' \"m\" x", "d m x"},
        {"yyyy/mm/dd", "2024/05/07"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, dt, fs), c.expected) << c.picture;
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 5, 7), fs), "5/7/2024");  // midnight: no time
    // Half past midnight has hour 0, which the twelve-hour clock writes as 12.
    EXPECT_EQ(FormatDateTime("hh ampm", EncodeTime(0, 30, 0, 0), fs), "12 AM");
    // The slash and colon in a picture are placeholders: with these settings they come out as a
    // dash and a dot.
    fs.DateSeparator = "-";
    fs.TimeSeparator = ".";
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", dt, fs), "2024-05-07 14.03");
}

TEST(StrToDateTime, ParsesTheSettingsForms) {
    TFormatSettings fs;
    const struct {
        const char* text;
        TCivilDateTime expected;
    } cases[] = {
        {"5/17/2024", {2024, 5, 17}},
        {" 5/17/2024 2:03 PM ", {2024, 5, 17, 14, 3, 0, 0}},
        {"5/17/2024 12:00:00 AM", {2024, 5, 17, 0, 0, 0, 0}},
        {"5/17/2024 23:59:59.5", {2024, 5, 17, 23, 59, 59, 500}},
    };
    for (const auto& c : cases) {
        TDateTime dt;
        ASSERT_TRUE(TryStrToDateTime(c.text, dt, fs)) << c.text;
        EXPECT_EQ(dt, EncodeDateTime(c.expected)) << c.text;
    }
    TDateTime t;
    EXPECT_TRUE(TryStrToTime("6:30 pm", t, fs));
    EXPECT_EQ(t, EncodeTime(18, 30, 0, 0));
    // Beside text that is no date, these hold a day its month lacks, a month 13, an hour 25, an
    // hour 13 combined with PM, and a separator other than the one in the settings.
    for (const char* bad : {"", "2/30/2024", "13/1/2024", "5/17/2024 25:00", "13:00 PM", "5-17-2024", "x"}) {
        TDateTime dt;
        EXPECT_FALSE(TryStrToDateTime(bad, dt, fs)) << bad;
    }
    // The order of day and month comes from ShortDateFormat: 17 is now read as the day, where the
    // default settings expect the month first.
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.DateSeparator = ".";
    TDateTime dt;
    EXPECT_TRUE(TryStrToDate("17.05.2024", dt, fs));
    EXPECT_EQ(dt, EncodeDate(2024, 5, 17));
    try {
        StrToDate("31.02.2024", fs);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'31.02.2024' is not a valid date");
    }
}

TEST(StrToDateTime, TwoDigitYearsFallInTheWindow) {
    TFormatSettings fs;
    // The window moves with the current date, so the expected years are computed from the clock
    // instead of being written down.
    int year = DecodeDateTime(NowLocal()).Year;
    TDateTime dt;
    ASSERT_TRUE(TryStrToDate("1/1/" + std::to_string((year + 10) % 100), dt, fs));
    EXPECT_EQ(DecodeDateTime(dt).Year, year + 10);
    // The two digits of the year 60 years back are also those of the year 40 years ahead, and the
    // later one must win. In 2024 the text would be 1/1/64, read as 2064 and not 1964.
    ASSERT_TRUE(TryStrToDate("1/1/" + std::to_string((year - 60 + 100) % 100), dt, fs));
    EXPECT_EQ(DecodeDateTime(dt).Year, year + 40);
}

TEST(FloatToStr, GeneralFormat) {
    TFormatSettings fs;
    const struct {
        double v;
        int precision;
        const char* expected;
    } cases[] = {
        {0, 15, "0"},           {-0.0, 15, "0"},      {1, 15, "1"},
        {-2.5, 15, "-2.5"},     {0.1, 15, "0.1"},     {100, 15, "100"},
        {1e15, 15, "1E15"},     {1e14, 15, "100000000000000"},
        {1.5e-7, 15, "1.5E-7"}, {0.0001, 15, "0.0001"}, {0.00001234, 15, "1.234E-5"},
        {2.0 / 3, 15, "0.666666666666667"}, {2.0 / 3, 7, "0.6666667"},
        {1e300, 15, "1E300"},   {123.456, 4, "123.5"}, {9999.5, 4, "1E4"},
    };
    // Precision counts significant digits, and a number whose integer part needs more of them
    // switches to an exponent: 1e14 has 15 digits and is written out, 1e15 has 16. Rounding comes
    // first, so 9999.5 at 4 digits becomes 10000 and then 1E4.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v, c.precision, fs), c.expected) << c.v;
    fs.DecimalSeparator = ",";
    EXPECT_EQ(FloatToStr(-1.25, 15, fs), "-1,25");
    EXPECT_EQ(FloatToStr(NAN, 15, fs), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, 15, fs), "-INF");
}

TEST(TextToNumber, DecimalsWithTheSettingsSeparator) {
    TFormatSettings fs;
    double d;
    EXPECT_TRUE(TryTextToFloat(" -1.5e3 ", d, fs));
    EXPECT_EQ(d, -1500);
    EXPECT_TRUE(TryTextToFloat(".5", d, fs));
    EXPECT_EQ(d, 0.5);
    // The names of infinity and NaN are refused as input although FloatToStr writes such values,
    // and 1e999 is refused because it exceeds the range of a double.
    for (const char* bad : {"", "1,5", "1.2.3", "e5", "1e", "inf", "nan", "1e999", "+-1"})
        EXPECT_FALSE(TryTextToFloat(bad, d, fs)) << bad;
    int64_t cy;
    EXPECT_TRUE(TryTextToCurr("12.34565", cy, fs));
    EXPECT_EQ(cy, 123456);  // ties go to even
    // Scaled by 10000 this is -1.5, a tie that goes to the even -2.
    EXPECT_TRUE(TryTextToCurr("-0.00015", cy, fs));
    EXPECT_EQ(cy, -2);
    EXPECT_TRUE(TryTextToCurr("1.2e2", cy, fs));
    EXPECT_EQ(cy, 1200000);
    // Scaled by 10000 this is 9223372036854775808, one more than an int64_t can hold.
    EXPECT_FALSE(TryTextToCurr("922337203685477.5808", cy, fs));
    EXPECT_EQ(CurrToStr(123456, fs), "12.3456");
    // The magnitude of INT64_MIN has no positive int64_t counterpart, so negating the value before
    // printing would overflow.
    EXPECT_EQ(CurrToStr(INT64_MIN, fs), "-922337203685477.5808");
    EXPECT_EQ(CurrToStr(-10000, fs), "-1");
}

}  // namespace
}  // namespace nc
