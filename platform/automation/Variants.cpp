/*
 * Converts, calculates with and compares Variant values at run time. An operand first goes through
 * resolve, which follows references and may replace an object by its default value. Conversions
 * then read the result into a Num (exact integer, double or scaled Currency) and range-check it
 * for the target type. Arithmetic goes through compute, which picks integer, Currency or
 * floating-point rules from the operand types, and comparisons reduce to a small ordering code.
 * Failures are raised as exceptions, and the operations that write back into an operand finish
 * their result in a local value first, so an operand that raises keeps its old value.
 */
#include "platform/automation/Variants.h"

#include <cmath>
#include <limits>

#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/SafeArray.h"

namespace nc {

namespace {

using i128 = __int128;

// Both powers of two are exact doubles, while INT64_MAX and UINT64_MAX are not, so range tests on
// doubles use them as exclusive upper limits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
// The Automation date range: 0100-01-01 to 9999-12-31 23:59:59.999.
constexpr double kMinDate = -657434.0;
// Exclusive limit: day 2958465 is 9999-12-31, so any time on that day is still below it.
constexpr double kMaxDate = 2958466.0;

// Empty and Boolean count as integers here, so they reach intValue as 0 and -1 / 0. Null does not,
// which makes the callers' fallback branches raise for it.
bool isIntType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
        case VT_UI8: return true;
        default: return false;
    }
}

// The exact value of an integer-kind variant (Boolean as -1 / 0, Empty as 0).
i128 intValue(const Variant& v) {
    // 128 bits hold the Int64 and the UInt64 range together, so no sign or magnitude is lost.
    // Empty takes the default branch.
    switch (v.VType) {
        case VT_BOOL: return v.VBoolean ? -1 : 0;
        case VT_I1: return v.VShortInt;
        case VT_UI1: return v.VByte;
        case VT_I2: return v.VSmallInt;
        case VT_UI2: return v.VWord;
        case VT_I4: return v.VInteger;
        case VT_UI4: return v.VLongWord;
        case VT_I8: return v.VInt64;
        case VT_UI8: return v.VUInt64;
        default: return 0;
    }
}

// How wide an integer result is: Integer for the small types, Int64 for Word, LongWord and Int64,
// UInt64 when one side is UInt64.
enum class Rank { Small, Wide, Unsigned };

// Works on the type alone, not the value: a Word holding 1 is already Wide. Empty and Boolean fall
// to Small.
Rank rankOf(VARTYPE vt) {
    switch (vt) {
        case VT_UI2:
        case VT_UI4:
        case VT_I8: return Rank::Wide;
        case VT_UI8: return Rank::Unsigned;
        default: return Rank::Small;
    }
}

// Relies on the declaration order Small < Wide < Unsigned.
Rank maxRank(Rank a, Rank b) { return a > b ? a : b; }

bool fitsI32(i128 v) { return v >= INT32_MIN && v <= INT32_MAX; }
bool fitsI64(i128 v) { return v >= INT64_MIN && v <= INT64_MAX; }
bool fitsU64(i128 v) { return v >= 0 && v <= i128(UINT64_MAX); }

// Starts at the type the rank asks for and moves on to one that can hold the value. Int32
// 2147483647 + 1 becomes Int64 2147483648, a negative result of Unsigned rank becomes Int64, and
// what fits neither 64-bit type becomes Double.
Variant intResult(i128 v, Rank rank) {
    if (rank == Rank::Small && fitsI32(v)) return Variant::Int32(int32_t(v));
    if (rank == Rank::Unsigned && fitsU64(v)) return Variant::UInt64(uint64_t(v));
    if (fitsI64(v)) return Variant::Int64(int64_t(v));
    if (fitsU64(v)) return Variant::UInt64(uint64_t(v));
    return Variant::Double(double(v));
}

// A number taken from a variant: an exact integer, a double, or a Currency amount (x 10000).
struct Num {
    // Int and Cy both use i, the latter already multiplied by 10000; d is meaningful only for
    // Real.
    enum Kind { Int, Real, Cy } kind = Int;
    i128 i = 0;
    double d = 0;
};

// Integer texts: decimal, or hexadecimal after "$", "0x" or "&H"; an optional sign before either.
bool parseIntText(std::u16string_view s, i128& out) {
    // "-$1F" gives -31 and "&h10" gives 16. On failure out is left unwritten, so the caller can
    // try another reading of the same text.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        // The second character must match the first: x or X after 0, h or H after &. A lone "0"
        // fails the length test and is read as decimal.
        ++i;
    } else if (i + 1 < s.size() && (s[i] == u'0' || s[i] == u'&') &&
               (s[i + 1] == (s[i] == u'0' ? u'x' : u'h') || s[i + 1] == (s[i] == u'0' ? u'X' : u'H'))) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with no digit after it is not a number.
    if (i >= s.size()) return false;
    i128 v = 0;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        v = v * base + d;
        // Checking after every digit keeps v far from the 128-bit limit however long the text is.
        // The limit is on the magnitude, so "-18446744073709551615" is accepted here and left to
        // the range check of the target type.
        if (v > i128(UINT64_MAX)) return false;
    }
    out = negative ? -v : v;
    return true;
}

// Strips every code unit up to and including the space, so tabs, line ends and other control
// characters go too.
std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}

