#pragma once
// Texts: padded and cut, delimited fields, trimming, version strings, and Name=Value lists.
#include <cstdint>
#include <string>

namespace nc {

std::string PadLeftStr(const std::string& s, int width, char pad);
std::string PadRightStr(const std::string& s, int width, char pad);
std::string LeftChars(const std::string& s, int count);
std::string RightChars(const std::string& s, int count);
std::string Spaces(int count);
std::string GetDelimitedField(const std::string& s, int index, char delimiter);
std::string GetDelimitedFieldAnsi(const std::string& s, int index, char delimiter);
std::string TrimAnsi(const std::string& s);
std::string TrimLeftAnsi(const std::string& s);
int CompareVersions(const std::string& a, const std::string& b);
std::string RandomDigitString();

inline std::string IfThenStr(bool c, const std::string& a, const std::string& b) { return c ? a : b; }

// Name=Value texts, one pair per CR LF line; names match without regard to case.
std::string SetNameValue(const std::string& text, const std::string& name, const std::string& value);
std::string GetNameValue(const std::string& text, const std::string& name, const std::string& def);
std::string SetNameValueInt(const std::string& text, const std::string& name, int64_t value);
int64_t GetNameValueInt(const std::string& text, const std::string& name, int64_t def);

}  // namespace nc
