/*
 * Evaluates script operators on Variant cells in two stages. NSVarOp and NSVarCompare follow
 * references, look up the two type codes in a table built at compile time, unpack both operands
 * into plain int32, int64, double or bool values and hand these to a typed helper. An arithmetic
 * helper that does not cover the operation, or whose result does not fit, returns false without
 * touching the left cell, and the general functions then read the same cells again. The left cell
 * is both first operand and destination, so operands are copied out before it is written. The
 * helpers throw before writing too, which leaves the old value in place.
 */
#include "scriptengine/NSVariantOps.h"

#include <array>
#include <cmath>

#include "platform/Exception.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/Variants.h"

namespace nc {

namespace {

enum Group : uint8_t { gNone, gSmall, gWide, gReal, gBool, gObject };

// Sorts by the arithmetic a type needs, not by its size: Word is only 16 bits wide yet counts as
// wide, so Word results are Int64. Types without a group, such as strings, Null and Empty, lead to
// the general path.
constexpr Group groupOf(int vt) {
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_I1:
        case VT_UI1: return gSmall;
        case VT_BOOL: return gBool;
        case VT_UI2:
        case VT_UI4:
        case VT_I8: return gWide;
        case VT_R4:
        case VT_R8: return gReal;
        case VT_DISPATCH: return gObject;
        default: return gNone;
    }
}

// The order of the tests decides mixed pairs. Objects and unknown types must go first, so that a
// Double with a string is general and not floating; then a real outranks a wide integer, which
// outranks a small one. Boolean with Int64 thus gives fp64, and Boolean with Byte reaches the last
// line.
constexpr TNSFastPath pathOf(int a, int b) {
    Group ga = groupOf(a), gb = groupOf(b);
    if (ga == gObject && gb == gObject) return fpObject;
    if (ga == gNone || gb == gNone || ga == gObject || gb == gObject) return fpGeneral;
    if (ga == gBool && gb == gBool) return fpBoolean;
    if (ga == gReal || gb == gReal) return fpFloat;
    if (ga == gWide || gb == gWide) return fp64;
    return fp32;  // small or Boolean with small
}

// Covers codes 0 to 20, VT_I8 being the highest that groupOf knows. A type with a higher code
// would need a larger table as well as a case in groupOf.
constexpr int kTypes = 21;
constexpr auto kPaths = [] {
    std::array<std::array<TNSFastPath, kTypes>, kTypes> t{};
    for (int a = 0; a < kTypes; ++a)
        for (int b = 0; b < kTypes; ++b) t[size_t(a)][size_t(b)] = pathOf(a, b);
    return t;
}();

// Valid only for the small group and Boolean: the default case reads VInteger whatever the type
// code says.
int32_t small32(const Variant& v) {
    switch (v.VType) {
        case VT_I2: return v.VSmallInt;
        case VT_BOOL: return v.VBoolean;  // the stored 16 bits, sign-extended: True is -1
        case VT_I1: return v.VShortInt;
        case VT_UI1: return v.VByte;
        default: return v.VInteger;
    }
}

// Unsigned values are zero-extended, so a LongWord of 4294967295 stays positive and compares
// greater than an Integer of -1.
int64_t wide64(const Variant& v) {
    switch (v.VType) {
        case VT_UI2: return v.VWord;
        case VT_UI4: return v.VLongWord;
        case VT_I8: return v.VInt64;
        default: return small32(v);
    }
}

// An Int64 beyond 2^53 is rounded here: 9007199254740993 becomes 9007199254740992, and a
// comparison with a Double sees the rounded value.
double real64(const Variant& v) {
    switch (v.VType) {
        case VT_R4: return v.VSingle;
        case VT_R8: return v.VDouble;
        default: return double(wide64(v));
    }
}

[[noreturn]] void divByZero() { throw EDivByZero("Division by zero"); }

// False when the operation belongs to the general path.
bool op32(TNSVarOp op, int32_t d, int32_t f, Variant& out) {
    int32_t r;
    switch (op) {
        case opAdd:
            if (__builtin_add_overflow(d, f, &r)) return false;
            break;
        case opSubtract:
            if (__builtin_sub_overflow(d, f, &r)) return false;
            break;
        case opMultiply:
            if (__builtin_mul_overflow(d, f, &r)) return false;
            break;
        case opIntDivide:
        case opModulus:
            if (f == 0) divByZero();
            // Dividing these in 32 bits is undefined in C++ and can trap, so the case must be
            // caught before the division below. The quotient is 2147483648, the remainder 0, and
            // both are stored as Int64.
            if (f == -1 && d == INT32_MIN) {  // the quotient needs 64 bits
                out.SetInt64(op == opIntDivide ? -int64_t(d) : 0);
                return true;
            }
            // Division truncates toward zero and the remainder takes the sign of the dividend: -7
            // and 2 give -3 and -1.
            r = op == opIntDivide ? d / f : d % f;
            break;
        case opShiftLeft: r = int32_t(uint32_t(d) << (uint32_t(f) & 31)); break;
        // Shifting as unsigned fills with zeros, also for negative values: -8 shifted right by 1
        // gives 2147483644. The mask keeps the count in 0 to 31, so 33 shifts by 1 and -1 by 31.
        case opShiftRight: r = int32_t(uint32_t(d) >> (uint32_t(f) & 31)); break;
        case opAnd: r = d & f; break;
        case opOr: r = d | f; break;
        case opXor: r = d ^ f; break;
        case opEqv: r = ~(d ^ f); break;
        case opImp: r = ~d | f; break;
        default: return false;
    }
    out.SetInt32(r);
    return true;
}

// Works like op32 on 64 bits, and its result stays Int64 even when it would fit an Integer.
bool op64(TNSVarOp op, int64_t x, int64_t y, Variant& out) {
    int64_t r;
    switch (op) {
        // The sum is formed unsigned because signed overflow is undefined in C++. NSVarForStep
        // tests for the wrap beforehand, since a loop counter must not jump to the other end of
        // the range.
        case opAdd: r = int64_t(uint64_t(x) + uint64_t(y)); break;
        case opSubtract: r = int64_t(uint64_t(x) - uint64_t(y)); break;
        case opMultiply:
            if (__builtin_mul_overflow(x, y, &r)) return false;
            break;
        case opIntDivide:
        case opModulus:
            if (y == 0) divByZero();
            // There is no wider integer to move to, as op32 has, so the remainder raises here as
            // well as the quotient.
            if (y == -1 && x == INT64_MIN) throw EIntOverflow("Integer overflow");
            r = op == opIntDivide ? x / y : x % y;
            break;
        case opShiftLeft: r = int64_t(uint64_t(x) << (uint64_t(y) & 63)); break;
        case opShiftRight: r = int64_t(uint64_t(x) >> (uint64_t(y) & 63)); break;
        case opAnd: r = x & y; break;
        case opOr: r = x | y; break;
        case opXor: r = x ^ y; break;
        case opEqv: r = ~(x ^ y); break;
        case opImp: r = ~x | y; break;
        default: return false;
    }
    out.SetInt64(r);
    return true;
}

// Raises only when finite operands produced the NaN or infinity. One that was already in an
// operand passes through: infinity plus 1 stays infinity.
double checkedFloat(double r, double x, double y) {
    if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) {
        if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
        throw EOverflow("Floating point overflow");
    }
    return r;
}

