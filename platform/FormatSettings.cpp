/*
 * Turns dates, times, floating-point numbers and currency amounts into text and back by the rules
 * of a TFormatSettings. Dates are written by formatInto, which walks a picture and calls itself
 * where the picture names another format. Dates are read by moving one Scanner through scanDate
 * and scanTime, after which the TryStr functions insist that no text is left over. Number texts
 * are first rewritten to the C-locale form by normalizeNumber. The Try functions set their result
 * only on success, while the StrTo functions raise EConvertError on failure.
 */
#include "platform/FormatSettings.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <cctype>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
// The cast keeps bytes of 0x80 and above, such as those of UTF-8 text, from being negative and so
// counting as blank. Control characters such as tab do count.
bool blank(char c) { return uint8_t(c) <= ' '; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// An empty word matches nothing, so an empty TimeAMString cannot be found everywhere. at must not
// exceed s.size(), or the subtraction wraps around.
bool startsNoCase(std::string_view s, size_t at, std::string_view word) {
    if (word.empty() || s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (upper(s[at + i]) != upper(word[i])) return false;
    return true;
}

// minDigits pads with zeros but never cuts: 5 with two digits gives "05", and 2024 with two digits
// stays "2024".
void appendNumber(std::string& out, int64_t v, int minDigits) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%0*lld", minDigits, static_cast<long long>(v));
    out.append(buf, size_t(n));
}

// Whether the picture asks for a 12-hour clock (an am/pm, a/p or ampm token outside quotes).
bool usesTwelveHours(std::string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '"' || c == '\'') {
            size_t end = p.find(c, i + 1);
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (upper(c) == 'A' &&
                   (startsNoCase(p, i, "AM/PM") || startsNoCase(p, i, "A/P") || startsNoCase(p, i, "AMPM"))) {
            return true;
        }
    }
    return false;
}