// Integer reading comes first so that large whole numbers stay exact; an integer text too long for
// 64 bits falls through to the later readings.
bool parseNumText(std::u16string_view text, Num& out, bool exactCurrency) {
    std::u16string_view s = trimmed(text);
    if (s.empty()) return false;
    if (parseIntText(s, out.i)) {
        out.kind = Num::Int;
        return true;
    }
    std::string utf8 = Utf16ToUtf8(s);
    // A decimal text bound for Currency is read as a scaled amount directly, without the rounding
    // of a detour through double.
    if (exactCurrency) {
        int64_t cy;
        if (TryTextToCurr(utf8, cy)) {
            out.kind = Num::Cy;
            out.i = cy;
            return true;
        }
    }
    if (!TryTextToFloat(utf8, out.d)) return false;
    out.kind = Num::Real;
    return true;
}

// References followed and typed by-reference values read; with `objects`, an object stands for
// its default member's value.
const Variant& resolve(const Variant& v, Variant& holder, bool objects = true) {
    // The result refers either into the chain that starts at v or to holder, so holder must
    // outlive every use of it, and v must not be changed meanwhile.
    const Variant* p = &v.Deref();
    if (p->IsByRef()) {
        VariantCopyInd(holder, *p);
        p = &holder;
    }
    for (int depth = 0; objects && p->VType == VT_DISPATCH; ++depth) {
        // A default value may itself be an object. Eight lookups are allowed; if the eighth still
        // yields an object the cast fails, which ends cycles of objects that return each other.
        if (depth == 8) VarCastError();
        Variant value = VarDefaultValue(p->VDispatch);
        // holder is overwritten only after the call has returned, because p may point at holder
        // and its reference may be what keeps the called object alive.
        holder = std::move(value);
        p = &holder;
    }
    return *p;
}

// target does not convert anything: it names the wanted type in errors and, when it is VT_CY,
// makes decimal text parse as an exact amount.
Num toNum(const Variant& v, VARTYPE target) {
    Num n;
    if (isIntType(v.VType)) {
        n.i = intValue(v);
        return n;
    }
    switch (v.VType) {
        case VT_R4:
            n.kind = Num::Real;
            n.d = v.VSingle;
            return n;
        case VT_R8:
        case VT_DATE:
            n.kind = Num::Real;
            n.d = v.VDouble;
            return n;
        case VT_CY:
            n.kind = Num::Cy;
            n.i = v.VCurrency;
            return n;
        case VT_BSTR:
            if (!parseNumText(v.StrView(), n, target == VT_CY)) VarCastError(VT_BSTR, target);
            return n;
        // Null, Error and interface values end here and raise.
        default:
            if (v.IsArray() || v.IsByRef()) VarCastError();
            VarCastError(v.VType, target);
    }
}

// Currency amount / 10000, rounded half to even.
i128 cyToInt(i128 scaled) {
    // 25000 (2.5) gives q = 2, r = 5000 and stays 2; 35000 (3.5) has an odd q and becomes 4. The
    // direction comes from scaled and not from q, since q can be 0: -7000 must round to -1.
    i128 q = scaled / 10000, r = scaled % 10000;
    if (r < 0) r = -r;
    if (r > 5000 || (r == 5000 && (q & 1))) q += scaled < 0 ? -1 : 1;
    return q;
}

double numToDouble(const Num& n) {
    switch (n.kind) {
        case Num::Int: return double(n.i);
        case Num::Cy: return double(int64_t(n.i)) / 10000.0;
        default: return n.d;
    }
}

// The number rounded to an integer within [lo, hi]; `from` names the source in the overflow error.
i128 numToInt(const Num& n, i128 lo, i128 hi, VARTYPE from, VARTYPE to) {
    // Integers and Currency stay in exact arithmetic throughout; only a Real is rounded as a
    // double, 2.5 to 2 and 3.5 to 4.
    i128 v;
    if (n.kind == Num::Int) {
        v = n.i;
    } else if (n.kind == Num::Cy) {
        v = cyToInt(n.i);
    } else {
        double r = std::nearbyint(n.d);  // the default rounding mode: half to even
        // Must precede the cast, which is undefined for a double outside the integer's range.
        // Written as a negated test so that NaN fails it as well.
        if (!(r >= -kTwo64 && r < kTwo64)) VarOverflowError(from, to);
        v = i128(r);
    }
    // The narrow check for the real target: 300 passes the test above but raises for a Byte with
    // limits 0 and 255.
    if (v < lo || v > hi) VarOverflowError(from, to);
    return v;
}

int64_t numToCurrency(const Num& n, VARTYPE from) {
    i128 v;
    if (n.kind == Num::Cy) {
        v = n.i;
    } else if (n.kind == Num::Int) {
        // Cannot overflow 128 bits, since an Int is at most 64 bits in magnitude; the result is
        // checked against Int64 below.
        v = n.i * 10000;
    } else {
        // Scales before rounding, so four decimals survive: 1.25 becomes 12500. NaN and
        // out-of-range values fail the next test, before the cast.
        double r = std::nearbyint(n.d * 10000.0);
        if (!(r >= -kTwo63 && r < kTwo63)) VarOverflowError(from, VT_CY);
        v = i128(r);
    }
    if (!fitsI64(v)) VarOverflowError(from, VT_CY);
    return int64_t(v);
}