bool opFloat(TNSVarOp op, double x, double y, Variant& out) {
    double r;
    switch (op) {
        case opAdd: r = x + y; break;
        case opSubtract: r = x - y; break;
        case opMultiply: r = x * y; break;
        case opDivide:
            // Zero by zero is an invalid operation, any other finite value by zero a division by
            // zero. A NaN or infinite dividend skips both and is divided as IEEE arithmetic has
            // it.
            if (y == 0 && std::isfinite(x)) {
                if (x == 0) throw EInvalidOp("Invalid floating point operation");
                throw EZeroDivide("Floating point division by zero");
            }
            r = x / y;
            break;
        // Integer division, modulus, shifts and the logical operators on reals are left to the
        // general path.
        default: return false;
    }
    out.SetDouble(checkedFloat(r, x, y));
    return true;
}

bool opBoolean(TNSVarOp op, bool x, bool y, Variant& out) {
    switch (op) {
        case opAnd: out.SetBool(x && y); return true;
        case opOr: out.SetBool(x || y); return true;
        case opXor: out.SetBool(x != y); return true;
        case opEqv: out.SetBool(x == y); return true;
        case opImp: out.SetBool(!x || y); return true;
        // Two Booleans count as 1 and 0 here, while a Boolean paired with an Integer counts as -1
        // through small32: True + True is 2, but True + 1 is 0.
        default: return op32(op, x ? 1 : 0, y ? 1 : 0, out);
    }
}

