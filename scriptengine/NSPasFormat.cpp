// The text pictures of the Pascal-like language's Format and FormatFloat.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSPasLanguage.h"

namespace nc {

namespace {

// The message quotes the whole format text, not the specifier that failed.
[[noreturn]] void BadFormat(std::u16string_view format) {
    throw EConvertError("Format '" + WideString(format).ToUtf8() + "' invalid or incompatible with argument");
}

// The types that %d, %u and %x accept. Booleans and an empty value pass, but a floating-point
// value is refused even when it is whole, and so are Null and strings.
bool IsIntegral(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_BOOL: case VT_EMPTY: return true;
        default: return false;
    }
}

std::string WithDecimalSeparator(std::string s) {
    const std::string& sep = FormatSettings().DecimalSeparator;
    if (sep != ".")
        if (size_t p = s.find('.'); p != std::string::npos) s.replace(p, 1, sep);
    return s;
}

// Thousand separators into the integer digits of a fixed-point text.
std::string Grouped(std::string s) {
    // Works from the right, so an insertion doesn't shift the places still to come. For
    // "-1234567.89" start is 1 and end is 8: separators go in at 5 and then at 2, giving
    // "-1,234,567.89" with a comma. Stopping above start keeps a separator from leading "123" or
    // following the sign. p is signed because it can drop below zero.
    size_t start = s[0] == '-' ? 1 : 0;
    size_t end = s.find('.');
    if (end == std::string::npos) end = s.size();
    const std::string& sep = FormatSettings().ThousandSeparator;
    for (ptrdiff_t p = ptrdiff_t(end) - 3; p > ptrdiff_t(start); p -= 3) s.insert(size_t(p), sep);
    return s;
}

std::string Fixed(double v, int decimals) {
    // The largest double has 309 integer digits; with a sign, the point and at most 18 decimals
    // that makes 329 characters, which fits the buffer.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 18), v);
    return buf;
}

// Delphi's scientific form: the precision in significant digits, the exponent with a sign and at
// least three digits.
std::string Scientific(double v, int precision) {
    char buf[64];
    // One digit stands before the point, so the precision less one goes after it. 1234.5 with
    // precision 15 prints as "1.23450000000000E+03", and the exponent is then filled up to
    // "E+003".
    std::snprintf(buf, sizeof buf, "%.*E", std::clamp(precision, 1, 18) - 1, v);
    std::string s = buf;
    size_t e = s.find('E');
    std::string mant = s.substr(0, e), exp = s.substr(e + 2);
    while (exp.size() < 3) exp.insert(0, "0");
    return mant + "E" + s[e + 1] + exp;
}

}  // namespace