// Appends dt to out as the picture p says. Each pass takes a run of one repeated letter in either
// case; a case may change run to the length it used, and the code below the switch moves past it.
// The 12-hour choice is made once per picture, so a nested format decides for itself.
void formatInto(std::string& out, std::string_view p, TDateTime dt, const TFormatSettings& fs, int depth) {
    // The caller's picture has depth 0, so two levels of nesting still write text and a third adds
    // nothing.
    if (depth > 2) return;  // a format that names itself
    const TCivilDateTime c = DecodeDateTime(dt);
    const bool twelve = usesTwelveHours(p);
    char last = 0;  // the previous picture letter, for "m right after h means minutes"
    for (size_t i = 0; i < p.size();) {
        char ch = p[i];
        char u = upper(ch);
        size_t run = 1;
        while (i + run < p.size() && upper(p[i + run]) == u) ++run;
        switch (u) {
            case '"':
            case '\'': {
                size_t end = p.find(ch, i + 1);
                if (end == std::string_view::npos) end = p.size();
                out.append(p.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            case 'C':
                formatInto(out, fs.ShortDateFormat, dt, fs, depth + 1);
                if (c.Hour || c.Minute || c.Second || c.MilliSecond) {
                    out += ' ';
                    formatInto(out, fs.LongTimeFormat, dt, fs, depth + 1);
                }
                run = 1;
                break;
            case 'D':
                // DayOfWeek is used as 1 for Sunday, hence the minus 1 into the Sunday-first
                // arrays.
                if (run == 1 || run == 2)
                    appendNumber(out, c.Day, int(run));
                else if (run == 3)
                    out += fs.ShortDayNames[size_t(DayOfWeek(dt) - 1)];
                else if (run == 4)
                    out += fs.LongDayNames[size_t(DayOfWeek(dt) - 1)];
                else if (run == 5)
                    formatInto(out, fs.ShortDateFormat, dt, fs, depth + 1);
                else
                    formatInto(out, fs.LongDateFormat, dt, fs, depth + 1);
                if (run > 6) run = 6;
                break;
            case 'M':
                if (run > 4) run = 4;
                // An m or mm means minutes while the last picture letter was h. In "h:mm" the
                // colon leaves last alone; in "h:nn m" the n has replaced it, and m is the month.
                if (last == 'H' && run <= 2)
                    appendNumber(out, c.Minute, int(run));
                else if (run <= 2)
                    appendNumber(out, c.Month, int(run));
                else if (c.Month >= 1 && c.Month <= 12)
                    out += run == 3 ? fs.ShortMonthNames[size_t(c.Month - 1)] : fs.LongMonthNames[size_t(c.Month - 1)];
                break;
            case 'Y':
                // The second remainder keeps years below zero in range: -5 % 100 is -5, which
                // becomes 95.
                if (run <= 2)
                    appendNumber(out, ((c.Year % 100) + 100) % 100, 2);
                else
                    appendNumber(out, c.Year, 4);
                break;
            case 'H': {
                if (run > 2) run = 2;
                int h = c.Hour;
                if (twelve) h = h % 12 == 0 ? 12 : h % 12;
                appendNumber(out, h, int(run));
                break;
            }
            case 'N':
                if (run > 2) run = 2;
                appendNumber(out, c.Minute, int(run));
                break;
            case 'S':
                if (run > 2) run = 2;
                appendNumber(out, c.Second, int(run));
                break;
            case 'Z':
                if (run > 3) run = 3;
                // 7 milliseconds give "007" for zzz but "7" for z or zz.
                appendNumber(out, c.MilliSecond, run == 3 ? 3 : 1);
                break;
            case 'T':
                if (run > 2) run = 2;
                formatInto(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
                break;
            case 'A': {
                bool pm = c.Hour >= 12;
                // The token's own length is set below; an A that begins no token is written as it
                // stands.
                run = 1;
                if (startsNoCase(p, i, "AM/PM")) {
                    std::string s = pm ? "PM" : "AM";
                    if (ch == 'a') s = pm ? "pm" : "am";
                    out += s;
                    run = 5;
                } else if (startsNoCase(p, i, "A/P")) {
                    char m = pm ? 'P' : 'A';
                    out += ch == 'a' ? char(m + 32) : m;
                    run = 3;
                } else if (startsNoCase(p, i, "AMPM")) {
                    out += pm ? fs.TimePMString : fs.TimeAMString;
                    run = 4;
                } else {
                    out += ch;
                }
                break;
            }
            case '/':
                out += fs.DateSeparator;
                run = 1;
                break;
            case ':':
                out += fs.TimeSeparator;
                run = 1;
                break;
            default:
                out += ch;
                // Moves on by one character and leaves last alone, so in "h.mm" the mm still means
                // minutes.
                i += 1;
                continue;
        }
        if (u >= 'A' && u <= 'Z') last = u;
        i += run;
    }
}

int currentYear() { return DecodeDateTime(NowLocal()).Year; }

enum class DateOrder { MDY, DMY, YMD };

// The first y, m or d in the format decides, so "m/d/yyyy" gives MDY. With none of them the order
// is MDY.
DateOrder dateOrder(const std::string& shortDate) {
    for (char ch : shortDate) {
        switch (upper(ch)) {
            case 'Y': return DateOrder::YMD;
            case 'M': return DateOrder::MDY;
            case 'D': return DateOrder::DMY;
            default: break;
        }
    }
    return DateOrder::MDY;
}

// A position moving over a text. pos never goes beyond s.size(), which startsNoCase and substr
// rely on. A literal that does not match leaves pos where it was, while number moves past the
// digits it saw even when it fails.
struct Scanner {
    std::string_view s;
    size_t pos = 0;

    void skipBlanks() {
        while (pos < s.size() && blank(s[pos])) ++pos;
    }
    bool number(int& value, int& digits) {
        digits = 0;
        value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Nine digits fit an int. Later ones are counted but not added, and the count then
            // makes the call fail.
            if (digits < 9) value = value * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        return digits > 0 && digits <= 9;
    }
    bool literal(std::string_view word) {
        if (word.empty() || s.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
    bool literalNoCase(std::string_view word) {
        if (!startsNoCase(s, pos, word)) return false;
        pos += word.size();
        return true;
    }
    bool atEnd() const { return pos == s.size(); }
};

// Reads two or three numbers joined by DateSeparator and leaves whatever follows to the caller.
// One number alone is no date, which lets TryStrToDateTime try a text such as "12:30" as a time.
bool scanDate(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
    int n[3], digits[3], count = 0;
    sc.skipBlanks();
    if (!sc.number(n[0], digits[0])) return false;
    count = 1;
    while (count < 3) {
        size_t save = sc.pos;
        if (!sc.literal(fs.DateSeparator)) break;
        if (!sc.number(n[count], digits[count])) {
            sc.pos = save;
            break;
        }
        ++count;
    }
    if (count < 2) return false;
    int y, m, d, yDigits;
    DateOrder order = dateOrder(fs.ShortDateFormat);
    // With no year given, the year-first order reads month and day, like MDY.
    if (count == 2) {
        y = currentYear();
        yDigits = 4;
        if (order == DateOrder::DMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else if (order == DateOrder::MDY) {
        m = n[0], d = n[1], y = n[2], yDigits = digits[2];
    } else if (order == DateOrder::DMY) {
        d = n[0], m = n[1], y = n[2], yDigits = digits[2];
    } else {
        y = n[0], m = n[1], d = n[2], yDigits = digits[0];
    }
    // Moves a short year into the hundred years that start at the pivot. With current year 2024
    // and a window of 50 the pivot is 1974: 80 becomes 1980, while 30 first becomes 1930 and then,
    // being below the pivot, 2030.
    if (yDigits <= 2) {
        int pivot = currentYear() - fs.TwoDigitYearCenturyWindow;
        y += pivot / 100 * 100;
        if (fs.TwoDigitYearCenturyWindow > 0 && y < pivot) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
}

bool scanTime(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
    int h, n = 0, s = 0, z = 0, digits;
    sc.skipBlanks();
    if (!sc.number(h, digits)) return false;
    if (sc.literal(fs.TimeSeparator)) {
        if (!sc.number(n, digits)) return false;
        if (sc.literal(fs.TimeSeparator)) {
            if (!sc.number(s, digits)) return false;
            if (sc.literal(fs.DecimalSeparator)) {
                // The digits are a fraction of a second: ".5" is scaled to 500 milliseconds and
                // ".05" to 50.
                if (!sc.number(z, digits) || digits > 3) return false;
                while (digits++ < 3) z *= 10;
            }
        }
    }
    sc.skipBlanks();
    int marker = 0;  // 1 AM, 2 PM
    if (sc.literalNoCase(fs.TimeAMString) || sc.literalNoCase("AM"))
        marker = 1;
    else if (sc.literalNoCase(fs.TimePMString) || sc.literalNoCase("PM"))
        marker = 2;
    if (marker) {
        if (h < 1 || h > 12) return false;
        // 12 AM is hour 0 and 12 PM is hour 12, so 12 drops to 0 before the afternoon's 12 is
        // added.
        if (h == 12) h = 0;
        if (marker == 2) h += 12;
    }
    return TryEncodeTime(h, n, s, z, out);
}

// The time counts away from zero: day -2 with time 0.25 is -2.25, not -1.75, so the whole part
// still names the day.
double combine(TDateTime date, TDateTime time) {
    return date.Value >= 0 ? date.Value + time.Value : date.Value - time.Value;
}

}  // namespace

namespace {

// Text of the locale's code set as UTF-8; the text unchanged when it cannot be converted.
std::string toUtf8(const char* text, const char* codeset) {
    // ASCII, which glibc calls ANSI_X3.4-1968, is already valid UTF-8.
    if (!codeset || strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "ANSI_X3.4-1968") == 0) return text;
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == iconv_t(-1)) return text;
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
        if (*p == '%') {
            // Steps over the conversion letter too, so in "%m/%d/%Y" the first character examined
            // is the slash.
            if (p[1]) ++p;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80 && ispunct(c)) return *p;
    }
    return fallback;
}

}  // namespace

bool LocaleFormatSettings(const char* localeName, TFormatSettings& out) {
    locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, localeName, locale_t(0));
    if (loc == locale_t(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    // A copy, because later nl_langinfo_l calls may overwrite the text an earlier one returned.
    std::string cs = codeset ? codeset : "";
    // ABDAY_1 and DAY_1 stand for Sunday and the next constants for the days after it, which
    // matches the arrays' order.
    for (int i = 0; i < 7; ++i) {
        out.ShortDayNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(ABDAY_1 + i), loc), cs.c_str());
        out.LongDayNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(DAY_1 + i), loc), cs.c_str());
    }
    for (int i = 0; i < 12; ++i) {
        out.ShortMonthNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(ABMON_1 + i), loc), cs.c_str());
        out.LongMonthNames[size_t(i)] = toUtf8(nl_langinfo_l(nl_item(MON_1 + i), loc), cs.c_str());
    }
    out.DateSeparator = std::string(1, separatorOf(nl_langinfo_l(D_FMT, loc), '/'));
    out.TimeSeparator = std::string(1, separatorOf(nl_langinfo_l(T_FMT, loc), ':'));
    freelocale(loc);
    return true;
}

