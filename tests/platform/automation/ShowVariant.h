/*
 * Turns a variant into a line of text that names its type as well as its value, so that results
 * equal in value but different in type compare as different. ShowVariant picks the field by the
 * type tag and leaves floating-point numbers to ShortestText.
 */
#pragma once
// A variant as "TYPE:value" with exact numbers, for comparing results in tests.
#include <charconv>
#include <string>

#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/Variant.h"

namespace nc {

template <class T>
std::string ShortestText(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminator, so the end pointer sets the length.
    return std::string(buf, r.ptr);
}

inline std::string ShowVariant(const Variant& v) {
    switch (v.VType) {
        case VT_EMPTY: return "EMPTY";
        case VT_NULL: return "NULL";
        case VT_I2: return "I2:" + std::to_string(v.VSmallInt);
        case VT_I4: return "I4:" + std::to_string(v.VInteger);
        case VT_R4: return "R4:" + ShortestText(v.VSingle);
        case VT_R8: return "R8:" + ShortestText(v.VDouble);
        case VT_CY: return "CY:" + CurrToStr(v.VCurrency);
        case VT_DATE: return "DATE:" + ShortestText(v.VDate);
        case VT_BSTR: return "BSTR:" + Utf16ToUtf8(v.StrView());
        case VT_ERROR: return "ERROR:" + std::to_string(v.VError);
        case VT_BOOL: return std::string("BOOL:") + (v.VBoolean ? "True" : "False");
        case VT_I1: return "I1:" + std::to_string(v.VShortInt);
        case VT_UI1: return "UI1:" + std::to_string(v.VByte);
        case VT_UI2: return "UI2:" + std::to_string(v.VWord);
        case VT_UI4: return "UI4:" + std::to_string(v.VLongWord);
        case VT_I8: return "I8:" + std::to_string(v.VInt64);
        case VT_UI8: return "UI8:" + std::to_string(v.VUInt64);
        // Types without a case, such as arrays, objects and references, show their type only; two
        // different arrays of one type give the same text.
        default: return "?" + VarTypeAsText(v.VType);
    }
}

}  // namespace nc