// The two words are tried before numbers. Any numeric text then counts by being non-zero, so "0"
// is False while "2" and "0.5" are True.
bool parseBoolText(std::u16string_view text, bool& out) {
    std::u16string_view s = trimmed(text);
    if (WideSameText(s, u"True")) {
        out = true;
        return true;
    }
    if (WideSameText(s, u"False")) {
        out = false;
        return true;
    }
    Num n;
    if (!parseNumText(s, n, false)) return false;
    out = n.kind == Num::Real ? n.d != 0 : n.i != 0;
    return true;
}

// Floating-point values are compared with zero and not rounded, so 0.4 is True although it
// converts to the integer 0. NaN is True as well, because it differs from zero.
bool toBool(const Variant& v) {
    switch (v.VType) {
        case VT_EMPTY: return false;
        case VT_BOOL: return v.VBoolean != 0;
        case VT_R4: return v.VSingle != 0;
        case VT_R8:
        case VT_DATE: return v.VDouble != 0;
        case VT_CY: return v.VCurrency != 0;
        case VT_BSTR: {
            bool b;
            if (!parseBoolText(v.StrView(), b)) VarCastError(VT_BSTR, VT_BOOL);
            return b;
        }
        default:
            if (isIntType(v.VType)) return intValue(v) != 0;
            if (v.IsArray() || v.IsByRef()) VarCastError();
            VarCastError(v.VType, VT_BOOL);
    }
}

// A Date passes through as it is, and text is read as a date and time. Everything else is taken as
// a day count and must lie in the Automation range: 1 is 1899-12-31.
double toDate(const Variant& v) {
    double d;
    if (v.VType == VT_DATE) return v.VDate;
    if (v.VType == VT_BSTR) {
        TDateTime dt;
        if (!TryStrToDateTime(Utf16ToUtf8(v.StrView()), dt)) VarCastError(VT_BSTR, VT_DATE);
        return dt.Value;
    }
    d = numToDouble(toNum(v, VT_DATE));
    // The negated form also turns NaN away.
    if (!(d >= kMinDate && d < kMaxDate)) VarOverflowError(v.VType, VT_DATE);
    return d;
}

WideString ascii(const std::string& s) { return WideString::FromUtf8(s); }

WideString toStr(const Variant& v) {
    switch (v.VType) {
        case VT_EMPTY: return {};
        case VT_BSTR: return v.Str();
        case VT_BOOL: return v.VBoolean ? WideString(u"True") : WideString(u"False");
        // A Single widened to double shows digits beyond its own precision (0.1 becomes
        // 0.10000000149...), hence the lower precision than for a Double.
        case VT_R4: return VarFloatToStr(v.VSingle, 7);
        case VT_R8: return VarFloatToStr(v.VDouble, 15);
        case VT_CY: return VarCurrToStr(v.VCurrency);
        case VT_DATE: return VarDateToStr(v.VDate);
        // Kept apart from the other integers, which are printed through int64_t: a value above
        // INT64_MAX would come out negative there.
        case VT_UI8: return ascii(std::to_string(v.VUInt64));
        default:
            if (isIntType(v.VType)) return ascii(std::to_string(int64_t(intValue(v))));
            if (v.IsArray() || v.IsByRef()) VarCastError();
            VarCastError(v.VType, VT_BSTR);
    }
}

template <class T>
T intTarget(const Variant& v, VARTYPE to) {
    // True is -1, which the range check would refuse for an unsigned type. It becomes all bits set
    // instead: 255 for a Byte, 65535 for a Word. Signed targets take the path below and get -1.
    if (v.VType == VT_BOOL && !std::numeric_limits<T>::is_signed) return v.VBoolean ? T(~T(0)) : T(0);
    return T(numToInt(toNum(v, to), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v.VType, to));
}

// Expects v already resolved. Each conversion finishes before dst is assigned, so dst may be the
// value v refers to, and it keeps its old content if the conversion raises.
void castScalar(Variant& dst, const Variant& v, VARTYPE vt) {
    if (vt == VT_EMPTY) {
        dst.Clear();
        return;
    }
    if (vt == VT_NULL) {
        dst.SetNull();
        return;
    }
    // Placed after the Empty and Null targets, the only ones a Null can be cast to.
    if (v.VType == VT_NULL) VarCastError(VT_NULL, vt);
    if (v.VType == VT_ERROR && vt != VT_ERROR) VarCastError(VT_ERROR, vt);
    switch (vt) {
        case VT_I2: dst = Variant::Int16(intTarget<int16_t>(v, vt)); return;
        case VT_I4: dst = Variant::Int32(intTarget<int32_t>(v, vt)); return;
        case VT_I1: dst = Variant::ShortInt(intTarget<int8_t>(v, vt)); return;
        case VT_UI1: dst = Variant::Byte(intTarget<uint8_t>(v, vt)); return;
        case VT_UI2: dst = Variant::Word(intTarget<uint16_t>(v, vt)); return;
        case VT_UI4: dst = Variant::LongWord(intTarget<uint32_t>(v, vt)); return;
        case VT_I8: dst = Variant::Int64(intTarget<int64_t>(v, vt)); return;
        case VT_UI8: dst = Variant::UInt64(intTarget<uint64_t>(v, vt)); return;
        case VT_R4: {
            double d = v.VType == VT_R4 ? v.VSingle : numToDouble(toNum(v, vt));
            // Infinities and NaN pass through unchanged; only a finite double too large for a
            // Single, such as 1e39, raises.
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                VarOverflowError(v.VType, vt);
            dst = Variant::Single(float(d));
            return;
        }
        case VT_R8: dst = Variant::Double(numToDouble(toNum(v, vt))); return;
        case VT_CY: dst = Variant::Currency(numToCurrency(toNum(v, vt), v.VType)); return;
        case VT_DATE: dst = Variant::Date(toDate(v)); return;
        case VT_BSTR: dst = Variant(toStr(v)); return;
        case VT_BOOL: dst = Variant::Bool(toBool(v)); return;
        // An Error value converts only to itself; no number turns into one.
        case VT_ERROR:
            if (v.VType != VT_ERROR) VarCastError(v.VType, VT_ERROR);
            dst = v;
            return;
        default: VarBadTypeError();
    }
}

