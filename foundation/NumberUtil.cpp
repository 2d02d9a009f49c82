/*
 * Turns numbers into text and back, rounds them and converts temperatures. Zero is a case of its
 * own in the padding formatters: FormatFloatField and IntToStrSpacePad leave the field blank,
 * IntToStrZeroPad fills it with zeros.
 */
#include "foundation/NumberUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/StringUtil.h"
#include "platform/SysUtils.h"

namespace nc {

int StrToIntVal(const std::string& s) { return StrToInt(Trim(s)); }

std::string FloatToStrDot(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value gets here: -0.00000000001 prints as "-0.0000000000" and is stripped to
    // "-0".
    if (s == "-0") s = "0";
    return s;
}

double StrToFloatDot(const std::string& s, double def) {
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

double StrToFloatDotZero(const std::string& s) { return StrToFloatDot(s, 0); }

std::string FormatFloatField(int width, int decimals, double v) {
    // Only an exact zero is blank: 0.001 at width 6 with 2 decimals still prints "  0.00".
    if (v == 0) return Spaces(width);
    if (width == 0) return std::to_string(TruncToInt64(v));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals < 0 ? 0 : decimals, v);
    return buf;
}

double RoundDecimals(double v, int decimals) {
    double scale = std::pow(10.0, decimals);
    double scaled = v * scale;
    double whole = std::trunc(scaled);
    // The threshold sits just under one half because scaling is inexact: 1.005 * 100 gives
    // 100.49999999999999, which must still round up, to 1.01.
    if (std::fabs(scaled - whole) >= 0.49999999999) whole += scaled < 0 ? -1 : 1;
    return whole / scale;
}

int64_t RoundToInteger(double v) { return TruncToInt64(RoundDecimals(v, 0)); }

std::string IntToStrZeroPad(int64_t v, int width) {
    if (v == 0) return std::string(size_t(std::max(width, 0)), '0');
    return PadLeftStr(std::to_string(v), width, '0');
}

std::string IntToStrSpacePad(int64_t v, int width) {
    if (v == 0) return Spaces(width);
    return PadLeftStr(std::to_string(v), width, ' ');
}

double CelsiusToFahrenheit(double c) { return c * 1.8 + 32; }
double FahrenheitToCelsius(double f) { return (f - 32) / 1.8; }

}  // namespace nc