// With a NaN operand every comparison is false except opCmpNotEqual, which is true.
template <class T>
bool compareOrdered(TNSVarOp op, T x, T y) {
    switch (op) {
        case opCmpEqual: return x == y;
        case opCmpNotEqual: return x != y;
        case opCmpLess: return x < y;
        case opCmpLessEqual: return x <= y;
        case opCmpGreater: return x > y;
        case opCmpGreaterEqual: return x >= y;
        default: VarInvalidOp();
    }
}

// The three classes of Eqv and Imp.
enum class Kind3 { Null, Boolean, Other };

Kind3 kind3(const Variant& v) {
    if (v.VType == VT_NULL) return Kind3::Null;
    if (v.VType == VT_BOOL) return Kind3::Boolean;
    return Kind3::Other;
}

// The result refers to the cell itself or to the target of its reference, so it must not outlive
// either.
const Variant& logicOperand(const Variant& v) {
    const Variant& d = v.Deref();
    if (d.VType > VT_I8) VarCastError();  // arrays, by-reference values, UInt64
    return d;
}

// Null on either side gives Null. Two Booleans compare by truth, so differing non-zero bit
// patterns still match; any other pair is computed bitwise in 32 bits: 5 and 3 give ~(5 ^ 3) = -7.
Variant eqv(const Variant& l, const Variant& r) {
    const Variant& a = logicOperand(l);
    const Variant& b = logicOperand(r);
    Kind3 ka = kind3(a), kb = kind3(b);
    if (ka == Kind3::Null || kb == Kind3::Null) return Variant::Null();
    if (ka == Kind3::Boolean && kb == Kind3::Boolean) return Variant::Bool((a.VBoolean != 0) == (b.VBoolean != 0));
    return Variant::Int32(~(VarToInt32(a) ^ VarToInt32(b)));
}

Variant imp(const Variant& l, const Variant& r) {
    const Variant& a = logicOperand(l);
    const Variant& b = logicOperand(r);
    Kind3 ka = kind3(a), kb = kind3(b);
    // A Null operand takes the value that adds no bits to ~x | y: -1 on the left, 0 on the right.
    // What remains is decided by the known operand alone.
    int32_t x = ka == Kind3::Null ? -1 : ka == Kind3::Boolean ? (a.VBoolean ? -1 : 0) : VarToInt32(a);
    int32_t y = kb == Kind3::Null ? 0 : kb == Kind3::Boolean ? (b.VBoolean ? -1 : 0) : VarToInt32(b);
    int32_t v = ~x | y;
    bool withNull = ka == Kind3::Null || kb == Kind3::Null;
    // No bit was set by the known operand, so the outcome is unknown: True Imp Null gives ~(-1) |
    // 0 = 0, hence Null. False Imp Null gives -1 and goes on to become True.
    if (withNull && v == 0) return Variant::Null();
    if (ka == Kind3::Boolean && kb == Kind3::Boolean) return Variant::Bool(v != 0);
    // v is non-zero at this point, so the known Boolean has settled the answer. Null with a number
    // falls through instead: Null Imp 5 gives the Integer 5.
    if (withNull && (ka == Kind3::Boolean || kb == Kind3::Boolean)) return Variant::Bool(true);
    return Variant::Int32(v);
}

