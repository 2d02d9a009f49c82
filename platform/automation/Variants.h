#pragma once
// The platform's variant operations: changes of type, truth, comparison, arithmetic and string
// forms. Everything that turns one kind of value into another goes through here, driven by the one
// process-wide FormatSettings() (decimal separator, date formats).
//
// Operands are dereferenced first (reference cells and typed by-reference values); an object
// operand stands for the value of its default member (DISPID_VALUE, read as a property).
//
// Conversions (VarCast), by source:
//   Empty   -> 0, 0.0, "", False, date 0; Null -> raises (except to Null, Variant).
//   numbers -> numbers: integers exactly, reals and Currency rounded half to even; a value outside
//              the target's range raises EVariantOverflowError "Overflow while converting variant
//              of type (%s) into type (%s)". Boolean counts as -1 / 0 (all bits set in an
//              unsigned target).
//   numbers -> String: decimal; reals with 15 significant digits (Single: 7), Currency with up to
//              four decimals, the FormatSettings decimal separator; Boolean "True" / "False";
//              Date as the short date and long time (the date left out when it is day 0, the time
//              when it is midnight).
//   String  -> numbers: blanks trimmed; decimal or hexadecimal ("$1F", "0x1F", "&H1F") integers,
//              else a decimal number with the FormatSettings separator; to Boolean also "True" and
//              "False" in any case; to Date the short date and time forms. Text that does not
//              parse raises EVariantTypeCastError "Could not convert variant of type (String)
//              into type (%s)".
//   Error   -> only Error. Arrays -> only the same array type. Any other impossible change raises
//              EVariantTypeCastError "Invalid variant type conversion".
#include <cstdint>
#include <string>

#include "platform/automation/Variant.h"

namespace nc {

// The value converted to type vt (VT_VARIANT: a plain copy of the dereferenced value).
void VarCast(Variant& dst, const Variant& src, VARTYPE vt);
Variant VarAsType(const Variant& v, VARTYPE vt);

bool VarToBool(const Variant& v);  // the truth of a value
int32_t VarToInt32(const Variant& v);
int64_t VarToInt64(const Variant& v);
uint64_t VarToUInt64(const Variant& v);
double VarToDouble(const Variant& v);
int64_t VarToCurrency(const Variant& v);  // scaled by 10000
double VarToDate(const Variant& v);
// Null raises, as any conversion of Null does.
WideString VarToWideStr(const Variant& v);
// Null gives the empty string.
WideString VarToStr(const Variant& v);
std::string VarToUtf8(const Variant& v);

// The value of an object's default member; raises EVariantTypeCastError when it has none.
Variant VarDefaultValue(IDispatch* obj);

// Arithmetic and logic of two values; the result replaces left. Null with anything gives Null.
//   add of two strings concatenates; otherwise strings count as numbers (Double).
//   integers: exact; the result is Integer when both operands are Smallint, Integer, Boolean,
//     ShortInt, Byte or Empty, Int64 when one is Word, LongWord or Int64, UInt64 when one is UInt64;
//     a result that does not fit widens (Integer -> Int64 -> UInt64 -> Double).
//   a Single or Double operand: Double. Currency with integers or Currency: Currency.
//   Date: add gives a Date, Date - Date a Double, Date - number a Date.
//   divide: always Double. Integer divide, modulus, shifts and the bitwise operations first round
//     each operand to an integer; shift counts are masked (31 or 63).
//   Boolean with Boolean in and, or, xor: Boolean.
// Failures: a zero divisor of an integer division or modulus raises EDivByZero "Division by zero";
// floating results never become infinite or NaN silently: EZeroDivide "Floating point division by
// zero", EOverflow "Floating point overflow", EInvalidOp "Invalid floating point operation";
// Currency overflow raises EVariantOverflowError "Variant overflow"; arrays, Error and
// by-reference values of unknown kind raise EVariantInvalidOpError "Invalid variant operation".
enum class TVarOp : uint8_t {
    Add = 0,
    Subtract = 1,
    Multiply = 2,
    Divide = 3,
    IntDivide = 4,
    Modulus = 5,
    ShiftLeft = 6,
    ShiftRight = 7,
    And = 8,
    Or = 9,
    Xor = 10,
};
void VarBinaryOp(Variant& left, const Variant& right, TVarOp op);
// Negation and logical / bitwise not, in place.
void VarNeg(Variant& v);
void VarNot(Variant& v);

// Comparison: numbers by value, strings by UTF-16 code unit (case-sensitive), a string against a
// number as that kind of number, False below True. Null equals only Null and sorts below everything;
// Empty counts as the other side's zero (0, "", False). Two objects are equal only when they are the
// same object. Arrays raise EVariantInvalidOpError.
enum class TVarCompare : uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
bool VarCompare(const Variant& left, const Variant& right, TVarCompare op);

// Strings of numbers and dates with the process's settings.
WideString VarFloatToStr(double v, int precision = 15);
WideString VarCurrToStr(int64_t scaled);
WideString VarDateToStr(double date);

}  // namespace nc
