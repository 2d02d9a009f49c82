/*
 * Supplies the built-in names of the Pascal-like language, its parser and its way of quoting
 * strings. Each built-in is a small class made by PAS_INTRINSIC; a call enters through
 * TPasIntrinsic::Execute, which checks the form of the call and the argument count, and then goes
 * on to the class's Evaluate. Results go into a Variant, and var parameters are written back
 * through the references among the arguments. EnumIntrinsics hands out one object per name,
 * together with the shared host whose callbacks show messages, ask for input and create objects. A
 * new built-in needs both its class and an entry there.
 */
#include "scriptengine/NSPasLanguage.h"

#include <cmath>
#include <random>

#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSCompiler.h"
#include "scriptengine/NSIntrinsicArgs.h"
#include "scriptengine/NSLanguageSupport.h"
#include "scriptengine/NSNames.h"
#include "scriptengine/NSPasParser.h"
#include "scriptengine/NSRuntime.h"
#include "scriptengine/NSVariantOps.h"

namespace nc {

// Rejects a call whose form doesn't suit the kind before Evaluate sees it. A procedure's result
// must not be used, neither procedures nor functions take the bracket types gathered in square,
// and a constant takes no brackets at all. Bodies can therefore index args up to their declared
// count without checking.
void TPasIntrinsic::Execute(TNSVMBase*, TNSCall* call, Variant* args, Variant& result) {
    const bool resultUsed = (call->FResMask & 1) != 0;
    const bool square = call->FBracketType == bkBlock || call->FBracketType == bkVbRound;
    // A negative FArgsCount marks a varying number of arguments; such a body has to check with
    // Count before it reads args.
    bool checkCount = FArgsCount >= 0;
    switch (FKind) {
        case bokProcedure:
            if (square || resultUsed) ENSVMRuntime::RaiseError(retTypeMismatch);
            break;
        case bokFunction:
            if (square) ENSVMRuntime::RaiseError(retTypeMismatch);
            break;
        case bokConstant:
            if (call->FBracketType != bkNon) ENSVMRuntime::RaiseError(retTypeMismatch);
            checkCount = false;
            break;
    }
    if (checkCount && call->FArgCount != FArgsCount) ENSVMRuntime::RaiseError(retInvalidParamCount);
    Evaluate(call, args, result);
}

namespace pas {

namespace {

using namespace intrinsic;

// A var argument is written only when the caller passed a variable.
void SetVar(Variant* args, int i, Variant v) {
    if (args[i].IsRef()) args[i].Deref() = std::move(v);
}

double Checked(double r) { return NSCheckedFloat(r); }

// Changes the 26 ASCII letters alone, whose two cases lie 32 apart. LowerCase, UpperCase and
// CompareText rest on it, while AnsiLowerCase, AnsiUpperCase and AnsiCompareText go through the
// Wide functions.
std::u16string AsciiCase(std::u16string_view s, bool upper) {
    std::u16string r(s);
    for (char16_t& c : r) {
        if (upper && c >= u'a' && c <= u'z') c = char16_t(c - 32);
        if (!upper && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    return r;
}

// Orders by the value of UTF-16 units, not by the rules of a locale. The result is a difference
// and not just -1, 0 or 1: "a" against "abc" gives -2, so callers should look at its sign alone.
int CompareUnits(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    return int(a.size()) - int(b.size());
}

WideString Utf8(const std::string& s) { return WideString::FromUtf8(s); }

}  // namespace

// Declares the class and opens the body of its Evaluate, so the braces after each use are that
// body. The T prefix keeps the class apart from the helper or library function of the same name,
// such as Int or DateToStr, which the bodies call. ARGS of -1 means the body counts for itself.
#define PAS_INTRINSIC(NAME, KIND, ARGS)                                                                  \
    class T##NAME final : public TPasIntrinsic {                                                         \
    public:                                                                                              \
        T##NAME(int name, WideString strName) : TPasIntrinsic(name, std::move(strName), KIND, ARGS) {}   \
        void Evaluate(TNSCall* call, Variant* args, Variant& result) override;                           \
    };                                                                                                   \
    void T##NAME::Evaluate([[maybe_unused]] TNSCall* call, [[maybe_unused]] Variant* args,               \
                           [[maybe_unused]] Variant& result)

PAS_INTRINSIC(Null, bokConstant, 0) { result = Variant::Null(); }
PAS_INTRINSIC(Unassigned, bokConstant, 0) { result.Clear(); }
PAS_INTRINSIC(Include, bokProcedure, 2) {
    // The bit number is taken modulo 32, so 33 means bit 1. Adding 3 to a set holding 1 gives 9.
    // The work is done unsigned so that bit 31 can be set without a signed shift.
    SetVar(args, 0, Variant::Int32(int32_t(uint32_t(Int(args, 0)) | (1u << (Int(args, 1) & 31)))));
}
PAS_INTRINSIC(Exclude, bokProcedure, 2) {
    SetVar(args, 0, Variant::Int32(int32_t(uint32_t(Int(args, 0)) & ~(1u << (Int(args, 1) & 31)))));
}
PAS_INTRINSIC(Beep, bokProcedure, 0) {
    // The host may leave this callback unset; the call then does nothing.
    if (FHost->Beep) FHost->Beep();
}
PAS_INTRINSIC(ArcTan, bokFunction, 1) { result = Variant::Double(std::atan(Dbl(args, 0))); }
PAS_INTRINSIC(Cos, bokFunction, 1) { result = Variant::Double(Checked(std::cos(Dbl(args, 0)))); }
PAS_INTRINSIC(Dec, bokFunction, -1) {
    Count(call, 1, 2);
    // Without a variable there is nothing to change, so the call ends quietly. Otherwise NSVarOp
    // works in place on the variable, with a step of 1 if none is given.
    if (!args[0].IsRef()) return;
    NSVarOp(args[0].Deref(), call->FArgCount == 2 ? Arg(args, 1) : Variant::Int32(1), opSubtract);
}
PAS_INTRINSIC(Sin, bokFunction, 1) { result = Variant::Double(Checked(std::sin(Dbl(args, 0)))); }
PAS_INTRINSIC(LowerCase, bokFunction, 1) { result = Variant(WideString(AsciiCase(Str(args, 0).View(), false))); }
PAS_INTRINSIC(High, bokFunction, -1) {
    Count(call, 1, 2);
    SafeArray* a = ArrayOf(Arg(args, 0));
    if (!a) ENSVMRuntime::RaiseError(retHighOnlyArray);
    // Dimensions count from 1, and the first is taken when none is named. Low and Length follow
    // the same rule.
    result = Variant::Int32(a->HighBound(uint32_t(call->FArgCount == 2 ? Int(args, 1) : 1)));
}
PAS_INTRINSIC(Low, bokFunction, -1) {
    Count(call, 1, 2);
    SafeArray* a = ArrayOf(Arg(args, 0));
    if (!a) ENSVMRuntime::RaiseError(retLowOnlyArray);
    result = Variant::Int32(a->LowBound(uint32_t(call->FArgCount == 2 ? Int(args, 1) : 1)));
}
PAS_INTRINSIC(Ln, bokFunction, 1) { result = Variant::Double(Checked(std::log(Dbl(args, 0)))); }
PAS_INTRINSIC(AnsiCompareStr, bokFunction, 2) {
    // Despite its name this compares exactly as CompareStr does, unit by unit; no locale is asked.
    result = Variant::Int32(CompareUnits(Str(args, 0).View(), Str(args, 1).View()));
}
PAS_INTRINSIC(AnsiCompareText, bokFunction, 2) {
    result = Variant::Int32(CompareUnits(WideUpperCase(Str(args, 0).View()), WideUpperCase(Str(args, 1).View())));
}
PAS_INTRINSIC(AnsiLowerCase, bokFunction, 1) { result = Variant(WideString(WideLowerCase(Str(args, 0).View()))); }
PAS_INTRINSIC(AnsiUpperCase, bokFunction, 1) { result = Variant(WideString(WideUpperCase(Str(args, 0).View()))); }
// The result is a Double even for an integer argument.
PAS_INTRINSIC(Abs, bokFunction, 1) { result = Variant::Double(std::fabs(Dbl(args, 0))); }
PAS_INTRINSIC(CompareStr, bokFunction, 2) {
    result = Variant::Int32(CompareUnits(Str(args, 0).View(), Str(args, 1).View()));
}
PAS_INTRINSIC(CompareText, bokFunction, 2) {
    result = Variant::Int32(CompareUnits(AsciiCase(Str(args, 0).View(), true), AsciiCase(Str(args, 1).View(), true)));
}
// As a bokConstant this name is written without brackets; Now and Time are functions, so Execute
// lets them have round ones.
PAS_INTRINSIC(Date, bokConstant, 0) { result = Variant::Date(DateOf(NowLocal()).Value); }
PAS_INTRINSIC(DateTimeToStr, bokFunction, 1) { result = Variant(Utf8(DateTimeToStr(DateArg(args, 0)))); }
PAS_INTRINSIC(DateToStr, bokFunction, 1) { result = Variant(Utf8(DateToStr(DateArg(args, 0)))); }
PAS_INTRINSIC(DayOfWeek, bokFunction, 1) { result = Variant::Word(uint16_t(DayOfWeek(DateArg(args, 0)))); }
PAS_INTRINSIC(DecodeDate, bokProcedure, 4) {
    TCivilDateTime c = DecodeDateTime(DateArg(args, 0));
    SetVar(args, 1, Variant::Word(uint16_t(c.Year)));
    SetVar(args, 2, Variant::Word(uint16_t(c.Month)));
    SetVar(args, 3, Variant::Word(uint16_t(c.Day)));
}
PAS_INTRINSIC(Exp, bokFunction, 1) { result = Variant::Double(Checked(std::exp(Dbl(args, 0)))); }
PAS_INTRINSIC(FloatToStr, bokFunction, 1) { result = Variant(Utf8(FloatToStr(Dbl(args, 0)))); }
PAS_INTRINSIC(Frac, bokFunction, 1) {
    double x = Dbl(args, 0);
    // Truncation goes toward zero, so the fraction keeps the sign of the number: -2.5 gives -0.5.
    result = Variant::Double(x - std::trunc(x));
}
PAS_INTRINSIC(Int, bokFunction, 1) { result = Variant::Double(std::trunc(Dbl(args, 0))); }
PAS_INTRINSIC(IntToHex, bokFunction, 2) {
    uint64_t v = uint64_t(VarToInt64(Arg(args, 0)));
    int digits = Int(args, 1);
    // Sixteen digits are the most a 64-bit value needs, plus the terminator. A negative number
    // prints at full length, whatever digits asks for.
    char buf[17];
    int n = std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    std::string s(buf, size_t(n));
    // IntToHex(255, 4) gives 00FF. The digits are a minimum, capped at 64; since s has at most 16,
    // the subtraction can't go below zero.
    if (digits > int(s.size())) s.insert(0, size_t(std::min(digits, 64)) - s.size(), '0');
    result = Variant(Utf8(s));
}
PAS_INTRINSIC(IntToStr, bokFunction, 1) { result = Variant(Utf8(IntToStr(VarToInt64(Arg(args, 0))))); }
PAS_INTRINSIC(IsLeapYear, bokFunction, 1) {
    int y = Int(args, 0);
    // 2000 is a leap year and 1900 is not: a century counts only if it divides by 400.
    result = Variant::Bool(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}
PAS_INTRINSIC(IsValidIdent, bokFunction, 1) {
    std::u16string_view s = Str(args, 0).View();
    auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    // An empty text is no identifier, and a digit may not come first. The test is for ASCII
    // letters, digits and the underscore; a reserved word passes it.
    bool ok = !s.empty() && letter(s[0]);
    for (size_t i = 1; ok && i < s.size(); ++i) ok = letter(s[i]) || (s[i] >= u'0' && s[i] <= u'9');
    result = Variant::Bool(ok);
}
PAS_INTRINSIC(True, bokConstant, 0) { result = Variant::Bool(true); }
PAS_INTRINSIC(False, bokConstant, 0) { result = Variant::Bool(false); }
PAS_INTRINSIC(Length, bokFunction, -1) {
    Count(call, 1, 2);
    const Variant& v = Arg(args, 0);
    if (SafeArray* a = ArrayOf(v)) {
        result = Variant::Int32(int32_t(a->ElementCount(uint32_t(call->FArgCount == 2 ? Int(args, 1) : 1))));
        return;
    }
    // A dimension makes sense for an array only, so a second argument with anything else is an
    // error.
    if (call->FArgCount != 1) ENSVMRuntime::RaiseError(retInvalidParamCount);
    std::u16string_view s = v.VType == VT_BSTR ? v.StrView() : std::u16string_view();
    // text is declared outside the if because s goes on pointing into it below. A value that is
    // not a string is measured by its text, so Length(123) is 3.
    WideString text;
    if (v.VType != VT_BSTR) {
        text = VarToWideStr(v);
        s = text.View();
    }
    // The length ends at the first NUL, even if the string goes on after it.
    size_t nul = s.find(u'\0');
    result = Variant::Int32(int32_t(nul == std::u16string_view::npos ? s.size() : nul));
}
PAS_INTRINSIC(Now, bokFunction, 0) { result = Variant::Date(NowLocal().Value); }
PAS_INTRINSIC(Odd, bokFunction, 1) { result = Variant::Bool((VarToInt64(Arg(args, 0)) & 1) != 0); }
PAS_INTRINSIC(Pos, bokFunction, 2) {
    WideString sub = Str(args, 0), s = Str(args, 1);
    // An empty text is never found and gives 0, although find would report it at the start.
    // Positions count from 1: Pos('c', 'abc') is 3.
    size_t at = sub.IsEmpty() ? std::u16string_view::npos : s.View().find(sub.View());
    result = Variant::Int32(at == std::u16string_view::npos ? 0 : int32_t(at) + 1);
}
PAS_INTRINSIC(Random, bokFunction, -1) {
    Count(call, 0, 1);
    if (call->FArgCount == 0) {
        result = Variant::Double(std::uniform_real_distribution<double>(0.0, 1.0)(Rng()));
        return;
    }
    int32_t n = Int(args, 0);
    // Gives 0 to n - 1. The distribution needs its lower bound not to exceed the upper one, so n
    // of zero or less is answered with 0 beforehand.
    result = Variant::Int32(n <= 0 ? 0 : std::uniform_int_distribution<int32_t>(0, n - 1)(Rng()));
}
PAS_INTRINSIC(Round, bokFunction, 1) {
    double x = Checked(Dbl(args, 0));
    // The limit lies just under 2^63, about 9.22e18; converting a double beyond the range of
    // int64_t is undefined. With the default rounding mode nearbyint sends halves to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (std::fabs(x) >= 9.2e18) throw EInvalidOp("Invalid floating point operation");
    result = Variant::Int64(int64_t(std::nearbyint(x)));
}
PAS_INTRINSIC(Sqr, bokFunction, 1) {
    double x = Dbl(args, 0);
    result = Variant::Double(Checked(x * x));
}
PAS_INTRINSIC(Sqrt, bokFunction, 1) { result = Variant::Double(Checked(std::sqrt(Dbl(args, 0)))); }
PAS_INTRINSIC(StrToDate, bokFunction, 1) { result = Variant::Date(StrToDate(Str(args, 0).ToUtf8()).Value); }
PAS_INTRINSIC(StrToDateTime, bokFunction, 1) {
    result = Variant::Date(StrToDateTime(Str(args, 0).ToUtf8()).Value);
}
PAS_INTRINSIC(StrToFloat, bokFunction, 1) {
    std::string s = Str(args, 0).ToUtf8();
    double v;
    // TryTextToFloat reports failure by its return value, so v is read only after it has
    // succeeded.
    if (!TryTextToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
    result = Variant::Double(v);
}
PAS_INTRINSIC(StrToInt, bokFunction, 1) { result = Variant::Int32(StrToInt(Str(args, 0).ToUtf8())); }
PAS_INTRINSIC(StrToIntDef, bokFunction, 2) {
    result = Variant::Int32(StrToIntDef(Str(args, 0).ToUtf8(), Int(args, 1)));
}
PAS_INTRINSIC(Time, bokFunction, 0) { result = Variant::Date(TimeOf(NowLocal()).Value); }
PAS_INTRINSIC(TimeToStr, bokFunction, 1) { result = Variant(Utf8(TimeToStr(DateArg(args, 0)))); }
PAS_INTRINSIC(StrToTime, bokFunction, 1) { result = Variant::Date(StrToTime(Str(args, 0).ToUtf8()).Value); }

namespace {
// Drops control characters such as tabs and line breaks along with spaces. The result is a view
// into s, so the text behind it has to live until the view is copied.
std::u16string_view TrimUnits(std::u16string_view s, bool left, bool right) {
    while (left && !s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (right && !s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}
}  // namespace

PAS_INTRINSIC(Trim, bokFunction, 1) { result = Variant(TrimUnits(Str(args, 0).View(), true, true)); }
PAS_INTRINSIC(TrimLeft, bokFunction, 1) { result = Variant(TrimUnits(Str(args, 0).View(), true, false)); }
PAS_INTRINSIC(TrimRight, bokFunction, 1) { result = Variant(TrimUnits(Str(args, 0).View(), false, true)); }
PAS_INTRINSIC(Trunc, bokFunction, 1) {
    double x = Checked(Dbl(args, 0));
    // The same limit as in Round, for the same conversion. Truncation goes toward zero: -2.7 gives
    // -2.
    if (std::fabs(x) >= 9.2e18) throw EInvalidOp("Invalid floating point operation");
    result = Variant::Int64(int64_t(std::trunc(x)));
}
PAS_INTRINSIC(UpperCase, bokFunction, 1) { result = Variant(WideString(AsciiCase(Str(args, 0).View(), true))); }
PAS_INTRINSIC(VarIsNull, bokFunction, 1) { result = Variant::Bool(Arg(args, 0).IsNull()); }
PAS_INTRINSIC(VarToStr, bokFunction, 1) { result = Variant(VarToStr(Arg(args, 0))); }
PAS_INTRINSIC(Assigned, bokFunction, 1) {
    const Variant& v = Arg(args, 0);
    // Empty, Null and nil interface pointers are unassigned. Other values count as assigned, 0 and
    // the empty string among them.
    bool assigned = !(v.IsEmpty() || v.IsNull() || (v.VType == VT_DISPATCH && !v.VDispatch) ||
                      (v.VType == VT_UNKNOWN && !v.VUnknown));
    result = Variant::Bool(assigned);
}
PAS_INTRINSIC(ShowMessage, bokProcedure, 1) {
    WideString text = VarToStr(Arg(args, 0));
    if (FHost->ShowMessage) FHost->ShowMessage(text);
}
PAS_INTRINSIC(Insert, bokProcedure, 3) {
    WideString source = Str(args, 0);
    std::u16string s(Str(args, 1).View());
    int64_t index = VarToInt64(Arg(args, 2));
    // The position is brought into range instead of being refused: below 1 inserts at the front,
    // past the end appends. Inserting 'X' at 2 into 'abc' gives at = 1 and 'aXbc'.
    size_t at = index < 1 ? 0 : size_t(std::min<int64_t>(index - 1, int64_t(s.size())));
    s.insert(at, source.View());
    SetVar(args, 1, Variant(WideString(s)));
}
PAS_INTRINSIC(IncMonth, bokFunction, -1) {
    Count(call, 1, 2);
    result = Variant::Date(IncMonth(DateArg(args, 0), call->FArgCount == 2 ? Int(args, 1) : 1).Value);
}
PAS_INTRINSIC(Inc, bokProcedure, -1) {
    Count(call, 1, 2);
    if (!args[0].IsRef()) return;
    NSVarOp(args[0].Deref(), call->FArgCount == 2 ? Arg(args, 1) : Variant::Int32(1), opAdd);
}
PAS_INTRINSIC(Chr, bokFunction, 1) {
    // Keeps the low 16 bits and makes one UTF-16 unit of them: 65 gives 'A', and so does 65601,
    // which is 65536 + 65.
    char16_t c = char16_t(uint32_t(Int(args, 0)) & 0xFFFF);
    result = Variant(std::u16string_view(&c, 1));
}
PAS_INTRINSIC(Copy, bokFunction, 3) {
    const Variant& v = Arg(args, 0);
    int64_t index = VarToInt64(Arg(args, 1)), count = VarToInt64(Arg(args, 2));
    if (SafeArray* a = ArrayOf(v)) {
        if (a->DimCount() != 1) ENSVMRuntime::RaiseError(retTypeMismatch);
        // For an array the index is in the array's own bounds, and the wanted range is cut to
        // them. Copying 3 from index 2 of an array 1..5 gives lo = 2 and hi = 4, and a new array
        // 0..2. If nothing is left, the result is an empty value and not an array of no elements.
        int64_t lo = std::max<int64_t>(index, a->LowBound(1));
        int64_t hi = std::min<int64_t>(index + count - 1, a->HighBound(1));
        result.Clear();
        if (hi < lo) return;
        SafeArray* r = SafeArray::CreateVector(a->ElementType(), 0, uint32_t(hi - lo + 1));
        Variant out = Variant::Array(r);
        for (int64_t i = lo; i <= hi; ++i) {
            int32_t idx = int32_t(i);
            int32_t to = int32_t(i - lo);
            r->PutElement({&to, 1}, a->GetElement({&idx, 1}));
        }
        // The result is set after the last element has been copied, so a failure on the way leaves
        // it empty, not half filled.
        result = std::move(out);
        return;
    }
    std::u16string_view s = VarToWideStr(v).View();
    WideString text = VarToWideStr(v);
    s = text.View();
    // A start below 1 is moved to 1 without shortening the count: Copy('abcdef', 0, 2) gives 'ab'.
    // The count is cut to what remains, so Copy('abc', 2, 100) takes 3 - 2 + 1 = 2 units, 'bc'.
    if (index < 1) index = 1;
    if (index > int64_t(s.size()) || count <= 0) {
        result = Variant(WideString());
        return;
    }
    result = Variant(s.substr(size_t(index - 1), size_t(std::min<int64_t>(count, int64_t(s.size()) - index + 1))));
}
PAS_INTRINSIC(Delete, bokProcedure, 3) {
    std::u16string s(Str(args, 0).View());
    int64_t index = VarToInt64(Arg(args, 1)), count = VarToInt64(Arg(args, 2));
    // Unlike Copy, a start below 1 isn't moved up: the call does nothing and the variable isn't
    // written. A count that is too large deletes to the end, so 'abc' from 2 with 100 leaves 'a'.
    if (index < 1 || index > int64_t(s.size()) || count <= 0) return;
    s.erase(size_t(index - 1), size_t(std::min<int64_t>(count, int64_t(s.size()) - index + 1)));
    SetVar(args, 0, Variant(WideString(s)));
}

namespace {
// active is passed on to the host and tells GetActiveOleObject from CreateOleObject. A host
// without the callback and one that returns no object end in the same exception, so a script never
// gets a nil object from here.
void MakeObject(TNSPasHost& host, Variant* args, bool active, Variant& result) {
    WideString progId = Str(args, 0);
    ComPtr<IDispatch> obj;
    if (host.CreateObject) obj = host.CreateObject(progId, active);
    if (!obj) throw Exception("Invalid class string");
    result = Variant(obj.Get());
}
}  // namespace

PAS_INTRINSIC(CreateOleObject, bokFunction, 1) { MakeObject(*FHost, args, false, result); }
PAS_INTRINSIC(GetActiveOleObject, bokFunction, 1) { MakeObject(*FHost, args, true, result); }
PAS_INTRINSIC(InputQuery, bokFunction, 3) {
    // The variable's present value goes to the host as the starting text. It is written back
    // whatever the answer, so it holds a string afterwards even when the result is False. Without
    // a callback the result is False.
    WideString value = VarToStr(Arg(args, 2));
    bool ok = FHost->InputQuery && FHost->InputQuery(Str(args, 0), Str(args, 1), value);
    SetVar(args, 2, Variant(value));
    result = Variant::Bool(ok);
}
PAS_INTRINSIC(DecodeTime, bokProcedure, 5) {
    TCivilDateTime c = DecodeDateTime(DateArg(args, 0));
    SetVar(args, 1, Variant::Word(uint16_t(c.Hour)));
    SetVar(args, 2, Variant::Word(uint16_t(c.Minute)));
    SetVar(args, 3, Variant::Word(uint16_t(c.Second)));
    SetVar(args, 4, Variant::Word(uint16_t(c.MilliSecond)));
}
PAS_INTRINSIC(EncodeDate, bokFunction, 3) {
    result = Variant::Date(EncodeDate(Int(args, 0), Int(args, 1), Int(args, 2)).Value);
}
PAS_INTRINSIC(EncodeTime, bokFunction, 4) {
    result = Variant::Date(EncodeTime(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3)).Value);
}
PAS_INTRINSIC(Format, bokFunction, -1) {
    Count(call, 1, INT32_MAX);
    WideString fmt = Str(args, 0);
    if (call->FArgCount == 1) {  // nothing to fill in: the text as it is, '%' signs included
        result = Variant(std::move(fmt));
        return;
    }
    if (call->FArgCount == 2) {
        // A single argument after the format that is an array supplies the items itself, from its
        // low bound to its high bound, and must have one dimension. Otherwise the arguments are
        // the items: Format('%d-%d', 1, 2) gives '1-2'.
        if (SafeArray* a = ArrayOf(Arg(args, 1))) {
            if (a->DimCount() != 1) ENSVMRuntime::RaiseError(retTypeMismatch);
            std::vector<Variant> items;
            for (int32_t i = a->LowBound(1); i <= a->HighBound(1); ++i) items.push_back(a->GetElement({&i, 1}));
            result = Variant(NSPasFormat(fmt.View(), items.data(), int(items.size())));
            return;
        }
    }
    std::vector<Variant> items;
    for (int i = 1; i < call->FArgCount; ++i) items.push_back(Arg(args, i));
    result = Variant(NSPasFormat(fmt.View(), items.data(), int(items.size())));
}
PAS_INTRINSIC(FormatFloat, bokFunction, 2) { result = Variant(NSPasFormatFloat(Str(args, 0).View(), Dbl(args, 1))); }
PAS_INTRINSIC(FormatDateTime, bokFunction, 2) {
    result = Variant(Utf8(FormatDateTime(Str(args, 0).ToUtf8(), DateArg(args, 1))));
}
PAS_INTRINSIC(Ord, bokFunction, 1) {
    const Variant& v = Arg(args, 0);
    // A string gives its first UTF-16 unit, 65 for 'A', and 0 if it is empty. Other values are
    // converted to an integer.
    if (v.VType == VT_BSTR) {
        std::u16string_view s = v.StrView();
        result = Variant::Word(s.empty() ? 0 : uint16_t(s[0]));
        return;
    }
    result = Variant::Int32(VarToInt32(v));
}

#undef PAS_INTRINSIC

}  // namespace pas

std::unique_ptr<INSParserBase> TNSPasLanguage::CreateParser(INSParserCallbacks* callbacks) {
    return std::make_unique<TNSPasParser>(callbacks);
}

void TNSPasLanguage::EnumIntrinsics(TEnumProc proc, void* data) {
    using namespace pas;
    const auto& h = host_;
    // These three are ordinary names to the parser. TNSDesignatorExpr::EmitItems gives the calls
    // the labels they may jump to.
    NSHandIntrinsic<TNSExitObject>(proc, data, u"Exit", h);
    NSHandIntrinsic<TNSBreakObject>(proc, data, u"Break", h);
    NSHandIntrinsic<TNSContinueObject>(proc, data, u"Continue", h);
// Makes both the class name and the script's name from one word, so the two can't drift apart. A
// class left out of the list below compiles but stays unknown to scripts.
#define PAS_HAND(NAME) NSHandIntrinsic<T##NAME>(proc, data, u## #NAME, h)
    PAS_HAND(Null); PAS_HAND(Unassigned); PAS_HAND(Include); PAS_HAND(Exclude); PAS_HAND(Beep);
    PAS_HAND(ArcTan); PAS_HAND(Cos); PAS_HAND(Dec); PAS_HAND(Sin); PAS_HAND(LowerCase); PAS_HAND(High);
    PAS_HAND(Low); PAS_HAND(Ln); PAS_HAND(AnsiCompareStr); PAS_HAND(AnsiCompareText); PAS_HAND(AnsiLowerCase);
    PAS_HAND(AnsiUpperCase); PAS_HAND(Abs); PAS_HAND(CompareStr); PAS_HAND(CompareText); PAS_HAND(Date);
    PAS_HAND(DateTimeToStr); PAS_HAND(DateToStr); PAS_HAND(DayOfWeek); PAS_HAND(DecodeDate); PAS_HAND(Exp);
    PAS_HAND(FloatToStr); PAS_HAND(Frac); PAS_HAND(Int); PAS_HAND(IntToHex); PAS_HAND(IntToStr);
    PAS_HAND(IsLeapYear); PAS_HAND(IsValidIdent); PAS_HAND(True); PAS_HAND(False); PAS_HAND(Length);
    PAS_HAND(Now); PAS_HAND(Odd); PAS_HAND(Pos); PAS_HAND(Random); PAS_HAND(Round); PAS_HAND(Sqr);
    PAS_HAND(Sqrt); PAS_HAND(StrToDate); PAS_HAND(StrToDateTime); PAS_HAND(StrToFloat); PAS_HAND(StrToInt);
    PAS_HAND(StrToIntDef); PAS_HAND(Time); PAS_HAND(TimeToStr); PAS_HAND(StrToTime); PAS_HAND(Trim);
    PAS_HAND(TrimLeft); PAS_HAND(TrimRight); PAS_HAND(Trunc); PAS_HAND(UpperCase); PAS_HAND(VarIsNull);
    PAS_HAND(VarToStr); PAS_HAND(Assigned); PAS_HAND(ShowMessage); PAS_HAND(Insert); PAS_HAND(IncMonth);
    PAS_HAND(Inc); PAS_HAND(Chr); PAS_HAND(Copy); PAS_HAND(Delete); PAS_HAND(CreateOleObject);
    PAS_HAND(GetActiveOleObject); PAS_HAND(InputQuery); PAS_HAND(DecodeTime); PAS_HAND(EncodeDate);
    PAS_HAND(EncodeTime); PAS_HAND(Format); PAS_HAND(FormatFloat); PAS_HAND(FormatDateTime); PAS_HAND(Ord);
#undef PAS_HAND
}

// String literals of this language stand in single quotes.
WideString TNSPasLanguage::QuoteString(const WideString& text) { return NSQuoteString(text, u'\''); }

}  // namespace nc