[[noreturn]] void floatError(double r) {
    if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
    throw EOverflow("Floating point overflow");
}

// Raises only when finite operands gave a non-finite result: 1e308 * 10 is an overflow, whereas
// infinity + 1 simply stays infinite.
double checked(double r, double x, double y) {
    if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) floatError(r);
    return r;
}

// 0 / 0 is an invalid operation and 5 / 0 a division by zero. An infinite or NaN dividend skips
// both and is divided by the floating-point rules.
double floatDivide(double x, double y) {
    if (y == 0 && std::isfinite(x)) {
        if (x == 0) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
    }
    return checked(x / y, x, y);
}

enum class Cls { Int, Real, Cy, Date, Str };

// Everything not listed is classed Int, including types that are not numbers, so the class is only
// meaningful for arithmetic once checkOperand has accepted the value.
Cls clsOf(const Variant& v) {
    switch (v.VType) {
        case VT_R4:
        case VT_R8: return Cls::Real;
        case VT_CY: return Cls::Cy;
        case VT_DATE: return Cls::Date;
        case VT_BSTR: return Cls::Str;
        default: return Cls::Int;
    }
}

// Operands that arithmetic accepts: Empty, Boolean, numbers, dates and strings.
void checkOperand(const Variant& v) {
    if (v.IsArray() || v.IsByRef()) VarInvalidOp();
    switch (v.VType) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR: return;
        default:
            if (!isIntType(v.VType)) VarInvalidOp();
    }
}

double asDouble(const Variant& v) { return numToDouble(toNum(v, VT_R8)); }

// An operand rounded to an integer for div, mod, shifts and the bitwise operations.
i128 asInt(const Variant& v, Rank& rank) {
    // An integer type keeps the rank of its type. Other values get a rank from their size after
    // rounding: 2.5 becomes 2 and Small, 3e9 becomes Wide. They must fit Int64, so the text
    // "18446744073709551615" raises.
    if (isIntType(v.VType)) {
        rank = rankOf(v.VType);
        return intValue(v);
    }
    i128 r = numToInt(toNum(v, VT_I8), INT64_MIN, INT64_MAX, v.VType, VT_I8);
    rank = fitsI32(r) ? Rank::Small : Rank::Wide;
    return r;
}

// One Date, Real or string operand moves the whole operation to double; otherwise one Currency
// operand makes it scaled-integer arithmetic; otherwise it stays integer.
Variant addSubMul(const Variant& a, const Variant& b, TVarOp op) {
    Cls ca = clsOf(a), cb = clsOf(b);
    if (ca == Cls::Date || cb == Cls::Date || ca == Cls::Real || cb == Cls::Real || ca == Cls::Str || cb == Cls::Str) {
        if (ca == Cls::Str) ca = Cls::Real;
        if (cb == Cls::Str) cb = Cls::Real;
        double x = ca == Cls::Date ? a.VDate : asDouble(a);
        double y = cb == Cls::Date ? b.VDate : asDouble(b);
        bool date = ca == Cls::Date || cb == Cls::Date;
        switch (op) {
            case TVarOp::Add: {
                double r = checked(x + y, x, y);
                return date ? Variant::Date(r) : Variant::Double(r);
            }
            case TVarOp::Subtract: {
                double r = checked(x - y, x, y);
                // Date minus Date is a number of days and so a Double. A Date and a number give a
                // Date; multiplying always gives a Double.
                return date && !(ca == Cls::Date && cb == Cls::Date) ? Variant::Date(r) : Variant::Double(r);
            }
            default: return Variant::Double(checked(x * y, x, y));
        }
    }
    if (ca == Cls::Cy || cb == Cls::Cy) {
        i128 x = ca == Cls::Cy ? i128(a.VCurrency) : intValue(a);
        i128 y = cb == Cls::Cy ? i128(b.VCurrency) : intValue(b);
        i128 r;
        if (op == TVarOp::Multiply) {
            r = x * y;
            // Two scaled amounts multiply to a scale of 10000 x 10000, so one factor is divided
            // out again, half to even: 1.5 * 1.5 is 15000 * 15000 = 225000000, giving 22500
            // (2.25). With one plain integer the scale is already right.
            if (ca == Cls::Cy && cb == Cls::Cy) {
                i128 q = r / 10000, rem = r % 10000;
                if (rem < 0) rem = -rem;
                if (rem > 5000 || (rem == 5000 && (q & 1))) q += r < 0 ? -1 : 1;
                r = q;
            }
        } else {
            // Sums need both sides on the same scale: 1 + 0.5 becomes 10000 + 5000 = 15000.
            if (ca != Cls::Cy) x *= 10000;
            if (cb != Cls::Cy) y *= 10000;
            r = op == TVarOp::Add ? x + y : x - y;
        }
        if (!fitsI64(r)) VarOverflowError();
        return Variant::Currency(int64_t(r));
    }
    i128 x = intValue(a), y = intValue(b);
    Rank rank = maxRank(rankOf(a.VType), rankOf(b.VType));
    // Sums and differences of 64-bit values always fit 128 bits; only the product below can
    // overflow, as with two operands near UINT64_MAX, and it then becomes a Double.
    if (op == TVarOp::Add) return intResult(x + y, rank);
    if (op == TVarOp::Subtract) return intResult(x - y, rank);
    i128 r;
    if (__builtin_mul_overflow(x, y, &r)) return Variant::Double(double(x) * double(y));
    return intResult(r, rank);
}

