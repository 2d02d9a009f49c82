#pragma once
// Text and number conversions of the kind every unit of the suite relies on. "Without regard to
// case" folds ASCII letters only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

// Removes characters at or below the blank from both ends (or one end).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// What a terminal may show of a text others chose: control characters as "?".
std::string Printable(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, ASCII letters folded to upper case.
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Integers: optional leading blanks, a sign, decimal digits or "$"/"0x" and hex digits; nothing after.
bool TryStrToInt64(std::string_view s, int64_t& out);
bool TryStrToInt(std::string_view s, int& out);
int StrToIntDef(std::string_view s, int def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
// Raise EConvertError "'%s' is not a valid integer value".
int StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);

// Decimal numbers with "." as the decimal point, blanks around allowed, exponent allowed.
bool TryStrToFloat(std::string_view s, double& out);
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view s);

std::string IntToStr(int64_t v);

// Range-checked conversions of numbers that come from outside (stored values, requests). Each
// raises EConvertError "'%s' is not a valid integer value" for a value it cannot hold.
int64_t TruncToInt64(double v);  // cut toward zero; NaN and infinities raise too
int64_t CheckIntRange(int64_t v, int64_t low, int64_t high);
// The shortest text that reads back as v ("1e+308").
std::string ShortestFloatText(double v);

// Splits at every occurrence of the delimiter (an empty text gives one empty field).
std::vector<std::string> SplitString(std::string_view s, char delimiter);
std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to);

// A command line's request for help: --help, -h or /? (also -help, /help, -?, /h), in any case.
bool IsHelpSwitch(std::string_view argument);
// For the small tools: when an argument asks for help, writes usage to standard output and says true.
bool AnswerHelp(int argc, char** argv, std::string_view usage);

}  // namespace nc
