/*
 * Writes a date-time value as text by walking a format string once, left to right, with names and
 * separators from a settings record. That record is filled from a system locale, its names
 * converted to UTF-8, and one for the environment's locale is kept for the whole process. The
 * value is decoded once; the length of each run of equal letters then chooses between number and
 * name forms. Two meanings depend on other letters: an m after an hour, and an hour before a
 * half-of-day marker.
 */
#include "platform/DateTimeFormat.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>

namespace nc {

namespace {

// Text of the locale's code set as UTF-8; the text unchanged when it cannot be converted.
std::string toUtf8(const char* text, const char* codeset) {
    // ANSI_X3.4-1968 is glibc's name for plain ASCII, which is valid UTF-8 already.
    if (!codeset || strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "ANSI_X3.4-1968") == 0) return text;
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == iconv_t(-1)) return text;
    // iconv fails when the output runs out, so there are four bytes for each input byte: a 3-byte
    // name gets 16, and the unused rest is cut off below.
    std::string in(text), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t srcLeft = in.size(), dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == size_t(-1)) return text;
    out.resize(out.size() - dstLeft);
    return out;
}

// The first ASCII punctuation of a strftime format outside its conversions.
char separatorOf(const char* format, char fallback) {
    for (const char* p = format; *p; ++p) {
        // The character after % is skipped with it: "%d.%m.%Y" gives '.', while "%T" has nothing
        // outside its conversion and gives the fallback.
        if (*p == '%') {
            if (p[1]) ++p;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80 && ispunct(c)) return *p;
    }
    return fallback;
}

// Counts without regard to case, so "yyYY" is one run of 4; i must lie inside the format.
int runLength(std::string_view format, size_t i) {
    char c = char(toupper(static_cast<unsigned char>(format[i])));
    size_t j = i;
    while (j < format.size() && toupper(static_cast<unsigned char>(format[j])) == c) ++j;
    return int(j - i);
}

void appendNumber(std::string& out, int value, int digits) {
    std::string s = std::to_string(value);
    // Pads but never cuts: 7 in two digits is "07", 2024 stays "2024".
    if (int(s.size()) < digits) out.append(size_t(digits) - s.size(), '0');
    out += s;
}

bool startsNoCase(std::string_view s, size_t i, std::string_view what) {
    // i must not lie past the end, or the unsigned subtraction wraps; what must be lower case,
    // since only s is lowered.
    if (s.size() - i < what.size()) return false;
    for (size_t k = 0; k < what.size(); ++k)
        if (tolower(static_cast<unsigned char>(s[i + k])) != what[k]) return false;
    return true;
}

// An hour at i shows the 12-hour clock when a half-of-day marker follows before the next hour.
bool twelveHourClock(std::string_view format, size_t i) {
    // Markers inside quotes do not count. In "h:nn am/pm" the hour is 12-hour; in "h h am/pm" only
    // the second is, as the scan for the first stops at the next h.
    char quote = 0;
    for (; i < format.size(); ++i) {
        char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == 'h' || c == 'H') return false;
        else if (c == 'a' || c == 'A') return startsNoCase(format, i, "am/pm") || startsNoCase(format, i, "a/p");
    }
    return false;
}

}  // namespace

bool LocaleFormatSettings(const char* localeName, TFormatSettings& out) {
    // The code set belongs to LC_CTYPE and the names to LC_TIME, so both are loaded; on failure
    // out is left untouched.
    locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, localeName, locale_t(0));
    if (loc == locale_t(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    // Copied, because a later nl_langinfo_l call may overwrite the returned text.
    std::string cs = codeset ? codeset : "";
    for (int i = 0; i < 7; ++i) {
        out.ShortDayNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(ABDAY_1 + i), loc), cs.c_str());
        out.LongDayNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(DAY_1 + i), loc), cs.c_str());
    }
    for (int i = 0; i < 12; ++i) {
        out.ShortMonthNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(ABMON_1 + i), loc), cs.c_str());
        out.LongMonthNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(MON_1 + i), loc), cs.c_str());
    }
    out.DateSeparator = separatorOf(nl_langinfo_l(D_FMT, loc), '/');
    out.TimeSeparator = separatorOf(nl_langinfo_l(T_FMT, loc), ':');
    freelocale(loc);
    return true;
}

const TFormatSettings& SystemFormatSettings() {
    // Built on the first call, once even with several threads; later changes of the environment do
    // not show.
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        if (!LocaleFormatSettings("", s)) LocaleFormatSettings("C", s);
        return s;
    }();
    return settings;
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    const TCivilDateTime c = DecodeDateTime(value);
    const int weekDay = DayOfWeek(value) - 1;  // 0 = Sunday
    std::string out;
    char lastToken = 0;
    size_t i = 0;
    while (i < format.size()) {
        char ch = format[i];
        if (ch == '"' || ch == '\'') {
            size_t end = format.find(ch, i + 1);
            if (end == std::string_view::npos) end = format.size();
            out.append(format.substr(i + 1, end - i - 1));
            i = end < format.size() ? end + 1 : end;
            continue;
        }
        char token = char(toupper(static_cast<unsigned char>(ch)));
        if (token >= 'A' && token <= 'Z') {
            // Separators and quoted text leave lastToken alone, so in "hh:mm" the mm is minutes.
            // It then becomes N, so a second mm is the month again.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        int count = 1;
        switch (token) {
        case 'Y':
            count = runLength(format, i);
            if (count <= 2) appendNumber(out, c.Year % 100, 2);
            else appendNumber(out, c.Year, 4);
            break;
        case 'M':
            count = runLength(format, i);
            if (count == 1) appendNumber(out, c.Month, 1);
            else if (count == 2) appendNumber(out, c.Month, 2);
            else if (count == 3) out += settings.ShortMonthNames[size_t(c.Month - 1)];
            else out += settings.LongMonthNames[size_t(c.Month - 1)];
            break;
        case 'D':
            count = runLength(format, i);
            if (count == 1) appendNumber(out, c.Day, 1);
            else if (count == 2) appendNumber(out, c.Day, 2);
            else if (count == 3) out += settings.ShortDayNames[size_t(weekDay)];
            else out += settings.LongDayNames[size_t(weekDay)];
            break;
        case 'H': {
            count = runLength(format, i);
            int hour = c.Hour;
            if (twelveHourClock(format, i + size_t(count))) {
                // 0 and 12 both show as 12, 13 as 1.
                hour %= 12;
                if (hour == 0) hour = 12;
            }
            appendNumber(out, hour, count >= 2 ? 2 : 1);
            break;
        }
        case 'N':
            count = runLength(format, i);
            appendNumber(out, c.Minute, count >= 2 ? 2 : 1);
            break;
        case 'S':
            count = runLength(format, i);
            appendNumber(out, c.Second, count >= 2 ? 2 : 1);
            break;
        case 'A':
            if (startsNoCase(format, i, "am/pm")) {
                // The letters are taken from the format to keep their case: at 15 hours "AM/PM"
                // prints the two at i + 3, "PM". The count of 5 steps over the whole marker, so
                // its m is not read as a month.
                out.append(format.substr(c.Hour >= 12 ? i + 3 : i, 2));
                count = 5;
            } else if (startsNoCase(format, i, "a/p")) {
                out += format[c.Hour >= 12 ? i + 2 : i];
                count = 3;
            } else {
                out += ch;
            }
            break;
        case '/': out += settings.DateSeparator; break;
        case ':': out += settings.TimeSeparator; break;
        default: out += ch; break;
        }
        i += size_t(count);
    }
    return out;
}

}  // namespace nc
