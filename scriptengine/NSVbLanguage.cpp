/*
 * Implements the built-in constants and functions of the VBScript-like language, one small class
 * for each, and hands them to the script engine by name. A call enters through Execute, which
 * checks brackets and argument count against the built-in's kind and then runs Evaluate, where the
 * arguments are converted and the result variant is set. GetRef replaces Execute because it needs
 * the calling machine. Clock, object creation and dialogs come from a host object shared by the
 * built-ins and the parser, so the functions using them depend on what that host supplies.
 * Arguments out of range, wrong types and overflows are raised as errors rather than returned.
 */
#include "scriptengine/NSVbLanguage.h"

#include <cmath>
#include <random>

#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSIntrinsicArgs.h"
#include "scriptengine/NSLanguageSupport.h"
#include "scriptengine/NSNames.h"
#include "scriptengine/NSRuntime.h"
#include "scriptengine/NSVariantOps.h"
#include "scriptengine/NSVbParser.h"

namespace nc {

// Rejects a call whose form does not fit the kind of built-in, before any argument is converted.
// Bracket and result errors are reported as type mismatches, a wrong count as its own error, and
// the bracket test comes first, so a call with both faults reports the mismatch.
void TVbIntrinsic::CheckCall(const TNSCall* call) const {
    const bool resultUsed = call->FResMask != 0;
    const bool vbBrackets = call->FBracketType == bkNon || call->FBracketType == bkVbRound;
    switch (FKind) {
        // A procedure has no value, so a call that asks for its result fails even when the
        // brackets are right.
        case vkProcedure:
            if (!vbBrackets || resultUsed) ENSVMRuntime::RaiseError(retTypeMismatch);
            break;
        case vkFunction:
            if (!vbBrackets) ENSVMRuntime::RaiseError(retTypeMismatch);
            break;
        case vkConstant:
            if (call->FBracketType != bkNon) ENSVMRuntime::RaiseError(retTypeMismatch);
            return;  // a constant takes no count
    }
    // A negative FArgsCount stands for a variable number of arguments and skips this test. Such
    // built-ins check the number themselves, mostly with Count at the top of Evaluate, and must do
    // so before reading an optional argument.
    if (FArgsCount >= 0 && call->FArgCount != FArgsCount) ENSVMRuntime::RaiseError(retInvalidParamCount);
}

void TVbIntrinsic::Execute(TNSVMBase*, TNSCall* call, Variant* args, Variant& result) {
    CheckCall(call);
    Evaluate(call, args, result);
}

namespace vb {

namespace {

using namespace intrinsic;

// Tests the argument before it is converted, since Int, Dbl and Str turn it into a plain value
// that can no longer show Null.
bool IsNullArg(Variant* args, int i) { return Arg(args, i).IsNull(); }

// An argument outside the values a built-in takes.
[[noreturn]] void OutOfRange() { VarInvalidNullOp(); }

// Converts first and then checks, both ends included, so a value that cannot become an integer
// fails in Int and not here. Callers rely on the result being within lo and hi when they cast it
// to size_t or use it as an index.
int32_t IntInRange(Variant* args, int i, int32_t lo, int32_t hi) {
    int32_t v = Int(args, i);
    if (v < lo || v > hi) OutOfRange();
    return v;
}

// The elements of a one-dimensional array; anything else but an array is a type mismatch.
std::vector<Variant> Elements(const Variant& v) {
    // The array is copied element by element into a vector, so callers can go on without holding
    // the array. More than one dimension is reported as an argument out of range, not as a type
    // mismatch.
    SafeArray* a = ArrayOf(v);
    if (!a) ENSVMRuntime::RaiseError(retTypeMismatch);
    if (a->DimCount() != 1) OutOfRange();
    std::vector<Variant> r;
    for (size_t i = 0; i < a->TotalCount(); ++i) r.push_back(a->GetElementAt(i));
    return r;
}

// Builds a zero-based array of variants, which is what Array, Split and Filter return. The
// elements are written through a after r has been made from it, so Variant::Array must hold that
// same array and not a copy.
Variant VariantVector(const std::vector<Variant>& items) {
    SafeArray* a = SafeArray::CreateVector(VT_VARIANT, 0, uint32_t(items.size()));
    Variant r = Variant::Array(a);
    for (size_t i = 0; i < items.size(); ++i) a->PutElementAt(i, items[i]);
    return r;
}

// Text comparison: 1 (vbTextCompare) without regard to case, by the locale's case mapping.
std::u16string Folded(std::u16string_view s, bool text) { return text ? WideUpperCase(s) : std::u16string(s); }

// Turns one byte of the ANSI code page into a UTF-16 unit by way of UTF-8. Codes from 128 up
// depend on the code page in force; one that converts to nothing gives the zero character.
char16_t AnsiChar(uint8_t code) {
    if (code < 0x80) return char16_t(code);  // ASCII is itself in every code page
    std::u16string s = Utf8ToUtf16(AnsiToUtf8(std::string(1, char(code))));
    return s.empty() ? u'\0' : s[0];
}

// 1 Sunday ... 7 Saturday; 0 stands for the locale's first day of the week.
int FirstDay(Variant* args, int i, int argCount) {
    int first = argCount > i ? IntInRange(args, i, 0, 7) : 1;
    if (first == 0) {
        const int fdw = FormatSettings().FirstDayOfWeek;  // 0 Monday ... 6 Sunday
        // Moves from a count starting at Monday 0 to one starting at Sunday 1: Monday 0 becomes 2,
        // Saturday 5 becomes 7, and Sunday 6 has to be set to 1 because adding 2 would give 8.
        first = fdw == 6 ? 1 : fdw + 2;
    }
    return first;
}

// A string is parsed as date text; anything else is converted to a number and taken as a day
// count, with the time of day in the fraction.
TDateTime ToDate(const Variant& v) {
    if (v.VType == VT_BSTR) return StrToDateTime(v.Str().ToUtf8());
    return TDateTime(VarToDouble(v));
}

}  // namespace

// Declares the class and then opens the definition of its Evaluate, so the braces after each use
// of the macro are the function body, with call, args and result in scope. ARGS is the exact
// argument count, or -1 when the body checks the count itself.
#define VB_FUNCTION(CLASS, ARGS)                                                                          \
    class CLASS final : public TVbIntrinsic {                                                             \
    public:                                                                                               \
        CLASS(int name, WideString strName) : TVbIntrinsic(name, std::move(strName), vkFunction, ARGS) {} \
        void Evaluate(TNSCall* call, Variant* args, Variant& result) override;                            \
    };                                                                                                    \
    void CLASS::Evaluate([[maybe_unused]] TNSCall* call, [[maybe_unused]] Variant* args,                  \
                         [[maybe_unused]] Variant& result)

// The count of 0 is never compared, because CheckCall returns early for a constant. The value is
// delivered as a 32-bit integer whatever the constant is for.
#define VB_CONSTANT(CLASS, VALUE)                                                                         \
    class CLASS final : public TVbIntrinsic {                                                             \
    public:                                                                                               \
        CLASS(int name, WideString strName) : TVbIntrinsic(name, std::move(strName), vkConstant, 0) {}    \
        void Evaluate(TNSCall*, Variant*, Variant& result) override { result = Variant::Int32(VALUE); }  \
    };

// A Null first argument gives Null without further work.
#define NULL_IN_NULL_OUT           \
    if (IsNullArg(args, 0)) {      \
        result = Variant::Null();  \
        return;                    \
    }

// The first group holds variant type codes and must agree with the VARTYPE values, since VarType
// returns the raw code and scripts compare the two. vbArray is a flag added to an element type: an
// array of variants is 8192 + 12 = 8204. The message box values are laid out so that a button set
// and an icon can be added together.
VB_CONSTANT(TvbEmpty, 0)
VB_CONSTANT(TvbNull, 1)
VB_CONSTANT(TvbSmallInt, 2)
VB_CONSTANT(TvbLongWord, 19)
VB_CONSTANT(TvbShortInt, 16)
VB_CONSTANT(TvbInt64, 20)
VB_CONSTANT(TvbUInt64, 21)
VB_CONSTANT(TvbInteger, 3)
VB_CONSTANT(TvbSingle, 4)
VB_CONSTANT(TvbDouble, 5)
VB_CONSTANT(TvbCurrency, 6)
VB_CONSTANT(TvbDate, 7)
VB_CONSTANT(TvbString, 8)
VB_CONSTANT(TvbObject, 9)
VB_CONSTANT(TvbError, 10)
VB_CONSTANT(TvbBoolean, 11)
VB_CONSTANT(TvbVariant, 12)
VB_CONSTANT(TvbDataObject, 13)
VB_CONSTANT(TvbByte, 17)
VB_CONSTANT(TvbArray, 8192)
VB_CONSTANT(TvbUseSystemDayOfWeek, 0)
VB_CONSTANT(TvbSunday, 1)
VB_CONSTANT(TvbMonday, 2)
VB_CONSTANT(TvbTuesday, 3)
VB_CONSTANT(TvbWednesday, 4)
VB_CONSTANT(TvbThursday, 5)
VB_CONSTANT(TvbFriday, 6)
VB_CONSTANT(TvbSaturday, 7)
VB_CONSTANT(TvbBinaryCompare, 0)
VB_CONSTANT(TvbTextCompare, 1)
VB_CONSTANT(TvbOKOnly, 0)
VB_CONSTANT(TvbOKCancel, 1)
VB_CONSTANT(TvbAbortRetryIgnore, 2)
VB_CONSTANT(TvbYesNoCancel, 3)
VB_CONSTANT(TvbYesNo, 4)
VB_CONSTANT(TvbRetryCancel, 5)
VB_CONSTANT(TvbCritical, 16)
VB_CONSTANT(TvbQuestion, 32)
VB_CONSTANT(TvbExclamation, 48)
VB_CONSTANT(TvbInformation, 64)
VB_CONSTANT(TvbOK, 1)
VB_CONSTANT(TvbCancel, 2)
VB_CONSTANT(TvbAbort, 3)
VB_CONSTANT(TvbRetry, 4)
VB_CONSTANT(TvbIgnore, 5)
VB_CONSTANT(TvbYes, 6)
VB_CONSTANT(TvbNo, 7)

// Numbers.

VB_FUNCTION(TAbs, 1) {
    // The macro returns from Evaluate, so the conversion below it never meets Null. The result is
    // a Double even when the argument was an integer.
    NULL_IN_NULL_OUT
    result = Variant::Double(std::fabs(Dbl(args, 0)));
}
// The arctangent stays within plus and minus pi/2 and cannot overflow, so it does without the
// NSCheckedFloat that Cos, Sin and Tan go through.
VB_FUNCTION(TAtn, 1) { result = Variant::Double(std::atan(Dbl(args, 0))); }
VB_FUNCTION(TCos, 1) { result = Variant::Double(NSCheckedFloat(std::cos(Dbl(args, 0)))); }
VB_FUNCTION(TSin, 1) { result = Variant::Double(NSCheckedFloat(std::sin(Dbl(args, 0)))); }
VB_FUNCTION(TTan, 1) { result = Variant::Double(NSCheckedFloat(std::tan(Dbl(args, 0)))); }
VB_FUNCTION(TSqr, 1) {
    const double x = Dbl(args, 0);
    // Without this test std::sqrt would quietly give NaN for a negative number.
    if (x < 0) OutOfRange();
    result = Variant::Double(std::sqrt(x));
}
VB_FUNCTION(TExp, 1) { result = Variant::Double(NSCheckedFloat(std::exp(Dbl(args, 0)))); }
// std::log gives minus infinity for 0 and NaN below 0, so the value goes through NSCheckedFloat
// before it becomes the result.
VB_FUNCTION(TLog, 1) { result = Variant::Double(NSCheckedFloat(std::log(Dbl(args, 0)))); }
// Rounds towards minus infinity, where Fix below cuts towards zero: Int(-2.5) is -3 and Fix(-2.5)
// is -2. For positive numbers the two agree.
VB_FUNCTION(TInt, 1) {
    NULL_IN_NULL_OUT
    result = Variant::Double(std::floor(Dbl(args, 0)));
}
VB_FUNCTION(TFix, 1) {
    NULL_IN_NULL_OUT
    result = Variant::Double(std::trunc(Dbl(args, 0)));
}
// Ties to even: 2.5 gives 2, 3.5 gives 4; with digits, x scaled by a power of ten, rounded so and
// scaled back.
VB_FUNCTION(TRound, -1) {
    Count(call, 1, 2);
    const double x = Dbl(args, 0);
    if (call->FArgCount == 1) {
        // nearbyint follows the floating-point rounding mode of the thread; ties go to even only
        // while that mode is the default one.
        const double r = std::nearbyint(NSCheckedFloat(x));
        // The literal is rounded to 2^63 as a double, the first value an int64_t cannot hold, and
        // casting it would be undefined. The test must therefore stay >= and stand before the
        // cast. It turns away -2^63 as well.
        if (std::fabs(r) >= 9223372036854775807.0) VarOverflowError(VT_R8, VT_I8);
        result = Variant::Int64(int64_t(r));
        return;
    }
    // Round(1.25, 1) scales to 12.5, rounds to the even 12 and returns 1.2. With a digits argument
    // the result is a Double, even for 0 digits, while the one-argument form above gives an Int64.
    const double scale = std::pow(10.0, IntInRange(args, 1, 0, 16));
    const double scaled = x * scale;
    // A huge x can become infinite when scaled, such as 1e300 with 16 digits. Numbers of that size
    // have no fraction to round, so x is returned as it is.
    result = Variant::Double(std::isfinite(scaled) ? std::nearbyint(scaled) / scale : x);
}
VB_FUNCTION(TSgn, 1) {
    // Null is an error here, unlike in Abs, Int and Fix, which pass it through.
    if (IsNullArg(args, 0)) OutOfRange();
    const double x = Dbl(args, 0);
    result = Variant::Int32(x > 0 ? 1 : x < 0 ? -1 : 0);
}

namespace {
// The 32 bits of an integer in base 8 or 16, without leading zeros; beyond 32 bits an overflow.
WideString Digits(const Variant& v, int base) {
    const int64_t x = VarToInt64(v);
    // The range is that of a signed 32-bit integer, so 4294967295 overflows although its bits
    // would fit. Negative numbers show their two's complement: -1 gives FFFFFFFF in base 16 and
    // 37777777777 in base 8, whose 11 digits are the longest text buf has to take.
    if (x < INT32_MIN || x > INT32_MAX) VarOverflowError(v.VType, VT_I4);
    char buf[16];
    std::snprintf(buf, sizeof buf, base == 8 ? "%o" : "%X", unsigned(uint32_t(int32_t(x))));
    return WideString::FromUtf8(buf);
}
}  // namespace

VB_FUNCTION(TOct, 1) { result = Variant(Digits(Arg(args, 0), 8)); }
VB_FUNCTION(THex, 1) { result = Variant(Digits(Arg(args, 0), 16)); }
VB_FUNCTION(TRGB, 3) {
    // Red is the lowest byte: RGB(255, 128, 0) is 255 + 128 * 256 = 33023. Each part is masked and
    // not clamped, so 256 counts as 0 and -1 as 255. The sum is at most 16777215 and cannot
    // overflow.
    result = Variant::Int32((Int(args, 0) & 255) + (Int(args, 1) & 255) * 256 + (Int(args, 2) & 255) * 65536);
}
// The range is half open: 0 can occur, 1 cannot. The numbers come from Rng(), which Randomize
// reseeds.
VB_FUNCTION(TRnd, 0) { result = Variant::Double(std::uniform_real_distribution<double>(0.0, 1.0)(Rng())); }
// The seed is the host's clock in milliseconds, so two calls within the same millisecond start the
// same sequence, and a host with a fixed clock gets repeatable numbers. As a function it may be
// called with or without its result being used; it leaves result untouched.
VB_FUNCTION(TRandomize, 0) {
    Rng().seed(uint64_t(std::llround(FHost->Clock().Value * double(MSecsPerDay))));
}

// Conversions.

VB_FUNCTION(TCBool, 1) { result = VarAsType(Arg(args, 0), VT_BOOL); }
VB_FUNCTION(TCByte, 1) {
    const int32_t v = Int(args, 0);
    // The check comes before the cast, which would otherwise wrap 256 to 0. The error names the
    // argument's own type as the source.
    if (v < 0 || v > 255) VarOverflowError(Arg(args, 0).VType, VT_UI1);
    result = Variant::Byte(uint8_t(v));
}
VB_FUNCTION(TCCur, 1) { result = VarAsType(Arg(args, 0), VT_CY); }
VB_FUNCTION(TCDate, 1) { result = Variant::Date(ToDate(Arg(args, 0)).Value); }
VB_FUNCTION(TCDbl, 1) { result = VarAsType(Arg(args, 0), VT_R8); }
// CInt converts to the same 32-bit type as CLng, so 40000 is accepted by both.
VB_FUNCTION(TCInt, 1) { result = VarAsType(Arg(args, 0), VT_I4); }
VB_FUNCTION(TCLng, 1) { result = VarAsType(Arg(args, 0), VT_I4); }
VB_FUNCTION(TCSng, 1) { result = VarAsType(Arg(args, 0), VT_R4); }
VB_FUNCTION(TCStr, 1) { result = VarAsType(Arg(args, 0), VT_BSTR); }
VB_FUNCTION(TChr, 1) {
    const char16_t c = AnsiChar(uint8_t(IntInRange(args, 0, 0, 255)));
    // The view is given a length of 1, so Chr(0) yields a string of one zero character and not an
    // empty one.
    result = Variant(std::u16string_view(&c, 1));
}
VB_FUNCTION(TAsc, 1) {
    const WideString s = Str(args, 0);
    if (s.IsEmpty()) OutOfRange();
    std::u16string_view v = s.View();
    // A character outside the basic plane takes two UTF-16 units, and half of such a pair cannot
    // be converted alone, so both are passed on together. In a multi-byte code page only the first
    // byte of the converted character is returned.
    const size_t units = v.size() > 1 && v[0] >= 0xD800 && v[0] < 0xDC00 ? 2 : 1;  // one character
    const std::string ansi = Utf8ToAnsi(Utf16ToUtf8(v.substr(0, units)));
    result = Variant::Int32(ansi.empty() ? 0 : int32_t(uint8_t(ansi[0])));
}

// Types.

VB_FUNCTION(TVarType_, 1) { result = Variant::Int32(Arg(args, 0).VType & ~VT_BYREF); }
VB_FUNCTION(TTypeName, 1) {
    // The table is indexed by the variant type code, so the order is fixed and the two Unknown
    // entries hold the unused places 14 and 15. Codes past the end, 22 and up, are named Unknown
    // by the bounds test below.
    static const char16_t* const kNames[] = {
        u"Empty",  u"Null",  u"SmallInt", u"Integer", u"Single",     u"Double",  u"Currency",
        u"Date",   u"String", u"Object",  u"Error",   u"Boolean",    u"Variant", u"DataObject",
        u"Unknown", u"Unknown", u"ShortInt", u"Byte", u"Word",       u"LongWord", u"Int64",
        u"UInt64",
    };
    const Variant& v = Arg(args, 0);
    const VARTYPE vt = v.VType & VT_TYPEMASK;
    std::u16string name = vt < std::size(kNames) ? kNames[vt] : u"Unknown";
    // The test is on the full VType, so an array of objects is not taken for an empty reference;
    // it becomes Object() on the next line.
    if (v.VType == VT_DISPATCH && !v.VDispatch) name = u"Nothing";
    if (v.IsArray()) name += u"()";
    result = Variant(WideString(name));
}
VB_FUNCTION(TIsArray, 1) { result = Variant::Bool(Arg(args, 0).IsArray()); }
VB_FUNCTION(TIsDate, 1) {
    const Variant& v = Arg(args, 0);
    TDateTime d;
    // Numbers are not dates here, although CDate would convert them. For strings only the success
    // of the parse counts, and d is thrown away.
    result = Variant::Bool(v.VType == VT_DATE || (v.VType == VT_BSTR && TryStrToDateTime(v.Str().ToUtf8(), d)));
}
VB_FUNCTION(TIsEmpty, 1) { result = Variant::Bool(Arg(args, 0).IsEmpty()); }
VB_FUNCTION(TIsNull, 1) { result = Variant::Bool(Arg(args, 0).IsNull()); }
VB_FUNCTION(TIsObject, 1) { result = Variant::Bool(Arg(args, 0).VType == VT_DISPATCH); }
VB_FUNCTION(TIsNumeric, 1) {
    const Variant& v = Arg(args, 0);
    double d;
    // Decides by type alone, except for strings, which must parse as a number. Empty and Boolean
    // count as numeric; Null, dates and objects fall to the default and do not.
    switch (v.VType) {
        case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_ERROR:
        case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
            result = Variant::Bool(true);
            return;
        case VT_BSTR: result = Variant::Bool(TryTextToFloat(v.Str().ToUtf8(), d)); return;
        default: result = Variant::Bool(false);
    }
}

// Arrays.

VB_FUNCTION(TArray, -1) {
    // Any number of arguments is allowed, so there is no Count here; Array() gives an array
    // without elements.
    std::vector<Variant> items;
    for (int i = 0; i < call->FArgCount; ++i) items.push_back(Arg(args, i));
    result = VariantVector(items);
}

namespace {
void Bound(TNSCall* call, Variant* args, Variant& result, bool upper) {
    Count(call, 1, 2);
    SafeArray* a = ArrayOf(Arg(args, 0));
    if (!a) ENSVMRuntime::RaiseError(retTypeMismatch);
    // Dimensions are numbered from 1, as LowBound and HighBound expect, and the upper limit is the
    // array's own dimension count. Asking for dimension 3 of a two-dimensional array is therefore
    // an error and never reaches the array.
    const int32_t dim = call->FArgCount == 2 ? IntInRange(args, 1, 1, int32_t(a->DimCount())) : 1;
    result = Variant::Int32(upper ? a->HighBound(uint32_t(dim)) : a->LowBound(uint32_t(dim)));
}
}  // namespace

VB_FUNCTION(TLBound, -1) { Bound(call, args, result, false); }
VB_FUNCTION(TUBound, -1) { Bound(call, args, result, true); }
VB_FUNCTION(TJoin, -1) {
    Count(call, 1, 2);
    const std::vector<Variant> items = Elements(Arg(args, 0));
    const WideString delimiter = call->FArgCount == 2 ? Str(args, 1) : WideString(u" ");
    std::u16string r;
    for (size_t i = 0; i < items.size(); ++i) {
        // The delimiter goes in front of every element but the first, so one element is returned
        // without any and an empty array gives an empty string.
        if (i > 0) r += delimiter.View();
        r += VarToStr(items[i]).View();
    }
    result = Variant(WideString(r));
}
// The elements equal (include) or not equal to the value, whole, not searched in.
VB_FUNCTION(TFilter, -1) {
    Count(call, 2, 4);
    const std::vector<Variant> items = Elements(Arg(args, 0));
    const bool include = call->FArgCount < 3 || VarToBool(Arg(args, 2));
    const bool text = call->FArgCount == 4 && Int(args, 3) == 1;
    const std::u16string value = Folded(Str(args, 1).View(), text);
    std::vector<Variant> kept;
    for (const Variant& item : items) {
        WideString s = VarToStr(item);
        // An item is kept when being equal and include agree. With items a and ab and the value a,
        // include keeps a, and False keeps ab. Kept items are stored as strings, whatever type the
        // element had, and in their original case even when the comparison ignored it.
        if ((Folded(s.View(), text) == value) == include) kept.push_back(Variant(s));
    }
    result = VariantVector(kept);
}

// Dates and times.

VB_FUNCTION(TNow, 0) { result = Variant::Date(FHost->Clock().Value); }
// Date keeps the day part of the host's clock and Time the time part. Each reads the clock for
// itself, so Date and Time called around midnight may belong to different days.
VB_FUNCTION(TDate, 0) { result = Variant::Date(DateOf(FHost->Clock()).Value); }
VB_FUNCTION(TTime, 0) { result = Variant::Date(TimeOf(FHost->Clock()).Value); }
VB_FUNCTION(TTimer, 0) {
    const TCivilDateTime c = DecodeDateTime(FHost->Clock());
    // Seconds since midnight with the milliseconds as fraction: 01:01:01.500 gives 3600 + 60 + 1 +
    // 0.5 = 3661.5. It falls back to 0 at midnight, so a difference of two readings can be
    // negative.
    result = Variant::Double(c.Hour * 3600 + c.Minute * 60 + c.Second + c.MilliSecond / 1000.0);
}

// FIELD is the member picked from the decoded date, which is the only difference between the six
// functions. Null gives Null.
#define VB_DATE_PART(CLASS, FIELD)                                   \
    VB_FUNCTION(CLASS, 1) {                                          \
        NULL_IN_NULL_OUT                                             \
        result = Variant::Int32(DecodeDateTime(DateArg(args, 0)).FIELD); \
    }
VB_DATE_PART(TYear, Year)
VB_DATE_PART(TMonth, Month)
VB_DATE_PART(TDay, Day)
VB_DATE_PART(THour, Hour)
VB_DATE_PART(TMinute, Minute)
VB_DATE_PART(TSecond, Second)
#undef VB_DATE_PART

VB_FUNCTION(TWeekday, -1) {
    Count(call, 1, 2);
    NULL_IN_NULL_OUT
    const int first = FirstDay(args, 1, call->FArgCount);
    // DayOfWeek counts from Sunday as 1, like first. With Monday (2) as the first day, a Monday
    // gives 2 - 2 + 1 = 1 and a Sunday gives 0, which the next line turns into 7. The lowest
    // possible value is -5, so adding 7 once is enough.
    int day = DayOfWeek(DateArg(args, 0)) - first + 1;
    if (day <= 0) day += 7;
    result = Variant::Int32(day);
}
VB_FUNCTION(TWeekdayName, -1) {
    Count(call, 1, 3);
    const int n = IntInRange(args, 0, 1, 7);
    const bool abbreviate = call->FArgCount > 1 && VarToBool(Arg(args, 1));
    const int first = FirstDay(args, 2, call->FArgCount);
    // n counts from the chosen first day, and the result indexes a name table that starts at
    // Sunday. With Monday (2) first, n = 1 gives 1, Monday, and n = 7 gives 7 % 7 = 0, Sunday.
    // Both are at least 1, so the sum is never negative.
    const int day = (n + first - 2) % 7;  // 0 Sunday
    const TFormatSettings& fs = FormatSettings();
    result = Variant::FromUtf8(abbreviate ? fs.ShortDayNames[size_t(day)] : fs.LongDayNames[size_t(day)]);
}
VB_FUNCTION(TMonthName, -1) {
    Count(call, 1, 2);
    const int month = IntInRange(args, 0, 1, 12);
    const bool abbreviate = call->FArgCount > 1 && VarToBool(Arg(args, 1));
    const TFormatSettings& fs = FormatSettings();
    // Months count from 1 and the name tables from 0. The range check on month above is what keeps
    // the index within the table.
    result = Variant::FromUtf8(abbreviate ? fs.ShortMonthNames[size_t(month - 1)] : fs.LongMonthNames[size_t(month - 1)]);
}
// Years 0..29 are 2000..2029, 30..99 1930..1999; months and days out of range roll over.
VB_FUNCTION(TDateSerial, 3) {
    int64_t year = Int(args, 0);
    const int64_t month = Int(args, 1), day = Int(args, 2);
    year = year < 30 ? 2000 + year : year < 100 ? 1900 + year : year;
    // Year and month become one count of months, which makes any month number roll over: year 2024
    // with month 0 gives 24287, that is year 2023 and remainder 11, so December 2023. The 64-bit
    // type keeps the product from overflowing for any 32-bit year.
    const int64_t months = year * 12 + month - 1;
    // Division in C++ cuts towards zero, so a negative count needs the shift by 11 to round down:
    // -1 gives -12 / 12 = -1 and the remainder stays within 0 to 11.
    const int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
    if (y < 1 || y > 9999) throw EConvertError("Invalid argument to date encode");
    const double first = EncodeDate(int(y), int(months - y * 12 + 1), 1).Value;
    // The day is added as an offset to the first of the month and is not checked against its
    // length: March 2024 with day 0 is 29 February, and day 32 is 1 April.
    result = Variant::Date(first + double(day - 1));
}
VB_FUNCTION(TTimeSerial, 3) {
    // The parts are added up in 64 bits and may be negative or exceed their usual range. Nothing
    // is wrapped at midnight: 25 hours give 90000 seconds, a value just over one day.
    const int64_t seconds = int64_t(Int(args, 2)) + int64_t(Int(args, 0)) * 3600 + int64_t(Int(args, 1)) * 60;
    result = Variant::Date(double(seconds) / 86400.0);
}
VB_FUNCTION(TDateValue, 1) { result = Variant::Date(DateOf(ToDate(Arg(args, 0))).Value); }
VB_FUNCTION(TTimeValue, 1) { result = Variant::Date(TimeOf(ToDate(Arg(args, 0))).Value); }
VB_FUNCTION(TDateAdd, 3) {
    const std::u16string interval = WideLowerCase(Str(args, 0).View());
    const TDateTime date = ToDate(Arg(args, 2));
    // A shift by days or less is plain arithmetic on the day count and takes fractions: 1.5 with d
    // adds 36 hours.
    auto days = [&](double perUnit) { result = Variant::Date(date.Value + Dbl(args, 1) * perUnit); };
    // Months differ in length, so quarters and years are also counted in months and left to
    // IncMonth. The number is converted to an integer here, not kept as a fraction.
    auto months = [&](int64_t perUnit) { result = Variant::Date(IncMonth(date, Int(args, 1) * perUnit).Value); };
    // The three letters d, w and y all add single days; a whole week is ww. Minutes are n, because
    // m is the month.
    if (interval == u"d" || interval == u"w" || interval == u"y")
        days(1);
    else if (interval == u"h")
        days(1.0 / 24);
    else if (interval == u"n")
        days(1.0 / 1440);
    else if (interval == u"s")
        days(1.0 / 86400);
    else if (interval == u"ww")
        days(7);
    else if (interval == u"m")
        months(1);
    else if (interval == u"q")
        months(3);
    else if (interval == u"yyyy")
        months(12);
    else
        OutOfRange();
}

// Objects and the host.

namespace {
// active tells the host whether GetObject or CreateObject asked. A host without the callback and
// one that returns no object end in the same exception, so the script never receives an empty
// reference. obj gives up its reference on return, so the result must hold one of its own.
void MakeObject(const TNSVbHost& host, Variant* args, bool active, Variant& result) {
    const WideString progId = Str(args, 0);
    ComPtr<IDispatch> obj;
    if (host.CreateObject) obj = host.CreateObject(progId, active);
    if (!obj) throw Exception("Invalid class string");
    result = Variant(obj.Get());
}
}  // namespace

VB_FUNCTION(TCreateObject, 1) { MakeObject(*FHost, args, false, result); }
VB_FUNCTION(TGetObject, 1) { MakeObject(*FHost, args, true, result); }
VB_FUNCTION(TInputBox, -1) {
    Count(call, 1, 3);
    WideString value = call->FArgCount == 3 ? VarToStr(Arg(args, 2)) : WideString();
    const WideString title = call->FArgCount > 1 ? VarToStr(Arg(args, 1)) : WideString();
    // value goes in as the default text and comes back as what was entered. A refusal and a host
    // without an input box both leave the result cleared, which a script can tell from an empty
    // string that was confirmed.
    if (FHost->InputBox && FHost->InputBox(VarToStr(Arg(args, 0)), title, value))
        result = Variant(value);
    else
        result.Clear();
}
// Of the buttons argument only the low byte counts: bits 0-2 the buttons, bits 4-6 the icon.
VB_FUNCTION(TMsgBox, -1) {
    Count(call, 1, 3);
    const uint32_t flags = call->FArgCount > 1 ? uint32_t(Int(args, 1)) & 0xFF : 0;
    const uint32_t b = flags & 7, i = (flags >> 4) & 7;
    // With 36, which is vbYesNo + vbQuestion, b is 4 and i is 2. The button values 6 and 7 fall
    // back to OK, and an icon value outside 1 to 3, including none at all, shows the information
    // icon.
    const TVbMsgBoxButtons buttons = b <= mbRetryCancel ? TVbMsgBoxButtons(b) : mbOK;
    const TVbMsgBoxIcon icon = i == 1 ? miError : i == 2 ? miQuestion : i == 3 ? miWarning : miInformation;
    const WideString title = call->FArgCount > 2 ? VarToStr(Arg(args, 2)) : WideString();
    int pressed = FHost->MsgBox ? FHost->MsgBox(VarToStr(Arg(args, 0)), buttons, icon, title) : 0;
    // Scripts see only vbOK to vbNo, 1 to 7, or 0. The 0 covers a host without a message box and
    // any other number the host returns.
    result = Variant::Int32(pressed >= 1 && pressed <= 7 ? pressed : 0);
}

// A callable reference to a script procedure, made by the calling machine.
class TGetRef final : public TVbIntrinsic {
public:
    TGetRef(int name, WideString strName) : TVbIntrinsic(name, std::move(strName), vkFunction, 1) {}
    // The machine comes with the call rather than through a field: several threads may run it.
    void Execute(TNSVMBase* vm, TNSCall* call, Variant* args, Variant& result) override {
        // This Execute replaces the inherited one, so the check of brackets and argument count has
        // to be repeated here.
        CheckCall(call);
        vm->MakeEventHandler(Str(args, 0), result);
    }
    // Execute does the whole work and never comes here.
    void Evaluate(TNSCall*, Variant*, Variant&) override {}
};

// Strings.

#define VB_STRING_FUNCTION(CLASS, EXPR)      \
    VB_FUNCTION(CLASS, 1) {                  \
        NULL_IN_NULL_OUT                     \
        const WideString s = Str(args, 0);   \
        result = Variant(EXPR);              \
    }

namespace {
// Removes every unit up to and including the space, thus also tabs, line breaks and other control
// characters. The result is a view into the text passed in, so that text must outlive it.
std::u16string_view Trimmed(std::u16string_view s, bool left, bool right) {
    while (left && !s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (right && !s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}
}  // namespace

// EXPR is evaluated with s, the converted argument, as a local of Evaluate. It lives until the
// result has been built, which the views returned by Trimmed depend on.
VB_STRING_FUNCTION(TUCase, WideString(WideUpperCase(s.View())))
VB_STRING_FUNCTION(TLCase, WideString(WideLowerCase(s.View())))
VB_STRING_FUNCTION(TLTrim, Trimmed(s.View(), true, false))
VB_STRING_FUNCTION(TRTrim, Trimmed(s.View(), false, true))
VB_STRING_FUNCTION(TTrim, Trimmed(s.View(), true, true))
#undef VB_STRING_FUNCTION

VB_FUNCTION(TLen, 1) {
    NULL_IN_NULL_OUT
    const Variant& v = Arg(args, 0);
    // A string is measured where it lies; any other value is first turned into text, so Len(12345)
    // is 5. The count is in UTF-16 units.
    result = Variant::Int32(int32_t(v.VType == VT_BSTR ? v.StrView().size() : Str(args, 0).Length()));
}
VB_FUNCTION(TSpace, 1) { result = Variant(WideString(std::u16string(size_t(IntInRange(args, 0, 0, INT32_MAX)), u' '))); }
VB_FUNCTION(TString, 2) {
    if (IsNullArg(args, 0) || IsNullArg(args, 1)) {
        result = Variant::Null();
        return;
    }
    const int32_t n = IntInRange(args, 0, 0, INT32_MAX);
    // The second argument is a character code, not a string, and only its low byte counts: 65 and
    // 321 both give A. Codes are mapped through the ANSI code page as in Chr.
    result = Variant(WideString(std::u16string(size_t(n), AnsiChar(uint8_t(Int(args, 1) & 0xFF)))));
}
VB_FUNCTION(TStrReverse, 1) {
    std::u16string s(Str(args, 0).View());
    std::reverse(s.begin(), s.end());
    result = Variant(WideString(s));
}
// -1 when a sorts before b, 1 after, 0 equal.
VB_FUNCTION(TStrComp, -1) {
    Count(call, 2, 3);
    if (IsNullArg(args, 0) || IsNullArg(args, 1)) {
        result = Variant::Null();
        return;
    }
    const bool text = call->FArgCount == 3 && Int(args, 2) == 1;
    // The comparison goes by the value of the UTF-16 units and not by the locale's sorting order.
    // In binary mode Z (90) comes before a (97); in text mode both sides are upper case first, so
    // a comes before Z.
    const int c = Folded(Str(args, 0).View(), text).compare(Folded(Str(args, 1).View(), text));
    result = Variant::Int32(c < 0 ? -1 : c > 0 ? 1 : 0);
}
VB_FUNCTION(TLeft, 2) {
    NULL_IN_NULL_OUT
    const WideString s = Str(args, 0);
    // substr stops at the end of the string by itself, so a count larger than the length returns
    // the whole text.
    result = Variant(s.View().substr(0, size_t(IntInRange(args, 1, 0, INT32_MAX))));
}
VB_FUNCTION(TRight, 2) {
    NULL_IN_NULL_OUT
    const WideString s = Str(args, 0);
    // The limit is needed here, because the unsigned subtraction below would wrap around for a
    // count larger than the length.
    const size_t n = std::min(size_t(IntInRange(args, 1, 0, INT32_MAX)), s.Length());
    result = Variant(s.View().substr(s.Length() - n));
}
VB_FUNCTION(TMid, -1) {
    Count(call, 2, 3);
    NULL_IN_NULL_OUT
    const WideString s = Str(args, 0);
    const size_t start = size_t(IntInRange(args, 1, 1, INT32_MAX)) - 1;
    const size_t length = call->FArgCount == 3 ? size_t(IntInRange(args, 2, 0, INT32_MAX)) : s.Length();
    // Mid("abcdef", 3, 2) has start 2 after the step to a zero-based index and returns cd. The
    // test for a start past the end must come first, since substr throws there. Without a length
    // argument the full length is used, which is always enough for the rest.
    result = Variant(start >= s.Length() ? std::u16string_view() : s.View().substr(start, length));
}

// Cuts at each delimiter from the left, at most count pieces; when the limit is reached the rest
// is dropped, otherwise the text after the last delimiter is the last piece.
VB_FUNCTION(TSplit, -1) {
    Count(call, 1, 4);
    const WideString s = Str(args, 0);
    const WideString delimiter = call->FArgCount > 1 ? Str(args, 1) : WideString(u" ");
    const int32_t count = call->FArgCount > 2 ? Int(args, 2) : -1;
    const bool text = call->FArgCount > 3 && Int(args, 3) == 1;
    std::vector<Variant> pieces;
    // Empty text gives an array without elements, not one with an empty piece, and so does a limit
    // of 0. A negative limit means no limit.
    if (s.IsEmpty() || count == 0) {
        result = VariantVector(pieces);
        return;
    }
    // An empty delimiter would be found at every position without moving on, and the loop below
    // would not end, so the text is returned as a single piece.
    if (delimiter.IsEmpty()) {
        result = VariantVector({Variant(s)});
        return;
    }
    // The search runs on the folded copies while the pieces are cut from s, which keeps their
    // case. Positions are carried from one to the other, so folding must not change the number of
    // units.
    const std::u16string hay = Folded(s.View(), text), needle = Folded(delimiter.View(), text);
    size_t from = 0;
    for (;;) {
        const size_t at = hay.find(needle, from);
        if (at == std::u16string::npos) {
            pieces.push_back(Variant(s.View().substr(from)));
            break;
        }
        pieces.push_back(Variant(s.View().substr(from, at - from)));
        from = at + needle.size();
        // Split("a,b,c", ",", 2) stores a, then b, and stops here, so c is lost. If the text ends
        // with a delimiter and no limit is reached, the next search fails at the end and adds an
        // empty last piece.
        if (count > 0 && int64_t(pieces.size()) == count) break;
    }
    result = VariantVector(pieces);
}

// The text from start on, with up to count occurrences of find replaced from left to right.
VB_FUNCTION(TReplace, -1) {
    Count(call, 3, 6);
    const WideString s = Str(args, 0), find = Str(args, 1), replacement = Str(args, 2);
    const size_t start = call->FArgCount > 3 ? size_t(IntInRange(args, 3, 1, INT32_MAX)) - 1 : 0;
    const int32_t count = call->FArgCount > 4 ? Int(args, 4) : -1;
    const bool text = call->FArgCount > 5 && Int(args, 5) == 1;
    // Text before start is not part of the result: Replace("abcabc", "b", "x", 3) works on cabc
    // and returns caxc. A start past the end leaves an empty rest.
    const std::u16string_view rest = start < s.Length() ? s.View().substr(start) : std::u16string_view();
    // An empty find would match without moving forward, so the rest is returned unchanged.
    if (find.IsEmpty() || rest.empty()) {
        result = Variant(rest);
        return;
    }
    const std::u16string hay = Folded(rest, text), needle = Folded(find.View(), text);
    std::u16string r;
    size_t from = 0;
    // A negative count replaces all occurrences, and 0 skips the loop so that only the append
    // below runs. The search goes on behind the match in the source text, so a replacement that
    // contains find is not replaced again.
    for (int32_t done = 0; count < 0 || done < count; ++done) {
        const size_t at = hay.find(needle, from);
        if (at == std::u16string::npos) break;
        r.append(rest.substr(from, at - from));
        r.append(replacement.View());
        from = at + needle.size();
    }
    r.append(rest.substr(from));
    result = Variant(WideString(r));
}

// InStr([start,] s, find [, compare]): the 1-based position of find at or after start, or 0.
VB_FUNCTION(TInStr, -1) {
    Count(call, 2, 4);
    // Three arguments mean start, s and find. A compare mode can therefore be given only together
    // with a start, as the fourth argument.
    const bool withStart = call->FArgCount > 2;
    const int32_t start = withStart ? std::max(Int(args, 0), 1) : 1;
    const WideString s = Str(args, withStart ? 1 : 0), find = Str(args, withStart ? 2 : 1);
    const bool text = call->FArgCount == 4 && Int(args, 3) == 1;
    if (size_t(start) > s.Length()) {
        // An empty find counts as found at start, even directly behind the last character:
        // InStr(4, "abc", "") is 4, while a start of 5 gives 0. Returning here also keeps the
        // search below to a start inside the text.
        result = Variant::Int32(find.IsEmpty() && size_t(start) == s.Length() + 1 ? start : 0);
        return;
    }
    const size_t at = Folded(s.View(), text).find(Folded(find.View(), text), size_t(start) - 1);
    result = Variant::Int32(at == std::u16string::npos ? 0 : int32_t(at) + 1);
}

// InStrRev(s, find [, start [, compare]]): find ending at or before start (-1: the end), or 0.
VB_FUNCTION(TInStrRev, -1) {
    Count(call, 2, 4);
    const WideString s = Str(args, 0), find = Str(args, 1);
    int64_t start = call->FArgCount > 2 ? Int(args, 2) : -1;
    const bool text = call->FArgCount == 4 && Int(args, 3) == 1;
    if (start < -1) OutOfRange();
    if (start == -1 || start > int64_t(s.Length())) start = int64_t(s.Length());
    // Together with the limit above, this keeps the unsigned subtraction in the search below from
    // wrapping when find is longer than the part to be searched.
    if (start == 0 || find.Length() > size_t(start)) {
        result = Variant::Int32(0);
        return;
    }
    if (find.IsEmpty()) {
        result = Variant::Int32(int32_t(start));
        return;
    }
    // rfind takes the last index at which a match may begin, so the length of find is subtracted
    // to make the match end by start. InStrRev("abcabc", "bc", 5) searches back from 5 - 2 = 3,
    // passes over the match at index 4, which would end at 6, and returns 2.
    const size_t at = Folded(s.View(), text).rfind(Folded(find.View(), text), size_t(start) - find.Length());
    result = Variant::Int32(at == std::u16string::npos ? 0 : int32_t(at) + 1);
}

#undef NULL_IN_NULL_OUT
#undef VB_FUNCTION
#undef VB_CONSTANT

}  // namespace vb

std::unique_ptr<INSParserBase> TNSVbLanguage::CreateParser(INSParserCallbacks* callbacks) {
    // The lambda holds its own copy of host_ and not the language object, so the parser can ask
    // for the time without depending on that object's lifetime.
    return std::make_unique<TNSVbParser>(callbacks, [host = host_] { return host->Clock(); });
}

// Hands each built-in to proc together with the caller's data, its script name and the host. A
// class defined above becomes known to scripts only through an entry here, and the name in the
// entry counts, not the class name: TVarType_ is called VarType.
void TNSVbLanguage::EnumIntrinsics(TEnumProc proc, void* data) {
    using namespace vb;
    const auto& h = host_;
#define VB_HAND(CLASS, NAME) NSHandIntrinsic<CLASS>(proc, data, u## #NAME, h)
    // Constants: the variant types, the first day of the week, comparisons, message boxes.
    VB_HAND(TvbEmpty, vbEmpty); VB_HAND(TvbNull, vbNull); VB_HAND(TvbSmallInt, vbSmallInt);
    // LongWord, ShortInt, Int64 and UInt64 are registered without the vb prefix the other
    // constants carry, so scripts have to use these names.
    VB_HAND(TvbLongWord, LongWord); VB_HAND(TvbShortInt, ShortInt); VB_HAND(TvbInt64, Int64);
    VB_HAND(TvbUInt64, UInt64); VB_HAND(TvbInteger, vbInteger); VB_HAND(TvbSingle, vbSingle);
    VB_HAND(TvbDouble, vbDouble); VB_HAND(TvbCurrency, vbCurrency); VB_HAND(TvbDate, vbDate);
    VB_HAND(TvbString, vbString); VB_HAND(TvbObject, vbObject); VB_HAND(TvbError, vbError);
    VB_HAND(TvbBoolean, vbBoolean); VB_HAND(TvbVariant, vbVariant); VB_HAND(TvbDataObject, vbDataObject);
    VB_HAND(TvbByte, vbByte); VB_HAND(TvbArray, vbArray); VB_HAND(TvbUseSystemDayOfWeek, vbUseSystemDayOfWeek);
    VB_HAND(TvbSunday, vbSunday); VB_HAND(TvbMonday, vbMonday); VB_HAND(TvbTuesday, vbTuesday);
    VB_HAND(TvbWednesday, vbWednesday); VB_HAND(TvbThursday, vbThursday); VB_HAND(TvbFriday, vbFriday);
    VB_HAND(TvbSaturday, vbSaturday); VB_HAND(TvbBinaryCompare, vbBinaryCompare);
    VB_HAND(TvbTextCompare, vbTextCompare); VB_HAND(TvbOKOnly, vbOKOnly); VB_HAND(TvbOKCancel, vbOKCancel);
    VB_HAND(TvbAbortRetryIgnore, vbAbortRetryIgnore); VB_HAND(TvbYesNoCancel, vbYesNoCancel);
    VB_HAND(TvbYesNo, vbYesNo); VB_HAND(TvbRetryCancel, vbRetryCancel); VB_HAND(TvbCritical, vbCritical);
    VB_HAND(TvbQuestion, vbQuestion); VB_HAND(TvbExclamation, vbExclamation);
    VB_HAND(TvbInformation, vbInformation); VB_HAND(TvbOK, vbOK); VB_HAND(TvbCancel, vbCancel);
    VB_HAND(TvbAbort, vbAbort); VB_HAND(TvbRetry, vbRetry); VB_HAND(TvbIgnore, vbIgnore); VB_HAND(TvbYes, vbYes);
    VB_HAND(TvbNo, vbNo);
    // Functions.
    VB_HAND(TAbs, Abs); VB_HAND(TAtn, Atn); VB_HAND(TCos, Cos); VB_HAND(TSin, Sin); VB_HAND(TTan, Tan);
    VB_HAND(TSqr, Sqr); VB_HAND(TExp, Exp); VB_HAND(TCBool, CBool); VB_HAND(TCByte, CByte); VB_HAND(TCCur, CCur);
    VB_HAND(TCDate, CDate); VB_HAND(TCDbl, CDbl); VB_HAND(TCInt, CInt); VB_HAND(TCLng, CLng); VB_HAND(TCSng, CSng);
    VB_HAND(TCStr, CStr); VB_HAND(TChr, Chr); VB_HAND(TInt, Int); VB_HAND(TFix, Fix); VB_HAND(TLog, Log);
    VB_HAND(TRound, Round); VB_HAND(TSgn, Sgn); VB_HAND(TOct, Oct); VB_HAND(THex, Hex); VB_HAND(TVarType_, VarType);
    VB_HAND(TTypeName, TypeName); VB_HAND(TIsArray, IsArray); VB_HAND(TIsDate, IsDate); VB_HAND(TIsEmpty, IsEmpty);
    VB_HAND(TIsNull, IsNull); VB_HAND(TIsObject, IsObject); VB_HAND(TIsNumeric, IsNumeric); VB_HAND(TArray, Array);
    VB_HAND(TLBound, LBound); VB_HAND(TUBound, UBound); VB_HAND(TNow, Now); VB_HAND(TDate, Date);
    VB_HAND(TTime, Time); VB_HAND(TYear, Year); VB_HAND(TMonth, Month); VB_HAND(TDay, Day); VB_HAND(THour, Hour);
    VB_HAND(TMinute, Minute); VB_HAND(TSecond, Second); VB_HAND(TWeekday, Weekday);
    VB_HAND(TWeekdayName, WeekdayName); VB_HAND(TMonthName, MonthName); VB_HAND(TDateSerial, DateSerial);
    VB_HAND(TTimeSerial, TimeSerial); VB_HAND(TDateValue, DateValue); VB_HAND(TTimeValue, TimeValue);
    VB_HAND(TDateAdd, DateAdd); VB_HAND(TTimer, Timer); VB_HAND(TRGB, RGB); VB_HAND(TJoin, Join);
    VB_HAND(TFilter, Filter); VB_HAND(TRnd, Rnd); VB_HAND(TRandomize, Randomize);
    VB_HAND(TCreateObject, CreateObject); VB_HAND(TGetObject, GetObject); VB_HAND(TAsc, Asc);
    VB_HAND(TUCase, UCase); VB_HAND(TLCase, LCase); VB_HAND(TLen, Len); VB_HAND(TLTrim, LTrim);
    VB_HAND(TRTrim, RTrim); VB_HAND(TTrim, Trim); VB_HAND(TSpace, Space); VB_HAND(TString, String);
    VB_HAND(TStrReverse, StrReverse); VB_HAND(TStrComp, StrComp); VB_HAND(TLeft, Left); VB_HAND(TMid, Mid);
    VB_HAND(TRight, Right); VB_HAND(TSplit, Split); VB_HAND(TReplace, Replace); VB_HAND(TInStr, InStr);
    VB_HAND(TInStrRev, InStrRev); VB_HAND(TInputBox, InputBox); VB_HAND(TMsgBox, MsgBox); VB_HAND(TGetRef, GetRef);
#undef VB_HAND
}

// Strings of this language are delimited by double quotes, so that is the quote character handed
// on.
WideString TNSVbLanguage::QuoteString(const WideString& text) { return NSQuoteString(text, u'"'); }

}  // namespace nc