Variant compute(const Variant& a, const Variant& b, TVarOp op) {
    checkOperand(a);
    checkOperand(b);
    // Comes after both operand checks, so Null combined with an array raises instead of giving
    // Null.
    if (a.VType == VT_NULL || b.VType == VT_NULL) return Variant::Null();
    switch (op) {
        case TVarOp::Add:
            // Only two strings are joined: "1" + "2" is "12", while "1" + 2 falls through to
            // arithmetic and gives the Double 3.
            if (a.VType == VT_BSTR && b.VType == VT_BSTR) return Variant(a.StrView() + b.StrView());
            [[fallthrough]];
        case TVarOp::Subtract:
        case TVarOp::Multiply: return addSubMul(a, b, op);
        // The result is a Double even for integers that divide evenly.
        case TVarOp::Divide: return Variant::Double(floatDivide(asDouble(a), asDouble(b)));
        case TVarOp::IntDivide:
        case TVarOp::Modulus: {
            Rank ra, rb;
            i128 x = asInt(a, ra), y = asInt(b, rb);
            if (y == 0) throw EDivByZero("Division by zero");
            // Division truncates toward zero, and the remainder takes the sign of the dividend: -7
            // gives -3 and -1 for a divisor of 2. Done in 128 bits, so the lowest Int32 divided by
            // -1 is a plain Int64 2147483648.
            return intResult(op == TVarOp::IntDivide ? x / y : x % y, maxRank(ra, rb));
        }
        case TVarOp::ShiftLeft:
        case TVarOp::ShiftRight: {
            Rank ra, rb;
            i128 x = asInt(a, ra), y = asInt(b, rb);
            // The count takes part in the rank too, so an Int32 shifted by an Int64 count is
            // shifted in 64 bits.
            Rank rank = maxRank(ra, rb);
            bool left = op == TVarOp::ShiftLeft;
            if (rank == Rank::Small) {
                // The count wraps at 32, so 33 shifts by 1. The right shift is logical because u
                // is unsigned: -8 shifted by 1 gives 2147483644. The 64-bit branch below works the
                // same way with a mask of 63.
                uint32_t u = uint32_t(int32_t(x)), n = uint32_t(y) & 31;
                return Variant::Int32(int32_t(left ? u << n : u >> n));
            }
            uint64_t u = uint64_t(x), n = uint64_t(y) & 63;
            uint64_t r = left ? u << n : u >> n;
            return rank == Rank::Unsigned ? Variant::UInt64(r) : Variant::Int64(int64_t(r));
        }
        case TVarOp::And:
        case TVarOp::Or:
        case TVarOp::Xor: {
            // Two Booleans give a Boolean. A Boolean beside any other type is the integer -1 or 0,
            // so True and 6 is 6.
            if (a.VType == VT_BOOL && b.VType == VT_BOOL) {
                bool x = a.VBoolean != 0, y = b.VBoolean != 0;
                return Variant::Bool(op == TVarOp::And ? (x && y) : op == TVarOp::Or ? (x || y) : (x != y));
            }
            Rank ra, rb;
            // Negative operands are sign-extended to 64 bits, so cutting a Small result back to 32
            // bits keeps its value.
            uint64_t x = uint64_t(asInt(a, ra)), y = uint64_t(asInt(b, rb));
            uint64_t r = op == TVarOp::And ? x & y : op == TVarOp::Or ? x | y : x ^ y;
            Rank rank = maxRank(ra, rb);
            if (rank == Rank::Small) return Variant::Int32(int32_t(uint32_t(r)));
            return rank == Rank::Unsigned ? Variant::UInt64(r) : Variant::Int64(int64_t(r));
        }
    }
    VarInvalidOp();
}

// -1, 0, 1; 2 when unordered (NaN).
int order(i128 x, i128 y) { return x < y ? -1 : x > y ? 1 : 0; }
int order(double x, double y) { return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; }