// Null counts as empty text, so it does not spread through a concatenation: Null with "a" gives
// "a".
WideString concatPart(const Variant& v) {
    const Variant& d = v.Deref();
    if (d.VType == VT_EMPTY || d.VType == VT_NULL) return {};
    return VarToWideStr(d);
}

// Sorts the failures of finite operands, NaN first: -8 to the power 0.5 is invalid, 0 to the power
// -1 a division by zero, 10 to the power 400 an overflow.
double power(double base, double exponent) {
    double r = std::pow(base, exponent);
    if (!std::isfinite(r) && std::isfinite(base) && std::isfinite(exponent)) {
        if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
        if (base == 0) throw EZeroDivide("Floating point division by zero");
        throw EOverflow("Floating point overflow");
    }
    return r;
}

}  // namespace

// The range check guards the table index. The codes are taken as given, so callers must follow
// references first, as NSVarForStep does.
TNSFastPath NSFastPath(VARTYPE left, VARTYPE right) {
    return left < kTypes && right < kTypes ? kPaths[left][right] : fpGeneral;
}

void NSVarOpGeneral(Variant& left, const Variant& right, TNSVarOp op) {
    switch (op) {
        case opConcat: {
            // Both texts are built before the assignment, because left is an operand too and right
            // may be the same cell.
            WideString a = concatPart(left), b = concatPart(right);
            left = Variant(a.View() + b.View());
            return;
        }
        case opPower: {
            double r = power(VarToDouble(left), VarToDouble(right));
            left = Variant::Double(r);
            return;
        }
        case opEqv: {
            Variant r = eqv(left, right);
            left = std::move(r);
            return;
        }
        case opImp: {
            Variant r = imp(left, right);
            left = std::move(r);
            return;
        }
        default:
            // Keeps comparison codes out of the cast below, which relies on codes 0 to 10
            // numbering the operations as TVarOp does.
            if (op > opXor) VarInvalidOp();
            VarBinaryOp(left, right, TVarOp(op));
    }
}

void NSVarOp(Variant& left, const Variant& right, TNSVarOp op) {
    const Variant& a = left.Deref();
    const Variant& b = right.Deref();
    if (a.VType < kTypes && b.VType < kTypes) {
        switch (kPaths[a.VType][b.VType]) {
            case fp32:
                // The operands are passed by value, so writing left cannot disturb them even
                // though a may be left itself. A false result leaves the switch for the general
                // path.
                if (op32(op, small32(a), small32(b), left)) return;
                break;
            case fpFloat:
                if (opFloat(op, real64(a), real64(b), left)) return;
                break;
            case fp64:
                if (op64(op, wide64(a), wide64(b), left)) return;
                break;
            case fpBoolean:
                if (opBoolean(op, a.VBoolean != 0, b.VBoolean != 0, left)) return;
                break;
            default: break;
        }
    }
    NSVarOpGeneral(left, right, op);
}

bool NSVarForStep(Variant& counter, const Variant& step, TNSVarOp op) {
    const Variant& a = counter.Deref();
    const Variant& b = step.Deref();
    // Only the 64-bit path can wrap, so only it is tested; r is discarded and NSVarOp computes the
    // sum again. A counter of 9223372036854775807 with step 1 returns false here and keeps its
    // value.
    if (NSFastPath(a.VType, b.VType) == fp64) {
        int64_t r;
        if (op == opAdd ? __builtin_add_overflow(wide64(a), wide64(b), &r)
                        : __builtin_sub_overflow(wide64(a), wide64(b), &r))
            return false;
    }
    NSVarOp(counter, step, op);
    return true;
}

