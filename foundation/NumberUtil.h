#pragma once
// Numbers: read from and written as text independently of the locale, rounded, padded, converted
// between units.
#include <cstdint>
#include <string>

namespace nc {

int StrToIntVal(const std::string& s);  // raises EConvertError
std::string FloatToStrDot(double v);
double StrToFloatDot(const std::string& s, double def);
double StrToFloatDotZero(const std::string& s);
std::string FormatFloatField(int width, int decimals, double v);
double RoundDecimals(double v, int decimals);
int64_t RoundToInteger(double v);
std::string IntToStrZeroPad(int64_t v, int width);
std::string IntToStrSpacePad(int64_t v, int width);

template <class T>
const T& IfThen(bool condition, const T& a, const T& b) {
    return condition ? a : b;
}
inline int IfThenInt(bool c, int a, int b) { return c ? a : b; }
inline int64_t IfThenInt64(bool c, int64_t a, int64_t b) { return c ? a : b; }

double CelsiusToFahrenheit(double c);
double FahrenheitToCelsius(double f);

}  // namespace nc