int compareNums(const Num& x, const Num& y) {
    if (x.kind == Num::Int && y.kind == Num::Int) return order(x.i, y.i);
    // Whole numbers and Currency meet on the scaled grid, exactly: 2 becomes 20000 and is compared
    // with the amount. Doubles, which cannot tell 9007199254740993 from 9007199254740992, are used
    // only when one side is Real.
    if (x.kind != Num::Real && y.kind != Num::Real) {
        i128 a = x.kind == Num::Cy ? x.i : x.i * 10000;
        i128 b = y.kind == Num::Cy ? y.i : y.i * 10000;
        return order(a, b);
    }
    return order(numToDouble(x), numToDouble(y));
}

// Expects resolved values with Null already handled by VarCompare. The order of the tests matters:
// arrays and Error values must raise before the Empty rules could give them a meaning.
int compareValues(const Variant& a, const Variant& b) {
    if (a.IsArray() || b.IsArray()) VarInvalidOp();
    if (a.VType == VT_ERROR || b.VType == VT_ERROR) {
        if (a.VType != b.VType) VarCastError(VT_ERROR, a.VType == VT_ERROR ? b.VType : a.VType);
        return order(i128(a.VError), i128(b.VError));
    }
    if (a.VType == VT_EMPTY && b.VType == VT_EMPTY) return 0;
    // Swaps the sides and flips the sign. An unordered 2 turns into -2, which VarCompare treats
    // the same, since it tests only for -1, 0 and 1.
    if (a.VType == VT_EMPTY) return -compareValues(b, a);
    // Empty adapts to the other side: it equals "", False and 0.
    if (b.VType == VT_EMPTY) {
        switch (a.VType) {
            case VT_BSTR: return a.StrView().empty() ? 0 : 1;
            case VT_BOOL: return a.VBoolean ? 1 : 0;
            default: return compareValues(a, Variant::Int32(0));
        }
    }
    Cls ca = clsOf(a), cb = clsOf(b);
    if (ca == Cls::Str && cb == Cls::Str) {
        // Compares UTF-16 code units, so case matters and "B" sorts before "a".
        int c = a.StrView().compare(b.StrView());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Here True is 1 and ranks above False. Against a number the code below uses -1 instead, so
    // True equals -1 and not 1.
    if (a.VType == VT_BOOL && (b.VType == VT_BOOL || cb == Cls::Str)) {
        bool x = a.VBoolean != 0, y = toBool(b);
        return order(i128(x), i128(y));
    }
    if (b.VType == VT_BOOL && ca == Cls::Str) return -compareValues(b, a);
    if (ca == Cls::Date && cb == Cls::Str) return order(a.VDate, toDate(b));
    if (cb == Cls::Date && ca == Cls::Str) return order(toDate(a), b.VDate);
    checkOperand(a);
    checkOperand(b);
    // A string beside a number is read as a number, so "10" is greater than 9; text that is not
    // numeric raises.
    return compareNums(toNum(a, VT_R8), toNum(b, VT_R8));
}

// One object may hand out different IDispatch pointers. COM promises a stable pointer only for
// IUnknown, so identity is decided on that.
bool sameObject(IDispatch* x, IDispatch* y) {
    if (x == y) return true;
    if (!x || !y) return false;
    ComPtr<IUnknown> ux = ComPtr<IDispatch>(x).As<IUnknown>();
    ComPtr<IUnknown> uy = ComPtr<IDispatch>(y).As<IUnknown>();
    // The first test keeps two failed queries, both null, from counting as the same object.
    return ux && ux == uy;
}

}  // namespace

// Reads the property DISPID_VALUE without arguments. Any failure the object reports is raised as a
// plain cast error, and the result may be an object again, which resolve then follows.
Variant VarDefaultValue(IDispatch* obj) {
    if (!obj) VarCastError(VT_DISPATCH, VT_VARIANT);
    DISPPARAMS none;
    Variant result;
    EXCEPINFO info;
    HRESULT hr = obj->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr);
    if (Failed(hr)) VarCastError();
    return result;
}

void VarCast(Variant& dst, const Variant& src, VARTYPE vt) {
    // Asks for no particular type: the value is copied with its references followed.
    if (vt == VT_VARIANT) {
        VariantCopyInd(dst, src);
        return;
    }
    Variant holder;
    if (vt & VT_BYREF) VarCastError();
    // An interface or array is wanted as it stands, so the object is not replaced by its default
    // value. Arrays match only on the exact element type.
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN || (vt & VT_ARRAY)) {
        const Variant& v = resolve(src, holder, false);
        if (v.VType == vt) {
            dst = v;
        } else if (v.VType == VT_EMPTY && !(vt & VT_ARRAY)) {
            Variant r;
            r.VType = vt;  // a reference holding no object
            dst = std::move(r);
        } else if (vt == VT_UNKNOWN && v.VType == VT_DISPATCH) {
            dst = Variant::Unknown(v.VDispatch);
        } else if (vt == VT_DISPATCH && v.VType == VT_UNKNOWN && v.VUnknown) {
            // The object is asked for the other interface and d holds it until dst has its own
            // reference. A null VT_UNKNOWN skips this branch and raises at the end of the chain.
            ComPtr<IDispatch> d = ComPtr<IUnknown>(v.VUnknown).As<IDispatch>();
            if (!d) VarCastError(VT_UNKNOWN, VT_DISPATCH);
            dst = Variant(d.Get());
        } else if (v.IsArray() || (vt & VT_ARRAY)) {
            VarCastError();
        } else {
            VarCastError(v.VType, vt);
        }
        return;
    }
    const Variant& v = resolve(src, holder);
    if (v.IsArray()) VarCastError();
    // Boolean is left out so that it passes through toBool: any non-zero payload, such as 1, is
    // normalised to VARIANT_TRUE.
    if (v.VType == vt && vt != VT_BOOL) {
        dst = v;
        return;
    }
    castScalar(dst, v, vt);
}