bool NSVarCompareGeneral(const Variant& left, const Variant& right, TNSVarOp op) {
    switch (op) {
        case opCmpEqual: return VarCompare(left, right, TVarCompare::Equal);
        case opCmpNotEqual: return VarCompare(left, right, TVarCompare::NotEqual);
        case opCmpLess: return VarCompare(left, right, TVarCompare::Less);
        case opCmpLessEqual: return VarCompare(left, right, TVarCompare::LessEqual);
        case opCmpGreater: return VarCompare(left, right, TVarCompare::Greater);
        case opCmpGreaterEqual: return VarCompare(left, right, TVarCompare::GreaterEqual);
        case opRefEqual:
        case opRefNotEqual: {
            const Variant& a = left.Deref();
            const Variant& b = right.Deref();
            // Unless both operands are objects the answer is false for either operator. Two
            // objects are compared by interface pointer.
            if (a.VType != VT_DISPATCH || b.VType != VT_DISPATCH) return false;
            return (a.VDispatch == b.VDispatch) == (op == opRefEqual);
        }
        default: VarInvalidOp();
    }
}

bool NSVarCompare(const Variant& left, const Variant& right, TNSVarOp op) {
    const Variant& a = left.Deref();
    const Variant& b = right.Deref();
    if (a.VType < kTypes && b.VType < kTypes && op != opRefEqual && op != opRefNotEqual) {
        switch (kPaths[a.VType][b.VType]) {
            case fp32: return compareOrdered(op, small32(a), small32(b));
            case fp64: return compareOrdered(op, wide64(a), wide64(b));
            case fpFloat: return compareOrdered(op, real64(a), real64(b));
            // Compared as bool, False is less than True. Against an Integer, True is -1 on the
            // 32-bit path and so less than 0.
            case fpBoolean: return compareOrdered(op, a.VBoolean != 0, b.VBoolean != 0);
            // Only equality is answered here, by pointer identity; ordering two objects goes to
            // the general comparison.
            case fpObject:
                if (op == opCmpEqual) return a.VDispatch == b.VDispatch;
                if (op == opCmpNotEqual) return a.VDispatch != b.VDispatch;
                break;
            default: break;
        }
    } else if (op == opRefEqual || op == opRefNotEqual) {
        if (a.VType == VT_DISPATCH && b.VType == VT_DISPATCH)
            return (a.VDispatch == b.VDispatch) == (op == opRefEqual);
    }
    return NSVarCompareGeneral(left, right, op);
}

void NSVarUnaryMinus(Variant& v) {
    // d may be v itself, so each case must finish reading d before a setter changes the cell.
    const Variant& d = v.Deref();
    switch (d.VType) {
        // The most negative value of a small type has no negation of that type: it takes the
        // Integer (or Int64) that 0 - x gives, rather than coming back unchanged.
        case VT_I4:
            if (d.VInteger == INT32_MIN)
                v.SetInt64(-int64_t(INT32_MIN));
            else
                v.SetInt32(-d.VInteger);
            return;
        case VT_I2:
            if (d.VSmallInt == INT16_MIN) {
                v.SetInt32(-int32_t(INT16_MIN));
                return;
            }
            break;
        case VT_I1:
            if (d.VShortInt == INT8_MIN) {
                v.SetInt32(-int32_t(INT8_MIN));
                return;
            }
            break;
        case VT_R8: v.SetDouble(-d.VDouble); return;
        default: break;
    }
    VarNeg(v);
}

void NSVarUnaryNot(Variant& v) {
    const Variant& d = v.Deref();
    switch (d.VType) {
        case VT_I4: v.SetInt32(~d.VInteger); return;
        // Tests for zero instead of inverting bits, since any non-zero pattern counts as True: ~1
        // is -2, which would still be True.
        case VT_BOOL: v.SetBool(d.VBoolean == 0); return;
        default: VarNot(v);
    }
}

// Sees only the result, not the operands, so unlike checkedFloat it also raises for a NaN or
// infinity that was passed in.
double NSCheckedFloat(double r) {
    if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
    if (std::isinf(r)) throw EOverflow("Floating point overflow");
    return r;
}

}  // namespace nc
