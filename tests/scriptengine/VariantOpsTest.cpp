/*
 * Checks the Variant operators against tables of exact results, then against each other. Expected
 * values are texts from ShowVariant that carry a type tag as well as the value, so a right number
 * in the wrong type fails. Operators write into their left operand, which is why the helpers work
 * on copies. The last test draws random operands from Differential, drops the pairs whose exact
 * result overflows, and runs the rest through the table-driven, general and inline entry points,
 * which must give identical outcomes.
 */
#include "scriptengine/NSVariantOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/Exception.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "tests/platform/automation/ShowVariant.h"
#include "tests/platform/automation/TestObjects.h"

namespace nc {
namespace {

// Copies the left operand because NSVarOp leaves its result there. A raised Exception becomes "!"
// and its class name, so one expected column serves both results and errors.
std::string apply(const Variant& a, TNSVarOp op, const Variant& b) {
    try {
        Variant r = a;
        NSVarOp(r, b, op);
        return ShowVariant(r);
    } catch (const Exception& e) {
        return "!" + e.ClassName();
    }
}

// Some rows traced: 1 shifted left by 33 uses 33 mod 32 = 1 and gives 2; 12 Eqv 10 is Not (12 Xor
// 10) = Not 6 = -7; 12 Imp 10 is (Not 12) Or 10 = -5. Null Imp x keeps x when x is True or
// nonzero, and is Null otherwise.
TEST(VariantOps, OperatorCases) {
    const Variant T = Variant::Bool(true), F = Variant::Bool(false), N = Variant::Null();
    auto I = [](int32_t v) { return Variant::Int32(v); };
    // Rows hold operands, not results of earlier rows, so they can be added or reordered freely.
    // Type tags matter: Int16 3 plus Word 4 must give I8:7, while two Integers stay I4.
    const struct {
        Variant a;
        TNSVarOp op;
        Variant b;
        const char* expected;
    } cases[] = {
        {I(2147483647), opAdd, I(1), "I8:2147483648"},  // not wrapped: the general path widens
        {Variant::Int16(3), opAdd, Variant::Word(4), "I8:7"},
        {I(3), opAdd, I(4), "I4:7"},
        {Variant::Single(1.5f), opAdd, I(1), "R8:2.5"},
        {Variant::Int64(INT64_MAX), opAdd, I(1), "I8:-9223372036854775808"},
        {I(7), opIntDivide, I(-2), "I4:-3"},
        {I(-7), opModulus, I(2), "I4:-1"},
        {I(1), opShiftLeft, I(33), "I4:2"},
        {I(-8), opShiftRight, I(1), "I4:2147483644"},  // logical
        {T, opAdd, T, "I4:2"},                          // on the Boolean path True counts 1
        {T, opAdd, I(1), "I4:0"},                       // against an Integer, -1
        {T, opAnd, F, "BOOL:False"},
        {T, opXor, T, "BOOL:False"},
        {T, opOr, F, "BOOL:True"},
        {T, opDivide, T, "R8:1"},  // handed on with the Booleans themselves
        {N, opConcat, Variant(u"a"), "BSTR:a"},
        {I(12), opConcat, Variant(), "BSTR:12"},
        {I(2), opPower, I(10), "R8:1024"},
        {N, opImp, T, "BOOL:True"},
        {N, opImp, F, "NULL"},
        {T, opImp, N, "NULL"},
        {F, opImp, N, "BOOL:True"},
        {T, opEqv, N, "NULL"},
        {T, opEqv, F, "BOOL:False"},
        {I(12), opEqv, I(10), "I4:-7"},
        {I(12), opImp, I(10), "I4:-5"},
        {N, opImp, I(0), "NULL"},
        {N, opImp, I(5), "I4:5"},
        {N, opImp, N, "NULL"},
        {I(5), opImp, N, "I4:-6"},
        {F, opImp, I(6), "I4:-1"},  // the 32-bit path: False is 0
        {Variant(u"3"), opEqv, T, "I4:3"},
        {Variant::Int64(5), opEqv, Variant::Int64(3), "I8:-7"},  // the 64-bit path stays 64 bits
        // Integer edge cases: the most negative value divided by -1, zero divisors, masked shifts.
        {I(INT32_MIN), opIntDivide, I(-1), "I8:2147483648"},
        {I(INT32_MIN), opModulus, I(-1), "I8:0"},
        {Variant::Int64(INT64_MIN), opIntDivide, I(-1), "!EIntOverflow"},
        {Variant::Int64(INT64_MIN), opModulus, I(-1), "!EIntOverflow"},
        {I(5), opIntDivide, I(0), "!EDivByZero"},
        {Variant::Int64(5), opModulus, Variant::Int64(0), "!EDivByZero"},
        {Variant::Int64(1), opShiftLeft, I(65), "I8:2"},
        {I(INT32_MAX), opMultiply, I(2), "I8:4294967294"},
        {Variant::Int64(INT64_MAX), opMultiply, I(2), "UI8:18446744073709551614"},
        // Floating division by zero and overflow raise; they never give an infinity.
        {Variant::Double(1), opDivide, I(0), "!EZeroDivide"},
        {Variant::Double(0), opDivide, Variant::Double(0), "!EInvalidOp"},
        {I(1), opDivide, I(0), "!EZeroDivide"},
        {Variant::Double(1e308), opMultiply, I(10), "!EOverflow"},
        {Variant::Double(-1e308), opSubtract, Variant::Double(1e308), "!EOverflow"},
        {I(0), opPower, I(-1), "!EZeroDivide"},
        {I(-8), opPower, Variant::Double(1.0 / 3), "!EInvalidOp"},
        {I(10), opPower, I(400), "!EOverflow"},
        {Variant::Currency(10000), opAdd, I(1), "CY:2"},
        {Variant(u"a"), opAdd, Variant(u"b"), "BSTR:ab"},
        {Variant::Array(SafeArray::CreateVector(VT_I4, 0, 1)), opEqv, I(1), "!EVariantTypeCastError"},
        {Variant::UInt64(1), opEqv, I(1), "!EVariantTypeCastError"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the message names the
    // operands and the operator's number, since the rows share one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.a, c.op, c.b), c.expected)
            << ShowVariant(c.a) << " op" << int(c.op) << " " << ShowVariant(c.b);
}

TEST(VariantOps, Comparisons) {
    // Two separate objects built from the same value 1, so that identity and content can be told
    // apart below.
    auto a = MakeCom<test::TCounted>(Variant::Int32(1));
    auto b = MakeCom<test::TCounted>(Variant::Int32(1));
    // va and va2 hold the same interface pointer of a; vb below holds the one of b.
    Variant va(static_cast<IDispatch*>(a.Get())), va2(static_cast<IDispatch*>(a.Get()));
    Variant vb(static_cast<IDispatch*>(b.Get()));
    EXPECT_TRUE(NSVarCompare(va, va2, opCmpEqual));  // two variables holding one object
    EXPECT_FALSE(NSVarCompare(va, vb, opCmpEqual));  // equal contents, different objects
    EXPECT_TRUE(NSVarCompare(va, vb, opCmpNotEqual));
    EXPECT_TRUE(NSVarCompare(va, va2, opRefEqual));
    EXPECT_TRUE(NSVarCompare(va, vb, opRefNotEqual));
    EXPECT_TRUE(NSVarCompare(va, vb, opCmpLessEqual));  // ordering: by the default members
    // The reference operators answer False for values that are not objects, both for equal and for
    // not equal, so opRefNotEqual cannot be computed as the negation of opRefEqual.
    EXPECT_FALSE(NSVarCompare(Variant::Int32(1), Variant::Int32(1), opRefEqual));  // not objects
    EXPECT_FALSE(NSVarCompare(Variant::Int32(1), Variant::Int32(2), opRefNotEqual));
    // Two Booleans order as 0 and 1, so False is less than True; against an Integer, as in the
    // next check, the order turns round because True counts as -1.
    EXPECT_TRUE(NSVarCompare(Variant::Bool(false), Variant::Bool(true), opCmpLess));
    EXPECT_TRUE(NSVarCompare(Variant::Bool(true), Variant::Int32(0), opCmpLess));  // True is -1 here
    // 65535 as a Word and -1 as an Int16 have the same 16 bits, so they must be widened by their
    // own signedness before they are compared.
    EXPECT_TRUE(NSVarCompare(Variant::Word(65535), Variant::Int16(-1), opCmpGreater));
    EXPECT_TRUE(NSVarCompare(Variant::Single(0.5f), Variant::Int64(1), opCmpLess));
    EXPECT_TRUE(NSVarCompare(Variant(u"b"), Variant(u"a"), opCmpGreater));
    // NSVarCompare refuses an arithmetic operator, and NSVarOp below refuses a comparison: neither
    // forwards to the other.
    EXPECT_THROW(NSVarCompare(Variant::Int32(1), Variant::Int32(1), opAdd), EVariantInvalidOpError);
    Variant r = Variant::Int32(1);
    EXPECT_THROW(NSVarOp(r, Variant::Int32(1), opCmpEqual), EVariantInvalidOpError);
}

// Not works on an integer: Date 1.5 rounds to 2 and gives -3, and 5e9, too large for 32 bits, is
// inverted as an Int64. Currency(25000) is 2.5, stored scaled by 10000. Minus keeps Double, Date
// and Currency, but moves to a wider integer type when the result does not fit, as LongWord
// 0x80000000 does.
TEST(VariantOps, UnaryMinusAndNot) {
    const struct {
        Variant v;
        const char *neg, *inv;
    } cases[] = {
        {Variant::Bool(true), "I2:-1", "BOOL:False"},
        {Variant::Double(2.5), "R8:-2.5", "I4:-3"},  // 2.5 rounds to 2, the even neighbour
        {Variant::LongWord(0x80000000u), "I8:-2147483648", "UI4:2147483647"},
        {Variant::LongWord(5), "I4:-5", "UI4:4294967290"},
        {Variant::Int32(INT32_MIN), "I8:2147483648", "I4:2147483647"},
        {Variant::ShortInt(-128), "I4:128", "I1:127"},
        {Variant::Date(1.5), "DATE:-1.5", "I4:-3"},
        {Variant::Currency(25000), "CY:-2.5", "I4:-3"},
        {Variant::Double(5e9), "R8:-5e+09", "I8:-5000000001"},
    };
    for (const auto& c : cases) {
        // Both operators change their argument in place, so each gets its own copy and c.v stays
        // intact for the messages.
        Variant n = c.v, i = c.v;
        NSVarUnaryMinus(n);
        NSVarUnaryNot(i);
        EXPECT_EQ(ShowVariant(n), c.neg) << ShowVariant(c.v);
        EXPECT_EQ(ShowVariant(i), c.inv) << ShowVariant(c.v);
    }
}

// A signed value and its negation: the type is kept while the result fits it; the most negative
// value of a small type gives what 0 - x gives (only Int64, whose arithmetic wraps, stays).
TEST(VariantOps, NegationAtTheLimitsOfTheSignedTypes) {
    // Rows come in pairs around a limit: ShortInt -128 needs 128, which does not fit and becomes
    // an Integer, while -127 gives 127 and remains a ShortInt. The last row shows that an Int64
    // holding a small number is not narrowed.
    const struct {
        Variant v;
        const char* neg;
    } cases[] = {
        {Variant::ShortInt(INT8_MIN), "I4:128"},
        {Variant::ShortInt(INT8_MIN + 1), "I1:127"},
        {Variant::ShortInt(INT8_MAX), "I1:-127"},
        {Variant::Int16(INT16_MIN), "I4:32768"},
        {Variant::Int16(INT16_MIN + 1), "I2:32767"},
        {Variant::Int16(INT16_MAX), "I2:-32767"},
        {Variant::Int32(INT32_MIN), "I8:2147483648"},
        {Variant::Int32(INT32_MIN + 1), "I4:2147483647"},
        {Variant::Int32(INT32_MAX), "I4:-2147483647"},
        {Variant::Int32(0), "I4:0"},
        {Variant::Int64(INT64_MIN), "I8:-9223372036854775808"},
        {Variant::Int64(INT64_MIN + 1), "I8:9223372036854775807"},
        {Variant::Int64(INT32_MIN), "I8:2147483648"},
    };
    for (const auto& c : cases) {
        Variant n = c.v;
        NSVarUnaryMinus(n);
        EXPECT_EQ(ShowVariant(n), c.neg) << ShowVariant(c.v);
        // The same negation computed as 0 - x. The check below compares values, not types, because
        // the unary operator may keep a narrow type, such as I1:127, that the subtraction does
        // not. For INT64_MIN both sides wrap back to INT64_MIN.
        Variant z = Variant::Int32(0);
        NSVarOp(z, c.v, opSubtract);
        EXPECT_TRUE(NSVarCompare(n, z, opCmpEqual)) << ShowVariant(c.v) << " " << ShowVariant(z);
    }
}

TEST(VariantOps, ReferenceCellsAreReadAndReplacedNotWrittenThrough) {
    Variant x = Variant::Int32(5);
    Variant cell = Variant::Ref(&x);
    // The left operand is read through the reference, 5 + 1, and the result then replaces the
    // reference in cell; x keeps its 5.
    NSVarOp(cell, Variant::Int32(1), opAdd);
    EXPECT_EQ(ShowVariant(cell), "I4:6");
    EXPECT_EQ(ShowVariant(x), "I4:5");
    Variant neg = Variant::Ref(&x);
    NSVarUnaryMinus(neg);
    EXPECT_EQ(ShowVariant(neg), "I4:-5");
    EXPECT_EQ(ShowVariant(x), "I4:5");
    Variant y = Variant::Int32(3);
    Variant self = Variant::Ref(&y);
    // The right operand must be read before y is overwritten, or the multiplication would no
    // longer see 3 on both sides.
    NSVarOp(y, self, opMultiply);  // the right operand designates the left cell
    EXPECT_EQ(ShowVariant(y), "I4:9");
}

// The pair of type tags alone selects the path. Signed and unsigned 16-bit operands meet on the
// 64-bit path, a floating operand pulls an integer or Boolean onto the floating path, and a
// Boolean uses its own path only when paired with another Boolean.
TEST(VariantOps, PathTable) {
    EXPECT_EQ(NSFastPath(VT_I4, VT_I4), fp32);
    EXPECT_EQ(NSFastPath(VT_BOOL, VT_UI1), fp32);
    EXPECT_EQ(NSFastPath(VT_BOOL, VT_BOOL), fpBoolean);
    EXPECT_EQ(NSFastPath(VT_I2, VT_UI2), fp64);
    EXPECT_EQ(NSFastPath(VT_UI4, VT_I8), fp64);
    EXPECT_EQ(NSFastPath(VT_R4, VT_BOOL), fpFloat);
    EXPECT_EQ(NSFastPath(VT_I8, VT_R8), fpFloat);
    EXPECT_EQ(NSFastPath(VT_DISPATCH, VT_DISPATCH), fpObject);
    for (VARTYPE other : {VT_EMPTY, VT_NULL, VT_CY, VT_DATE, VT_BSTR, VT_ERROR, VT_UNKNOWN, VT_DECIMAL, VT_UI8,
                          VARTYPE(VT_ARRAY | VT_I4)})
        EXPECT_EQ(NSFastPath(other, VT_I4), fpGeneral) << other;
}

// For random operand pairs whose results do not overflow, the fast paths and the general path agree
// on type and value (or raise the same class). Two Booleans in arithmetic are left out: the Boolean
// path counts True as 1 there by design, the general path as -1.
class Differential {
public:
    // A fixed seed makes a run repeatable, so a failing pair can be met again.
    explicit Differential(uint64_t seed) : rng_(seed) {}

    // Draws a value of the given type. The casts lose nothing because range has already limited
    // the number to that type; a Boolean takes one random bit instead. The bound m is drawn first
    // even for types that do not use it. VT_R8 takes the default branch.
    Variant value(VARTYPE t) {
        int64_t m = magnitude();
        switch (t) {
            case VT_I2: return Variant::Int16(int16_t(range(m, INT16_MIN, INT16_MAX)));
            case VT_I4: return Variant::Int32(int32_t(range(m, INT32_MIN, INT32_MAX)));
            case VT_BOOL: return Variant::Bool(rng_() & 1);
            case VT_I1: return Variant::ShortInt(int8_t(range(m, INT8_MIN, INT8_MAX)));
            case VT_UI1: return Variant::Byte(uint8_t(range(m, 0, UINT8_MAX)));
            case VT_UI2: return Variant::Word(uint16_t(range(m, 0, UINT16_MAX)));
            case VT_UI4: return Variant::LongWord(uint32_t(range(m, 0, UINT32_MAX)));
            case VT_I8: return Variant::Int64(range(m, INT64_MIN, INT64_MAX));
            case VT_R4: return Variant::Single(float(real()));
            default: return Variant::Double(real());
        }
    }
    // Types and operators are picked from the same generator as the values, so one seed determines
    // the entire sequence.
    uint64_t next() { return rng_(); }

private:
    // Small bounds are as likely as the full one, so equal operands, zero divisors and short shift
    // counts come up often. 200 crosses the ShortInt limits, and 65536 lies just past the largest
    // Word.
    int64_t magnitude() {
        switch (rng_() % 4) {
            case 0: return 3;
            case 1: return 200;
            case 2: return 1 << 16;
            default: return INT64_MAX;
        }
    }
    // Draws from the overlap of [-m, m] and [lo, hi]. For a Byte with m = 200 that is 0 to 200, a
    // span of 201. With m = INT64_MAX the lower end is -INT64_MAX, so INT64_MIN is not drawn here
    // and rests on the tables above.
    int64_t range(int64_t m, int64_t lo, int64_t hi) {
        int64_t a = std::max(lo, -m), b = std::min(hi, m);
        // Computed unsigned because the distance between the two ends can exceed INT64_MAX.
        uint64_t span = uint64_t(b) - uint64_t(a) + 1;  // 0: the whole 64-bit range
        return int64_t(uint64_t(a) + (span ? rng_() % span : rng_()));
    }
    // Mixes four shapes: whole numbers from -10 to 10; fractions within about 4096 of zero, a
    // 53-bit integer less 2^52 and scaled by 2^-40; eighths up to 125000, which binary holds
    // exactly; and values of either sign with exponents spread over 200 powers of two.
    double real() {
        switch (rng_() % 4) {
            case 0: return double(int64_t(rng_() % 21) - 10);
            case 1: return std::ldexp(double(int64_t(rng_() >> 11)) - 4503599627370496.0, -40);
            case 2: return double(int64_t(rng_() % 2000001) - 1000000) / 8;
            default: return std::ldexp(double(rng_() >> 11), int(rng_() % 200) - 100) * ((rng_() & 1) ? 1 : -1);
        }
    }
    std::mt19937_64 rng_;
};

using i128 = __int128;

// Reads the field that belongs to the type tag, so sign and width are right before widening. The
// default branch takes the value for an Int64; overflows calls this only for the two integer
// paths.
int64_t asWide(const Variant& v) {
    switch (v.VType) {
        case VT_I2: return v.VSmallInt;
        case VT_I4: return v.VInteger;
        case VT_BOOL: return v.VBoolean;
        case VT_I1: return v.VShortInt;
        case VT_UI1: return v.VByte;
        case VT_UI2: return v.VWord;
        case VT_UI4: return v.VLongWord;
        default: return v.VInt64;
    }
}

// Whether the fast path's own result type cannot hold the exact result.
bool overflows(TNSFastPath path, TNSVarOp op, const Variant& a, const Variant& b) {
    if (path != fp32 && path != fp64) return false;
    // 128 bits hold the exact sum, difference or product of two 64-bit operands, so the range test
    // below sees the true result. For 2147483647 + 1 on the 32-bit path r is 2147483648, and the
    // pair is dropped.
    i128 x = asWide(a), y = asWide(b), r;
    switch (op) {
        case opAdd: r = x + y; break;
        case opSubtract: r = x - y; break;
        case opMultiply: r = x * y; break;
        case opIntDivide:
        // The one quotient out of range is the most negative value divided by -1. Modulus is
        // dropped with it although its remainder is 0, since OperatorCases shows the result is
        // then a wider type or an EIntOverflow.
        case opModulus: return y == -1 && x == (path == fp64 ? INT64_MIN : INT32_MIN);
        default: return false;
    }
    return path == fp32 ? (r < INT32_MIN || r > INT32_MAX) : (r < INT64_MIN || r > INT64_MAX);
}

// Holds either a value or an error: on success the error is empty, and on failure the value is
// Empty, so two outcomes compare field by field.
struct Outcome {
    Variant value;      // a comparison's answer as a Boolean
    std::string error;  // the class raised, if any
};

// Table selects the path from the operand types, General skips that choice, and Inline is the
// entry with the shortcut.
enum class Way { Inline, Table, General };

Outcome outcome(const Variant& a, const Variant& b, TNSVarOp op, Way way) {
    Outcome o;
    try {
        // Relies on the comparison operators being contiguous in the enumeration. They return a
        // bool, which is wrapped as a Boolean; the other operators work in place on a copy of a.
        if (op >= opCmpEqual && op <= opCmpGreaterEqual) {
            o.value = Variant::Bool(way == Way::General ? NSVarCompareGeneral(a, b, op)
                                    : way == Way::Table ? NSVarCompare(a, b, op)
                                                        : NSVarCompareInline(a, b, op));
        } else {
            o.value = a;
            if (way == Way::General)
                NSVarOpGeneral(o.value, b, op);
            else if (way == Way::Table)
                NSVarOp(o.value, b, op);
            else
                NSVarOpInline(o.value, b, op);
        }
    } catch (const Exception& e) {
        // The copy of the left operand may still be in there when the operator raises; clearing it
        // lets failures be compared by class name alone.
        o.value.Clear();
        o.error = e.ClassName();
    }
    return o;
}

TEST(VariantOps, FastAndGeneralPathsAgreeOnAMillionRandomPairs) {
    const VARTYPE types[] = {VT_I2, VT_I4, VT_BOOL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_R4, VT_R8};
    // Divide, power and concatenation are absent from this list; the floating list below in turn
    // leaves out the integer and bitwise operators.
    const TNSVarOp intOps[] = {opAdd,   opSubtract, opMultiply, opIntDivide, opModulus,     opShiftLeft,
                               opShiftRight, opAnd, opOr, opXor, opEqv, opImp, opCmpEqual, opCmpNotEqual,
                               opCmpLess, opCmpLessEqual, opCmpGreater, opCmpGreaterEqual};
    const TNSVarOp floatOps[] = {opAdd,         opSubtract,     opMultiply,   opDivide,           opCmpEqual,
                                 opCmpNotEqual, opCmpLess, opCmpLessEqual, opCmpGreater, opCmpGreaterEqual};
    Differential gen(0x5eed1109);
    int compared = 0, raised = 0;
    // Skipped pairs do not count towards the million, so guard ends the loop if too many are
    // skipped, and the count check at the end then fails.
    for (int guard = 0; compared < 1000000 && guard < 4000000; ++guard) {
        VARTYPE ta = types[gen.next() % std::size(types)], tb = types[gen.next() % std::size(types)];
        TNSFastPath path = NSFastPath(ta, tb);
        TNSVarOp op = path == fpFloat ? floatOps[gen.next() % std::size(floatOps)]
                                      : intOps[gen.next() % std::size(intOps)];
        // The last condition takes in the comparisons, which stand at the end of the enumeration
        // as far as this list uses it. Two Booleans are compared only on these operators.
        bool logic = op == opAnd || op == opOr || op == opXor || op == opEqv || op == opImp || op >= opCmpEqual;
        if (path == fpBoolean && !logic) continue;
        if (path == fp64 && (op == opEqv || op == opImp)) continue;  // Int64 here, Integer on the general path
        Variant a = gen.value(ta), b = gen.value(tb);
        if (overflows(path, op, a, b)) continue;
        Outcome fast = outcome(a, b, op, Way::Table), general = outcome(a, b, op, Way::General);
        // VarIdentical requires the same type as well as the same value. ASSERT stops at the first
        // disagreement instead of printing a failure for every later pair.
        ASSERT_TRUE(fast.error == general.error && VarIdentical(fast.value, general.value))
            << ShowVariant(a) << " op" << int(op) << " " << ShowVariant(b) << ": fast " << ShowVariant(fast.value)
            << fast.error << ", general " << ShowVariant(general.value) << general.error;
        if ((ta == VT_I4 || ta == VT_R8) && (tb == VT_I4 || tb == VT_R8)) {  // the instructions' shortcut too
            Outcome shortcut = outcome(a, b, op, Way::Inline);
            ASSERT_TRUE(shortcut.error == fast.error && VarIdentical(shortcut.value, fast.value))
                << ShowVariant(a) << " op" << int(op) << " " << ShowVariant(b);
        }
        raised += !fast.error.empty();
        ++compared;
    }
    EXPECT_EQ(compared, 1000000);
    // Keeps the test meaningful: if errors dominated, it would mostly compare class names rather
    // than results.
    EXPECT_LT(raised, compared / 10);  // the pairs are mostly ordinary values
}

}  // namespace
}  // namespace nc