Variant VarAsType(const Variant& v, VARTYPE vt) {
    Variant r;
    VarCast(r, v, vt);
    return r;
}

namespace {

// f applied to the value v stands for (Null and Error raise inside the conversions).
template <class F>
auto resolved(const Variant& v, F f) {
    // holder dies on return, so f must give back a value that does not refer to its argument.
    Variant holder;
    return f(resolve(v, holder));
}

}  // namespace

// As in the readers below, a value already of the wanted type is returned at once, without the
// resolving step.
bool VarToBool(const Variant& v) {
    if (v.VType == VT_BOOL) return v.VBoolean != 0;
    return resolved(v, [](const Variant& r) { return toBool(r); });
}

int32_t VarToInt32(const Variant& v) {
    if (v.VType == VT_I4) return v.VInteger;
    return resolved(v, [](const Variant& r) { return intTarget<int32_t>(r, VT_I4); });
}

int64_t VarToInt64(const Variant& v) {
    if (v.VType == VT_I8) return v.VInt64;
    return resolved(v, [](const Variant& r) { return intTarget<int64_t>(r, VT_I8); });
}

// True gives 18446744073709551615 through intTarget, while the number -1 raises.
uint64_t VarToUInt64(const Variant& v) {
    return resolved(v, [](const Variant& r) { return intTarget<uint64_t>(r, VT_UI8); });
}

double VarToDouble(const Variant& v) {
    if (v.VType == VT_R8) return v.VDouble;
    return resolved(v, [](const Variant& r) { return numToDouble(toNum(r, VT_R8)); });
}

int64_t VarToCurrency(const Variant& v) {
    // Passing VT_CY to toNum is what makes text parse as an exact amount.
    return resolved(v, [](const Variant& r) { return numToCurrency(toNum(r, VT_CY), r.VType); });
}

double VarToDate(const Variant& v) {
    return resolved(v, [](const Variant& r) { return toDate(r); });
}

WideString VarToWideStr(const Variant& v) {
    if (v.VType == VT_BSTR) return v.Str();
    return resolved(v, [](const Variant& r) { return toStr(r); });
}

// Null reads as the empty string here, whereas VarToWideStr raises for it.
WideString VarToStr(const Variant& v) {
    if (v.Deref().VType == VT_NULL) return {};
    return VarToWideStr(v);
}

std::string VarToUtf8(const Variant& v) { return VarToStr(v).ToUtf8(); }

// a may be left itself, so the result is finished in r before left is overwritten. If left is a
// reference cell, the cell is replaced by the result and its target is not written.
void VarBinaryOp(Variant& left, const Variant& right, TVarOp op) {
    Variant ha, hb;
    const Variant& a = resolve(left, ha);
    const Variant& b = resolve(right, hb);
    Variant r = compute(a, b, op);
    left = std::move(r);
}

void VarNeg(Variant& v) {
    Variant holder;
    const Variant& a = resolve(v, holder);
    Variant r;
    switch (a.VType) {
        case VT_EMPTY: r = Variant::Int32(0); break;
        case VT_NULL: r = Variant::Null(); break;
        case VT_BOOL: r = Variant::Int16(a.VBoolean ? -1 : 0); break;
        // Negating in unsigned arithmetic avoids signed overflow, which is undefined; the lowest
        // value wraps to itself, so -128 stays -128. The Int16, Int32 and Int64 cases do the same.
        case VT_I1: r = Variant::ShortInt(int8_t(uint8_t(0u - uint8_t(a.VShortInt)))); break;
        // Unsigned types move to a signed type that can hold the negative: Byte 200 becomes Int16
        // -200, and a Word becomes an Int32.
        case VT_UI1: r = Variant::Int16(int16_t(-int(a.VByte))); break;
        case VT_I2: r = Variant::Int16(int16_t(uint16_t(0u - uint16_t(a.VSmallInt)))); break;
        case VT_UI2: r = Variant::Int32(-int32_t(a.VWord)); break;
        case VT_I4: r = Variant::Int32(int32_t(0u - uint32_t(a.VInteger))); break;
        case VT_UI4:
            // Below 2^31 the value converts to int32_t exactly; larger ones need Int64.
            r = a.VLongWord < 0x80000000u ? Variant::Int32(-int32_t(a.VLongWord)) : Variant::Int64(-int64_t(a.VLongWord));
            break;
        case VT_I8: r = Variant::Int64(int64_t(0 - uint64_t(a.VInt64))); break;
        case VT_UI8:
            // Up to 2^63 the negative still fits Int64, with 2^63 itself giving INT64_MIN; beyond
            // that only a Double can hold it.
            r = a.VUInt64 <= uint64_t(INT64_MAX) + 1 ? Variant::Int64(int64_t(0 - a.VUInt64))
                                                    : Variant::Double(-double(a.VUInt64));
            break;
        case VT_R4: r = Variant::Single(-a.VSingle); break;
        case VT_R8: r = Variant::Double(-a.VDouble); break;
        case VT_DATE: r = Variant::Date(-a.VDate); break;
        case VT_CY:
            // The lowest amount has no positive counterpart in 64 bits, so it raises instead of
            // wrapping as the integers do.
            if (a.VCurrency == INT64_MIN) VarOverflowError();
            r = Variant::Currency(-a.VCurrency);
            break;
        case VT_BSTR: r = Variant::Double(-asDouble(a)); break;
        default: VarInvalidOp();
    }
    // a may refer to v, so v is replaced only now that a is no longer needed.
    v = std::move(r);
}