// Reads specifiers of the form %[index:][-][width][.precision]type. next is the argument the
// following specifier takes; '*' draws on the same sequence, so "%*d" uses up two arguments, the
// width first.
WideString NSPasFormat(std::u16string_view format, const Variant* args, int argCount) {
    std::string out;
    int next = 0;
    size_t i = 0;
    auto number = [&](int& value) {
        if (i < format.size() && format[i] == u'*') {
            ++i;
            if (next >= argCount) BadFormat(format);
            value = VarToInt32(args[next++].Deref());
            return true;
        }
        bool any = false;
        value = 0;
        while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
            // The cap keeps a long run of digits from overflowing int: 100000 * 10 + 9 still fits.
            value = std::min(value * 10 + (format[i] - u'0'), 100000);
            ++i;
            any = true;
        }
        return any;
    };
    while (i < format.size()) {
        char16_t c = format[i++];
        if (c != u'%') {
            out += WideString(std::u16string_view(&c, 1)).ToUtf8();
            continue;
        }
        if (i < format.size() && format[i] == u'%') {
            out += '%';
            ++i;
            continue;
        }
        int width = 0, precision = -1, value = 0;
        bool left = false;
        bool hasNumber = number(value);
        // Only the colon shows that the number just read was an index and not a width. Later
        // specifiers go on from there: "%1:s %s" takes the second argument and then the third.
        // hasNumber is cleared so that a width can still follow.
        if (hasNumber && i < format.size() && format[i] == u':') {
            next = value;
            ++i;
            hasNumber = false;
        }
        if (i < format.size() && format[i] == u'-') {
            left = true;
            ++i;
        }
        if (hasNumber)
            width = value;
        else if (number(value))
            width = value;
        if (i < format.size() && format[i] == u'.') {
            ++i;
            // With no digits after the point the precision becomes 0, not the default: "%.f"
            // prints no decimals while "%f" prints two.
            number(precision);
        }
        // A text that ends inside a specifier is an error, so a closing percent sign has to be
        // written "%%".
        if (i >= format.size()) BadFormat(format);
        char16_t type = format[i++];
        // The type letter may be in either case; %x and %X both print upper-case digits.
        if (type >= u'A' && type <= u'Z') type = char16_t(type + 32);
        if (next < 0 || next >= argCount) BadFormat(format);
        const Variant& arg = args[next++].Deref();
        std::string text;
        switch (type) {
            case u'd':
            case u'u':
            case u'x': {
                if (!IsIntegral(arg.VType)) BadFormat(format);
                int64_t v = VarToInt64(arg);
                if (type == u'x') {
                    char buf[24];
                    // A value that fits 32 bits, signed or unsigned, prints as 32 bits: -1 gives
                    // FFFFFFFF. Values outside that range print from all 64 bits.
                    std::snprintf(buf, sizeof buf, "%llX",
                                  static_cast<unsigned long long>(v >= INT32_MIN && v <= UINT32_MAX ? uint32_t(v) : uint64_t(v)));
                    text = buf;
                } else {
                    // A negative 32-bit value is read as unsigned for %u, so -1 prints as
                    // 4294967295.
                    if (type == u'u' && v < 0 && v >= INT32_MIN) v = uint32_t(v);
                    text = std::to_string(v < 0 ? -v : v);
                }
                // For the integer types the precision is the least number of digits. The sign goes
                // on after the zeros and isn't counted: "%.5d" of -42 gives "-00042".
                if (precision > int(text.size())) text.insert(0, size_t(precision) - text.size(), '0');
                if (type != u'x' && v < 0) text.insert(0, "-");
                break;
            }
            // A precision of -1 means none was given. %e and %g count significant digits and
            // default to 15; %f, %n and %m count decimals and default to 2.
            case u'e': text = WithDecimalSeparator(Scientific(VarToDouble(arg), precision < 0 ? 15 : precision)); break;
            case u'f': text = WithDecimalSeparator(Fixed(VarToDouble(arg), precision < 0 ? 2 : precision)); break;
            case u'g': text = FloatToStr(VarToDouble(arg), precision < 0 ? 15 : std::clamp(precision, 1, 18)); break;
            case u'n': text = WithDecimalSeparator(Grouped(Fixed(VarToDouble(arg), precision < 0 ? 2 : precision))); break;
            case u'm': {
                double v = VarToDouble(arg);
                // The amount is formatted without its sign so that the minus can stand before the
                // currency text: -5 gives "-$5.00" where that text is "$".
                text = FormatSettings().CurrencyString +
                       WithDecimalSeparator(Grouped(Fixed(std::fabs(v), precision < 0 ? 2 : precision)));
                if (v < 0) text = "-" + text;
                break;
            }
            case u'p': {
                char buf[24];
                std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(VarToInt64(arg)));
                text = buf;
                break;
            }
            case u's': {
                WideString s = VarToStr(arg);
                std::u16string_view view = s.View();
                // For a string the precision is the greatest length: "%.3s" of "abcdef" gives
                // "abc".
                if (precision >= 0 && size_t(precision) < view.size()) view = view.substr(0, size_t(precision));
                text = WideString(view).ToUtf8();
                break;
            }
            default: BadFormat(format);
        }
        // Width counts characters of the result; the texts made here are ASCII but for %s.
        size_t len = WideString::FromUtf8(text).Length();
        // A text longer than the width is kept whole; the width never cuts.
        if (int(len) < width) {
            std::string pad(size_t(width) - len, ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return WideString::FromUtf8(out);
}

WideString NSPasFormatFloat(std::u16string_view picture, double value) {
    // Sections: positive;negative;zero. The negative section writes no sign of its own.
    std::vector<std::u16string> sections(1);
    char16_t quote = 0;
    for (char16_t c : picture) {
        // A semicolon inside quotes doesn't start a section. The quotes themselves stay in the
        // section, because the second pass needs them to tell literal text from placeholders.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.emplace_back();
            continue;
        }
        sections.back().push_back(c);
    }
    std::u16string pic = sections[0];
    bool signOwn = false;
    // With "0.00;(0.00)" the value -5 gives "(5.00)". An empty or absent second section falls back
    // to the first, and a minus sign is then added at the end.
    if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
        pic = sections[1];
        signOwn = true;
    } else if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
        pic = sections[2];
    }
    if (pic.empty()) return WideString::FromUtf8(FloatToStr(value));

    // The placeholders' shape; literal text before the first and after the last placeholder.
    int intZeros = 0, fracZeros = 0, fracHashes = 0, expDigits = 0;
    bool point = false, group = false, inExp = false, expPlus = false, anyDigit = false;
    std::u16string prefix, suffix, expChar;
    quote = 0;
    for (size_t i = 0; i < pic.size(); ++i) {
        char16_t c = pic[i];
        std::u16string& lit = anyDigit ? suffix : prefix;
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                lit.push_back(c);
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (inExp && c == u'0') {
            ++expDigits;
        } else if (c == u'0' || c == u'#') {
            anyDigit = true;
            // Literal text counts as a suffix until another placeholder follows, so text between
            // two placeholders is dropped.
            suffix.clear();
            if (point) {
                // A '0' makes the '#' places before it obligatory too: ".#0" counts as two fixed
                // decimals.
                if (c == u'0') fracZeros = fracZeros + fracHashes + 1, fracHashes = 0;
                else ++fracHashes;
            } else if (c == u'0') {
                ++intZeros;
            }
        } else if (c == u'.' && !point && !inExp) {
            point = true;
        } else if (c == u',' && !point) {
            group = true;
        } else if ((c == u'E' || c == u'e') && anyDigit && i + 1 < pic.size() && (pic[i + 1] == u'+' || pic[i + 1] == u'-')) {
            inExp = true;
            expPlus = pic[i + 1] == u'+';
            expChar = std::u16string(1, c);
            ++i;
        } else {
            lit.push_back(c);
        }
    }
    const int maxFrac = fracZeros + fracHashes;
    double v = std::fabs(value);
    int exponent = 0;
    if (inExp && v != 0) {
        // The mantissa gets as many integer digits as the picture has zeros. 12345 under
        // "00.0E+00" has a decimal exponent of 4, less 1 for the second zero: 12.345 with exponent
        // 3, printed "12.3E+03". Zero is left out because it has no logarithm.
        exponent = int(std::floor(std::log10(v))) - (intZeros > 0 ? intZeros - 1 : 0);
        v /= std::pow(10.0, exponent);
    }
    // The value is rounded to the most decimals the picture allows, then trailing zeros go until
    // the obligatory ones remain: 1.5 under "0.0##" is "1.500" and then "1.5". Without an integer
    // '0' in the picture a lone zero goes as well, so 0.5 under "#.##" gives ".5".
    std::string digits = Fixed(v, maxFrac);
    std::string intPart = digits.substr(0, digits.find('.'));
    std::string fracPart = digits.find('.') == std::string::npos ? "" : digits.substr(digits.find('.') + 1);
    while (int(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (int(intPart.size()) < intZeros) intPart.insert(0, "0");
    // Grouping follows the filling with zeros, so those are grouped too: 1 under "0,000" becomes
    // "0001" and then "0,001".
    if (group && !intPart.empty()) intPart = Grouped(intPart);
    std::string text = intPart;
    if (!fracPart.empty()) text += FormatSettings().DecimalSeparator + fracPart;
    if (inExp) {
        std::string e = std::to_string(std::abs(exponent));
        while (int(e.size()) < expDigits) e.insert(0, "0");
        text += WideString(expChar).ToUtf8() + (exponent < 0 ? "-" : expPlus ? "+" : "") + e;
    }
    // A value that rounds away to nothing gets no minus: -0.001 under "0.00" is "0.00". The sign
    // stands before the prefix, so -5 under "$0.00" gives "-$5.00".
    bool negative = value < 0 && !signOwn && text.find_first_not_of("0.,") != std::string::npos;
    return WideString::FromUtf8((negative ? "-" : "") + WideString(prefix).ToUtf8() + text + WideString(suffix).ToUtf8());
}

}  // namespace nc