const TFormatSettings& SystemFormatSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        if (!LocaleFormatSettings("", s)) LocaleFormatSettings("C", s);
        return s;
    }();
    return settings;
}

// Callers share this one object, so a change shows in each later call that relies on the default
// argument.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

std::string FormatDateTime(std::string_view picture, TDateTime dt, const TFormatSettings& fs) {
    std::string out;
    formatInto(out, picture.empty() ? std::string_view("c") : picture, dt, fs, 0);
    return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }
std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, dt, fs); }

bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc{s};
    TDateTime d;
    if (!scanDate(sc, d, fs)) return false;
    sc.skipBlanks();
    if (!sc.atEnd()) return false;
    out = d;
    return true;
}

bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc{s};
    TDateTime t;
    if (!scanTime(sc, t, fs)) return false;
    sc.skipBlanks();
    if (!sc.atEnd()) return false;
    out = t;
    return true;
}

// Tries a date first. When that fails, the text is read again from its start as a time alone; once
// a date has been found, anything after it must be a valid time.
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc{s};
    TDateTime d, t;
    if (scanDate(sc, d, fs)) {
        sc.skipBlanks();
        if (sc.atEnd()) {
            out = d;
            return true;
        }
        if (!scanTime(sc, t, fs)) return false;
        sc.skipBlanks();
        if (!sc.atEnd()) return false;
        out = TDateTime(combine(d, t));
        return true;
    }
    return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToDate(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
    return r;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToTime(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
    return r;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToDateTime(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
    return r;
}

// Lets snprintf round to the wanted digits in exponent form, then lays the digits out anew. Taking
// the exponent after rounding matters: 99.96 with precision 3 prints as 1.00e+02 and so gives
// "100".
std::string FloatToStr(double v, int precision, const TFormatSettings& fs) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    if (v == 0) return "0";
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    // buf: [-]d.ddddde[+-]xx
    std::string_view t(buf);
    bool negative = t.front() == '-';
    if (negative) t.remove_prefix(1);
    size_t e = t.find('e');
    std::string digits;
    for (char ch : t.substr(0, e))
        if (ch != '.') digits += ch;
    // e was found in t, which has lost its sign, so the sign is counted again for buf.
    int exponent = std::atoi(buf + (negative ? 1 : 0) + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= precision || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += fs.DecimalSeparator + digits.substr(1);
        out += 'E';
        if (exponent < 0) out += '-';
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        // 1234.5 has digits 12345 and exponent 3, hence four whole digits and then the rest. 100
        // has the single digit 1 and is filled up with two zeros.
        size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + fs.DecimalSeparator + digits.substr(whole);
        }
    } else {
        // 0.00015 has exponent -4, hence three zeros before the digits 15.
        out += "0" + fs.DecimalSeparator + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return out;
}

std::string CurrToStr(int64_t scaled, const TFormatSettings& fs) {
    // Negated as unsigned, since the smallest int64_t has no positive counterpart.
    uint64_t mag = scaled < 0 ? 0 - uint64_t(scaled) : uint64_t(scaled);
    std::string out = scaled < 0 ? "-" : "";
    out += std::to_string(mag / 10000);
    unsigned frac = unsigned(mag % 10000);
    if (frac) {
        char buf[8];
        // Four places keep the leading zeros: 12500 leaves "2500" and gives "1.25", while 5 leaves
        // "0005" and gives "0.0005".
        std::snprintf(buf, sizeof buf, "%04u", frac);
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        out += fs.DecimalSeparator + f;
    }
    return out;
}

namespace {

// Sign, digits and decimal separator of a number text; the C-locale form goes to `plain`.
bool normalizeNumber(std::string_view s, const TFormatSettings& fs, std::string& plain) {
    s = trimBlanks(s);
    plain.clear();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // A plus sign is accepted but not passed on, because from_chars refuses one in front of a
        // number.
        if (s[i] == '-') plain += '-';
        ++i;
    }
    int digits = 0;
    bool point = false;
    while (i < s.size()) {
        if (s[i] >= '0' && s[i] <= '9') {
            plain += s[i++];
            // ThousandSeparator is not looked at, so "1,234" fails under the default settings.
            ++digits;
        } else if (!point && !fs.DecimalSeparator.empty() && s.substr(i, fs.DecimalSeparator.size()) == fs.DecimalSeparator) {
            plain += '.';
            point = true;
            i += fs.DecimalSeparator.size();
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        int expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            plain += s[i++];
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

bool TryTextToFloat(std::string_view s, double& out, const TFormatSettings& fs) {
    std::string plain;
    if (!normalizeNumber(s, fs, plain)) return false;
    double v;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Collects the digits in a wide integer, so a plain decimal never passes through a binary
// fraction. Only a text with an exponent takes the way through double.
bool TryTextToCurr(std::string_view s, int64_t& out, const TFormatSettings& fs) {
    std::string plain;
    if (!normalizeNumber(s, fs, plain)) return false;
    if (plain.find('e') != std::string::npos) {
        double v;
        if (!TryTextToFloat(s, v, fs)) return false;
        double scaled = std::nearbyint(v * 10000.0);
        // The bounds are 2^63 either way, so a double between them fits int64_t.
        if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
        out = int64_t(scaled);
        return true;
    }
    bool negative = plain.front() == '-';
    __int128 value = 0;
    int fracDigits = -1;  // -1: before the point
    int roundDigit = -1;
    bool stickyNonZero = false;
    for (char ch : plain) {
        if (ch == '-') continue;
        if (ch == '.') {
            fracDigits = 0;
            continue;
        }
        int d = ch - '0';
        if (fracDigits >= 4) {  // beyond the fourth decimal: only rounding matters
            if (roundDigit < 0)
                roundDigit = d;
            else if (d)
                stickyNonZero = true;
            continue;
        }
        value = value * 10 + d;
        // Stopping here leaves __int128 ample room for the scaling by up to 10000 below.
        if (value > (__int128(1) << 64)) return false;
        if (fracDigits >= 0) ++fracDigits;
    }
    // "1.5" is held as 15 with one decimal and needs three more factors of ten to become 15000.
    for (int k = fracDigits < 0 ? 0 : fracDigits; k < 4; ++k) value *= 10;
    // An exact half goes to the even neighbour: 1.23455 is 12345 and a 5, so it becomes 12346,
    // while 1.23445 stays 12344. In 1.234451 more follows the 5, so it becomes 12345.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || (value & 1)))) ++value;
    if (negative) value = -value;
    // Tested after the sign is applied, so that the smallest int64_t is accepted as well.
    if (value < INT64_MIN || value > INT64_MAX) return false;
    out = int64_t(value);
    return true;
}

}  // namespace nc