void VarNot(Variant& v) {
    Variant holder;
    const Variant& a = resolve(v, holder);
    Variant r;
    switch (a.VType) {
        // Empty counts as 0, and all bits of 0 inverted are -1.
        case VT_EMPTY: r = Variant::Int32(-1); break;
        case VT_NULL: r = Variant::Null(); break;
        // Logical, unlike the bitwise inversion of the integer types, which keep their own type.
        case VT_BOOL: r = Variant::Bool(a.VBoolean == 0); break;
        case VT_I1: r = Variant::ShortInt(int8_t(~a.VShortInt)); break;
        case VT_UI1: r = Variant::Byte(uint8_t(~a.VByte)); break;
        case VT_I2: r = Variant::Int16(int16_t(~a.VSmallInt)); break;
        case VT_UI2: r = Variant::Word(uint16_t(~a.VWord)); break;
        case VT_I4: r = Variant::Int32(~a.VInteger); break;
        case VT_UI4: r = Variant::LongWord(~a.VLongWord); break;
        case VT_I8: r = Variant::Int64(~a.VInt64); break;
        case VT_UI8: r = Variant::UInt64(~a.VUInt64); break;
        case VT_R4:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
        case VT_BSTR: {
            // These types are rounded to Int64 first and sized by the result: 2.5 becomes 2 and
            // then the Int32 -3. Values outside Int64 raise.
            i128 x = numToInt(toNum(a, VT_I8), INT64_MIN, INT64_MAX, a.VType, VT_I8);
            int64_t n = ~int64_t(x);
            r = fitsI32(n) ? Variant::Int32(int32_t(n)) : Variant::Int64(n);
            break;
        }
        default: VarInvalidOp();
    }
    v = std::move(r);
}

bool VarCompare(const Variant& left, const Variant& right, TVarCompare op) {
    Variant ha, hb;
    // Objects are kept at first, because equality of two objects is decided by identity and not by
    // their default values.
    const Variant& da = resolve(left, ha, false);
    const Variant& db = resolve(right, hb, false);
    int c;
    if (da.VType == VT_DISPATCH && db.VType == VT_DISPATCH &&
        (op == TVarCompare::Equal || op == TVarCompare::NotEqual)) {
        // 2 means unordered: it makes Equal false and NotEqual true.
        c = sameObject(da.VDispatch, db.VDispatch) ? 0 : 2;
    } else {
        // Ordering two objects, or comparing one with a plain value, does use default values. da
        // may already sit in ha, which works because resolve reads it before overwriting the
        // holder.
        const Variant& a = resolve(da, ha);
        const Variant& b = resolve(db, hb);
        if (a.VType == VT_NULL || b.VType == VT_NULL) {
            bool an = a.VType == VT_NULL, bn = b.VType == VT_NULL;
            // Unlike in arithmetic, Null is an ordinary value here: equal to Null and below
            // everything else.
            c = an && bn ? 0 : an ? -1 : 1;
        } else {
            c = compareValues(a, b);
        }
    }
    // An unordered result, as with NaN, satisfies NotEqual and none of the other operators.
    switch (op) {
        case TVarCompare::Equal: return c == 0;
        case TVarCompare::NotEqual: return c != 0;
        case TVarCompare::Less: return c == -1;
        case TVarCompare::LessEqual: return c == -1 || c == 0;
        case TVarCompare::Greater: return c == 1;
        case TVarCompare::GreaterEqual: return c == 1 || c == 0;
    }
    return false;
}

WideString VarFloatToStr(double v, int precision) { return WideString::FromUtf8(FloatToStr(v, precision)); }

WideString VarCurrToStr(int64_t scaled) { return WideString::FromUtf8(CurrToStr(scaled)); }

WideString VarDateToStr(double date) {
    TDateTime dt(date);
    TCivilDateTime c = DecodeDateTime(dt);
    // Decided on the decoded fields and not on the fraction of the double, so a remainder that
    // decodes to zero still counts as midnight.
    bool midnight = !(c.Hour || c.Minute || c.Second || c.MilliSecond);
    bool dayZero = c.Year == 1899 && c.Month == 12 && c.Day == 30;
    const TFormatSettings& fs = FormatSettings();
    // Day zero stands for a time without a date: 0.5 prints only the time. 0 itself is midnight
    // and prints as a date, 1 prints only the date, and 1.25 prints both through "c".
    if (dayZero && !midnight) return WideString::FromUtf8(FormatDateTime(fs.LongTimeFormat, dt));
    return WideString::FromUtf8(FormatDateTime(midnight ? std::string_view(fs.ShortDateFormat) : "c", dt));
}

}  // namespace nc
