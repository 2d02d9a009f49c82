#pragma once
// The byte-code machine's operators on cells. The common numeric pairs are computed here with fixed
// result types (the fast paths, chosen by one table lookup on the two type codes); every other pair
// goes to the platform's variant operations (the general path), except concatenation, power, Eqv and
// Imp, which the machine always computes itself.
//
// Fast paths (both operands' type codes 20 or below after following reference cells):
//   Boolean: two Booleans (each 1 when non-zero): and, or, xor, Eqv, Imp give a Boolean; the rest
//            take the 32-bit path on 1 and 0.
//   32-bit:  Smallint, Integer, Boolean (-1 / 0), ShortInt, Byte: Integer results; an add, subtract
//            or multiply that overflows goes to the general path; Integer div and mod by -1 of the
//            most negative Integer are computed in 64 bits; shifts take the count and 31.
//   64-bit:  one of Word, LongWord, Int64 (no real): Int64 results; add and subtract wrap, a
//            multiply that overflows goes to the general path, the most negative Int64 div or mod -1
//            raises EIntOverflow; shifts take the count and 63.
//   floating: a Single or Double with any number: add, subtract, multiply, divide give a Double; a
//            division by zero or an overflow raises (never a silent infinity or NaN).
// Divide, concatenation and power always take the general path.
#include <cstdint>

#include "platform/automation/Variant.h"

namespace nc {

// Operation codes, shared with the instruction set.
enum TNSVarOp : uint8_t {
    opAdd = 0,
    opSubtract = 1,
    opMultiply = 2,
    opDivide = 3,
    opIntDivide = 4,
    opModulus = 5,
    opShiftLeft = 6,
    opShiftRight = 7,
    opAnd = 8,
    opOr = 9,
    opXor = 10,
    opCmpEqual = 14,
    opCmpNotEqual = 15,
    opCmpLess = 16,
    opCmpLessEqual = 17,
    opCmpGreater = 18,
    opCmpGreaterEqual = 19,
    opConcat = 20,
    opPower = 21,
    opEqv = 22,
    opImp = 23,
    opRefEqual = 24,
    opRefNotEqual = 25,
};

enum TNSFastPath : uint8_t { fpGeneral, fpBoolean, fp32, fp64, fpFloat, fpObject };
// The path two type codes take (after following reference cells).
TNSFastPath NSFastPath(VARTYPE left, VARTYPE right);

// Codes 0 to 10 and 20 to 23: the result replaces the left cell (a reference cell is replaced, its
// target is left alone).
void NSVarOp(Variant& left, const Variant& right, TNSVarOp op);
// Codes 14 to 19, 24 and 25.
bool NSVarCompare(const Variant& left, const Variant& right, TNSVarOp op);

// The same with Integers and Doubles computed right here (the commonest operands of loop counters
// and numeric expressions): two Integers give an Integer, a Double with either a Double; every other
// pair, and an overflow, goes through NSVarOp and NSVarCompare. With the operation a constant, as in
// each instruction's case, the switch folds away.
inline bool NSIntOrDouble(const Variant& v) { return v.VType == VT_I4 || v.VType == VT_R8; }
inline double NSAsDouble(const Variant& v) { return v.VType == VT_I4 ? double(v.VInteger) : v.VDouble; }

inline void NSVarOpInline(Variant& left, const Variant& right, TNSVarOp op) {
    if (left.VType == VT_I4 && right.VType == VT_I4) {
        int32_t x = left.VInteger, y = right.VInteger, r;
        bool overflow;
        switch (op) {
            case opAdd: overflow = __builtin_add_overflow(x, y, &r); break;
            case opSubtract: overflow = __builtin_sub_overflow(x, y, &r); break;
            case opMultiply: overflow = __builtin_mul_overflow(x, y, &r); break;
            default: overflow = true; break;
        }
        if (!overflow) {
            left.VUInt64 = uint32_t(r);
            return;
        }
    } else if (op <= opMultiply && NSIntOrDouble(left) && NSIntOrDouble(right)) {
        double x = NSAsDouble(left), y = NSAsDouble(right), r;
        switch (op) {
            case opAdd: r = x + y; break;
            case opSubtract: r = x - y; break;
            default: r = x * y; break;
        }
        if (__builtin_isfinite(r)) {  // otherwise the table path raises
            if (left.VType != VT_R8) left.VType = VT_R8;  // a store fewer in a loop of Doubles
            left.VDouble = r;
            return;
        }
    }
    NSVarOp(left, right, op);
}

inline bool NSVarCompareInline(const Variant& left, const Variant& right, TNSVarOp op) {
    if (left.VType == VT_I4 && right.VType == VT_I4) {
        const int32_t a = left.VInteger, b = right.VInteger;
        switch (op) {
            case opCmpEqual: return a == b;
            case opCmpNotEqual: return a != b;
            case opCmpLess: return a < b;
            case opCmpLessEqual: return a <= b;
            case opCmpGreater: return a > b;
            case opCmpGreaterEqual: return a >= b;
            default: break;
        }
    } else if (NSIntOrDouble(left) && NSIntOrDouble(right)) {
        const double x = NSAsDouble(left), y = NSAsDouble(right);
        switch (op) {
            case opCmpEqual: return x == y;
            case opCmpNotEqual: return x != y;
            case opCmpLess: return x < y;
            case opCmpLessEqual: return x <= y;
            case opCmpGreater: return x > y;
            case opCmpGreaterEqual: return x >= y;
            default: break;
        }
    }
    return NSVarCompare(left, right, op);
}

// A counting loop's next counter value (op adds or subtracts the step): false, the counter left as
// it is, when the step would carry an Int64 counter past the most positive or most negative value,
// where its sum wraps (the loop is over then: the next value lies beyond any end value); otherwise
// NSVarOp.
bool NSVarForStep(Variant& counter, const Variant& step, TNSVarOp op);
inline bool NSVarForStepInline(Variant& counter, const Variant& step, TNSVarOp op) {
    if (counter.VType == VT_I4 && step.VType == VT_I4) {
        NSVarOpInline(counter, step, op);  // an Integer past 32 bits becomes an Int64, never wraps
        return true;
    }
    return NSVarForStep(counter, step, op);
}

// In place on the cell, reading through references.
void NSVarUnaryMinus(Variant& v);
void NSVarUnaryNot(Variant& v);

// A floating result of a built-in routine, which never turns into NaN or infinity silently: NaN
// raises EInvalidOp "Invalid floating point operation", an infinity EOverflow "Floating point overflow".
double NSCheckedFloat(double r);

// The general path alone (what the fast paths fall back to).
void NSVarOpGeneral(Variant& left, const Variant& right, TNSVarOp op);
bool NSVarCompareGeneral(const Variant& left, const Variant& right, TNSVarOp op);

}  // namespace nc
