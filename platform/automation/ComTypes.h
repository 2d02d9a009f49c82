/*
 * Supplies the number types, constants and interface identifiers that the dispatch code and its
 * callers exchange. A result code is a signed 32-bit number whose sign alone tells success from
 * failure, and the two test functions here look at nothing else. Invoke kinds and type codes are
 * built to be combined with bitwise operators. Every definition is constexpr, so the values can be
 * used in constant expressions and the header needs no source file.
 */
#pragma once
// The scalar vocabulary of the automation layer: result codes, dispatch identifiers, the Automation
// type codes and interface identifiers. Values are those of the Automation platform, because scripts
// and hosts see them (VarType, error numbers).
#include <cstdint>

namespace nc {

using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;

// S_FALSE (1) counts as success too; a caller that must tell it from S_OK has to compare the
// value.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The literals are unsigned with the top bit set, and the conversion to HRESULT makes them
// negative: 0x80004001 becomes -2147467263, which is what Failed tests for.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
// Has two uses: Invoke answers it for a put without a properly named value, and inside a VT_ERROR
// variant it marks an argument left out, which TDispCall::HasArg tests.
constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000Fu);
constexpr HRESULT DISP_E_DIVBYZERO = HRESULT(0x80020012u);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);
constexpr HRESULT MK_E_UNAVAILABLE = HRESULT(0x800401E3u);
constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
constexpr HRESULT RPC_E_WRONG_THREAD = HRESULT(0x8001010Eu);

// Invoke kinds; a property's get and put share one dispatch identifier.
constexpr uint16_t DISPATCH_METHOD = 1;
// Kinds are single bits, so a caller can ask for several at once: flags 3 matches a method row as
// well as a property get row.
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
// The name a put must give its value argument; Invoke refuses a put whose single named argument is
// called anything else.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// Automation type codes (the VB-like language's vbXxx constants name the same numbers).
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;        // Smallint
constexpr VARTYPE VT_I4 = 3;        // Integer
constexpr VARTYPE VT_R4 = 4;        // Single
constexpr VARTYPE VT_R8 = 5;        // Double
constexpr VARTYPE VT_CY = 6;        // Currency: int64 x 10000
constexpr VARTYPE VT_DATE = 7;      // days since 1899-12-30
constexpr VARTYPE VT_BSTR = 8;      // String (UTF-16)
constexpr VARTYPE VT_DISPATCH = 9;  // Object
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;  // True is -1
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;  // DataObject
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;   // ShortInt
constexpr VARTYPE VT_UI1 = 17;  // Byte
constexpr VARTYPE VT_UI2 = 18;  // Word
constexpr VARTYPE VT_UI4 = 19;  // LongWord
constexpr VARTYPE VT_I8 = 20;   // Int64
constexpr VARTYPE VT_UI8 = 21;  // UInt64
// Strips the flags from a combined code: a by-reference Integer is 0x4003, and 0x4003 & 0x0FFF
// leaves 3, VT_I4.
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

// All sixteen bits are set, so a bitwise Not turns True into False. Code that fills a VT_BOOL slot
// must store this value, not a C++ true, which would arrive as 1.
constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0, Data3 = 0;
    uint8_t Data4[8] = {};
    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};

inline constexpr GUID IID_NULL{};
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace nc
