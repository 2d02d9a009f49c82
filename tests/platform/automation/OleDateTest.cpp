// Automation dates against Python's datetime: the integer part counts days from 1899-12-30, the
// fraction is the time of day counted forward from midnight even for negative values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "platform/Process.h"
#include "platform/automation/Variants.h"

namespace nc {
namespace {

// The reference answer: the script reads one double per line, truncates it toward zero for the day
// and adds the size of the fraction as milliseconds. So -1.25 becomes day -1 plus 21600000 ms,
// which prints as 1899-12-29 06:00:00.000.
const char* kPython = R"(
import sys, math
from datetime import datetime, timedelta
for line in open(sys.argv[1]):
    v = float(line)
    whole = math.trunc(v)
    ms = round(abs(v - whole) * 86400000)
    d = datetime(1899, 12, 30) + timedelta(days=whole, milliseconds=ms)
    print('%04d-%02d-%02d %02d:%02d:%02d.%03d' % (d.year, d.month, d.day, d.hour, d.minute, d.second,
                                                 d.microsecond // 1000))
)";

TFormatSettings isoSettings() {
    TFormatSettings fs;
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.DateSeparator = "-";
    fs.LongTimeFormat = "hh:nn:ss.zzz";
    return fs;
}

TEST(OleDate, AgreesWithPythonDatetime) {
    // The last two values are the ends of the random range below: the first day of year 100 and
    // the last millisecond of 9999.
    std::vector<double> values = {0.0, 2.0, 2.5, -1.25, 1.0, -1.0, -0.5, 60.0, 61.0, 36526.75, 45429.0,
                                  -657434.0, 2958465.0 + 86399999.0 / 86400000.0};
    std::mt19937_64 rng(20240517);
    std::uniform_int_distribution<int64_t> day(-657434, 2958465);
    std::uniform_int_distribution<int64_t> msOfDay(0, 86399999);
    for (int i = 0; i < 3000; ++i) {
        int64_t d = day(rng), ms = msOfDay(rng);
        double frac = double(ms) / 86400000.0;
        // On negative days the fraction has to move away from zero: day -1 at 06:00 is -1.25,
        // while adding 0.25 would give -0.75, a time on day zero.
        values.push_back(d >= 0 ? double(d) + frac : double(d) - frac);
    }
    std::string path = ::testing::TempDir() + "ole_dates.txt";
    {
        std::ofstream out(path);
        // Seventeen significant digits let Python read back exactly the double tested here.
        out.precision(17);
        for (double v : values) out << v << "\n";
    }
    TCaptureResult r = RunCapture({"/usr/bin/python3", "-c", kPython, path}, 60000);
    std::remove(path.c_str());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    TFormatSettings iso = isoSettings();
    std::string expected;
    for (double v : values) {
        // Output lines pair with values by order alone, so output that is too short ends the test.
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", TDateTime(v), iso), expected) << v;
        TDateTime back;
        ASSERT_TRUE(TryStrToDateTime(expected, back, iso)) << expected;
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", back, iso), expected);
        // For instance -0.5 prints as 1899-12-30 12:00:00.000, which reads back as +0.5.
        if (v <= -1 || v >= 0) {  // between -1 and 0 the sign of day zero carries nothing
            // The tolerance grows with the size of the value; milliseconds are checked by the text
            // comparison above.
            EXPECT_NEAR(back.Value, v, 1e-9 * std::max(1.0, std::fabs(v))) << expected;
        }
    }
}

TEST(OleDate, NamedVectors) {
    // The settings are shared, so they are put back at the end; EXPECT checks let a failed case
    // still reach that line.
    TFormatSettings saved = FormatSettings();
    FormatSettings() = isoSettings();
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {
        {0.0, u"1899-12-30"},
        {2.0, u"1900-01-01"},
        {2.5, u"1900-01-01 12:00:00.000"},
        {-1.25, u"1899-12-29 06:00:00.000"},
    };
    // A value without a fraction gives the date alone, as 0.0 and 2.0 show.
    for (const auto& c : cases) {
        EXPECT_EQ(VarToWideStr(Variant::Date(c.value)).View(), std::u16string_view(c.text)) << c.value;
        EXPECT_EQ(VarToDate(Variant(c.text)), c.value);
    }
    FormatSettings() = saved;
}

}  // namespace
}  // namespace nc
