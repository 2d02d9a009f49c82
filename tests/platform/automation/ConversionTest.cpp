/*
 * Pins down how a Variant is converted, computed with and compared, mostly through tables whose
 * expected values are the text that ShowVariant prints. That text holds the type as well as the
 * value, so a result of the right value but the wrong type fails too. Conversions are checked
 * first, since arithmetic and comparison give operands of different kinds a common one before they
 * work on them. Failures are checked by exception class, which separates a pair with no
 * conversion, a value out of range and an operation the operand does not support. The texts of
 * numbers and dates depend on process-wide format settings, which one test changes and puts back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/FormatSettings.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "tests/platform/automation/ShowVariant.h"
#include "tests/platform/automation/TestObjects.h"

namespace nc {
namespace {

// Turns success and failure alike into one string, so a table cell can hold either. The leading
// exclamation mark keeps an error from being taken for a value. An exception outside EVariantError
// is not caught and fails the test that called.
std::string cast(const Variant& v, VARTYPE vt) {
    try {
        return ShowVariant(VarAsType(v, vt));
    } catch (const EVariantError& e) {
        return std::string("!") + e.ClassName() + ": " + e.what();
    }
}

// The order here is the column order of every row in the conversion table, so a type added or
// moved needs the same change in each row and in the length of Row::expected.
const VARTYPE kScalars[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8, VT_CY, VT_DATE, VT_BSTR,
                            VT_ERROR, VT_BOOL, VT_I1,  VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8};

// The text cast returns when the two types have no conversion or the source text cannot be read as
// the target. The names are those of the message, such as Smallint for VT_I2, and must match it
// letter for letter.
std::string castError(const char* from, const char* to) {
    return std::string("!EVariantTypeCastError: Could not convert variant of type (") + from + ") into type (" + to +
           ")";
}
// The text cast returns when the conversion exists but this value does not fit the target, as with
// 70000 into Smallint.
std::string overflow(const char* from, const char* to) {
    return std::string("!EVariantOverflowError: Overflow while converting variant of type (") + from +
           ") into type (" + to + ")";
}

struct Row {
    Variant source;
    // Only labels a failed check; the type names inside expected errors are passed separately.
    const char* name;
    // A row with fewer strings still compiles, and the cells left over are then compared with
    // empty text.
    std::string expected[17];  // in the order of kScalars
};

// Every scalar type converted to every scalar type.
TEST(VariantConversion, EveryPairOfScalarTypes) {
    // In the table C marks a pair that cannot be converted and O a value that does not fit, so
    // Smallint -5 into Byte is O while Null into Byte is C.
    auto C = castError;
    auto O = overflow;
    // Currency is given in ten-thousandths, so 123456 is 12.3456. Fractions going to integers
    // round half to even: 2.5 gives 2 and -1.5 gives -2. True is -1, and unsigned targets take it
    // as all bits set, 255 for Byte, whereas other negative numbers overflow there. Blanks around
    // a number in text are ignored for numeric targets but kept when the target is a string.
    const Row rows[] = {
        {Variant(), "Empty",
         {"EMPTY", "NULL", "I2:0", "I4:0", "R4:0", "R8:0", "CY:0", "DATE:0", "BSTR:", C("Empty", "Error"),
          "BOOL:False", "I1:0", "UI1:0", "UI2:0", "UI4:0", "I8:0", "UI8:0"}},
        {Variant::Null(), "Null",
         {"EMPTY", "NULL", C("Null", "Smallint"), C("Null", "Integer"), C("Null", "Single"), C("Null", "Double"),
          C("Null", "Currency"), C("Null", "Date"), C("Null", "String"), C("Null", "Error"), C("Null", "Boolean"),
          C("Null", "ShortInt"), C("Null", "Byte"), C("Null", "Word"), C("Null", "LongWord"), C("Null", "Int64"),
          C("Null", "UInt64")}},
        {Variant::Int16(-5), "Smallint",
         {"EMPTY", "NULL", "I2:-5", "I4:-5", "R4:-5", "R8:-5", "CY:-5", "DATE:-5", "BSTR:-5", C("Smallint", "Error"),
          "BOOL:True", "I1:-5", O("Smallint", "Byte"), O("Smallint", "Word"), O("Smallint", "LongWord"), "I8:-5",
          O("Smallint", "UInt64")}},
        {Variant::Int32(70000), "Integer",
         {"EMPTY", "NULL", O("Integer", "Smallint"), "I4:70000", "R4:70000", "R8:70000", "CY:70000", "DATE:70000",
          "BSTR:70000", C("Integer", "Error"), "BOOL:True", O("Integer", "ShortInt"), O("Integer", "Byte"),
          O("Integer", "Word"), "UI4:70000", "I8:70000", "UI8:70000"}},
        {Variant::Single(2.5f), "Single",
         {"EMPTY", "NULL", "I2:2", "I4:2", "R4:2.5", "R8:2.5", "CY:2.5", "DATE:2.5", "BSTR:2.5", C("Single", "Error"),
          "BOOL:True", "I1:2", "UI1:2", "UI2:2", "UI4:2", "I8:2", "UI8:2"}},
        {Variant::Double(-1.5), "Double",
         {"EMPTY", "NULL", "I2:-2", "I4:-2", "R4:-1.5", "R8:-1.5", "CY:-1.5", "DATE:-1.5", "BSTR:-1.5",
          C("Double", "Error"), "BOOL:True", "I1:-2", O("Double", "Byte"), O("Double", "Word"),
          O("Double", "LongWord"), "I8:-2", O("Double", "UInt64")}},
        {Variant::Currency(123456), "Currency",
         {"EMPTY", "NULL", "I2:12", "I4:12", "R4:12.3456", "R8:12.3456", "CY:12.3456", "DATE:12.3456",
          "BSTR:12.3456", C("Currency", "Error"), "BOOL:True", "I1:12", "UI1:12", "UI2:12", "UI4:12", "I8:12",
          "UI8:12"}},
        {Variant::Date(2.5), "Date",
         {"EMPTY", "NULL", "I2:2", "I4:2", "R4:2.5", "R8:2.5", "CY:2.5", "DATE:2.5", "BSTR:1/1/1900 12:00:00 PM",
          C("Date", "Error"), "BOOL:True", "I1:2", "UI1:2", "UI2:2", "UI4:2", "I8:2", "UI8:2"}},
        {Variant(u" 42 "), "String",
         {"EMPTY", "NULL", "I2:42", "I4:42", "R4:42", "R8:42", "CY:42", C("String", "Date"), "BSTR: 42 ",
          C("String", "Error"), "BOOL:True", "I1:42", "UI1:42", "UI2:42", "UI4:42", "I8:42", "UI8:42"}},
        {Variant(u"abc"), "String",
         {"EMPTY", "NULL", C("String", "Smallint"), C("String", "Integer"), C("String", "Single"),
          C("String", "Double"), C("String", "Currency"), C("String", "Date"), "BSTR:abc", C("String", "Error"),
          C("String", "Boolean"), C("String", "ShortInt"), C("String", "Byte"), C("String", "Word"),
          C("String", "LongWord"), C("String", "Int64"), C("String", "UInt64")}},
        {Variant(u"300.5"), "String",
         {"EMPTY", "NULL", "I2:300", "I4:300", "R4:300.5", "R8:300.5", "CY:300.5", C("String", "Date"),
          "BSTR:300.5", C("String", "Error"), "BOOL:True", O("String", "ShortInt"), O("String", "Byte"), "UI2:300",
          "UI4:300", "I8:300", "UI8:300"}},
        {Variant::Error(10), "Error",
         {"EMPTY", "NULL", C("Error", "Smallint"), C("Error", "Integer"), C("Error", "Single"), C("Error", "Double"),
          C("Error", "Currency"), C("Error", "Date"), C("Error", "String"), "ERROR:10", C("Error", "Boolean"),
          C("Error", "ShortInt"), C("Error", "Byte"), C("Error", "Word"), C("Error", "LongWord"),
          C("Error", "Int64"), C("Error", "UInt64")}},
        {Variant::Bool(true), "Boolean",
         {"EMPTY", "NULL", "I2:-1", "I4:-1", "R4:-1", "R8:-1", "CY:-1", "DATE:-1", "BSTR:True",
          C("Boolean", "Error"), "BOOL:True", "I1:-1", "UI1:255", "UI2:65535", "UI4:4294967295", "I8:-1",
          "UI8:18446744073709551615"}},
        {Variant::ShortInt(-3), "ShortInt",
         {"EMPTY", "NULL", "I2:-3", "I4:-3", "R4:-3", "R8:-3", "CY:-3", "DATE:-3", "BSTR:-3", C("ShortInt", "Error"),
          "BOOL:True", "I1:-3", O("ShortInt", "Byte"), O("ShortInt", "Word"), O("ShortInt", "LongWord"), "I8:-3",
          O("ShortInt", "UInt64")}},
        {Variant::Byte(200), "Byte",
         {"EMPTY", "NULL", "I2:200", "I4:200", "R4:200", "R8:200", "CY:200", "DATE:200", "BSTR:200",
          C("Byte", "Error"), "BOOL:True", O("Byte", "ShortInt"), "UI1:200", "UI2:200", "UI4:200", "I8:200",
          "UI8:200"}},
        {Variant::Word(60000), "Word",
         {"EMPTY", "NULL", O("Word", "Smallint"), "I4:60000", "R4:60000", "R8:60000", "CY:60000", "DATE:60000",
          "BSTR:60000", C("Word", "Error"), "BOOL:True", O("Word", "ShortInt"), O("Word", "Byte"), "UI2:60000",
          "UI4:60000", "I8:60000", "UI8:60000"}},
        {Variant::LongWord(4000000000u), "LongWord",
         {"EMPTY", "NULL", O("LongWord", "Smallint"), O("LongWord", "Integer"), "R4:4e+09", "R8:4e+09",
          "CY:4000000000", O("LongWord", "Date"), "BSTR:4000000000", C("LongWord", "Error"), "BOOL:True",
          O("LongWord", "ShortInt"), O("LongWord", "Byte"), O("LongWord", "Word"), "UI4:4000000000",
          "I8:4000000000", "UI8:4000000000"}},
        {Variant::Int64(-5000000000), "Int64",
         {"EMPTY", "NULL", O("Int64", "Smallint"), O("Int64", "Integer"), "R4:-5e+09", "R8:-5e+09",
          "CY:-5000000000", O("Int64", "Date"), "BSTR:-5000000000", C("Int64", "Error"), "BOOL:True",
          O("Int64", "ShortInt"), O("Int64", "Byte"), O("Int64", "Word"), O("Int64", "LongWord"),
          "I8:-5000000000", O("Int64", "UInt64")}},
        {Variant::UInt64(9223372036854775809u), "UInt64",
         {"EMPTY", "NULL", O("UInt64", "Smallint"), O("UInt64", "Integer"), "R4:9.223372e+18",
          "R8:9223372036854775808", O("UInt64", "Currency"), O("UInt64", "Date"), "BSTR:9223372036854775809",
          C("UInt64", "Error"), "BOOL:True", O("UInt64", "ShortInt"), O("UInt64", "Byte"), O("UInt64", "Word"),
          O("UInt64", "LongWord"), O("UInt64", "Int64"), "UI8:9223372036854775809"}},
    };
    // Dates have a range of their own: 70000 converts to Date as a day number, while 4000000000
    // overflows. Text is read as a date rather than as a day number, so even " 42 " fails there
    // with a cast error.
    for (const Row& row : rows) {
        // One index serves both arrays, which is why their order has to agree.
        for (size_t k = 0; k < std::size(kScalars); ++k)
            EXPECT_EQ(cast(row.source, kScalars[k]), row.expected[k])
                << row.name << " " << ShowVariant(row.source) << " -> " << VarTypeAsText(kScalars[k]);
    }
}

TEST(VariantConversion, RoundingIsHalfToEven) {
    const struct {
        double value;
        int32_t expected;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2147483647.4, 2147483647}};
    // Rounding comes before the range check, so 2147483647.4 still fits.
    for (auto& c : cases) EXPECT_EQ(VarToInt32(Variant::Double(c.value)), c.expected) << c.value;
    // 25000 ten-thousandths are 2.5, a tie that goes down to the even 2; 3.5 on the next line goes
    // up to 4.
    EXPECT_EQ(VarToInt32(Variant::Currency(25000)), 2);   // 2.5
    EXPECT_EQ(VarToInt32(Variant::Currency(35000)), 4);   // 3.5
    // One ten-thousandth past the tie is enough to round away from 2.
    EXPECT_EQ(VarToInt32(Variant::Currency(-25001)), -3); // -2.5001
    // This tie rounds to 2147483648, one more than an Integer holds.
    EXPECT_THROW(VarToInt32(Variant::Double(2147483647.5)), EVariantOverflowError);
    // NaN counts as a value out of range, not as a type that cannot be converted.
    EXPECT_THROW(VarToInt32(Variant::Double(NAN)), EVariantOverflowError);
    EXPECT_EQ(VarToCurrency(Variant(u"0.00005")), 0);           // exact text: ties to even
    // The text is 1.5 units of a ten-thousandth, and the even neighbour is 2.
    EXPECT_EQ(VarToCurrency(Variant(u"0.00015")), 2);
    // This is the largest Currency value, and one more unit in the last place overflows. A double
    // could not tell the two texts apart, so they must not be read by way of one.
    EXPECT_EQ(VarToCurrency(Variant(u"922337203685477.5807")), INT64_MAX);
    EXPECT_THROW(VarToCurrency(Variant(u"922337203685477.5808")), EVariantOverflowError);
}

TEST(VariantConversion, TextsOfNumbersAndBack) {
    // Three hexadecimal prefixes are accepted in text, and the digits may be of either case.
    EXPECT_EQ(VarToInt32(Variant(u"$1F")), 31);
    EXPECT_EQ(VarToInt32(Variant(u"0x1f")), 31);
    EXPECT_EQ(VarToInt32(Variant(u"&HFF")), 255);
    EXPECT_EQ(VarToInt64(Variant(u"-12")), -12);
    EXPECT_EQ(VarToDouble(Variant(u"1.5E3")), 1500);
    // Words for truth values are read without regard to case or outer blanks; a number in text
    // works too, zero being False.
    EXPECT_FALSE(VarToBool(Variant(u" false ")));
    EXPECT_TRUE(VarToBool(Variant(u"TRUE")));
    EXPECT_FALSE(VarToBool(Variant(u"0")));
    EXPECT_EQ(VarToWideStr(Variant::Double(0.1)).View(), u"0.1");
    // A Double is written with at most fifteen significant digits.
    EXPECT_EQ(VarToWideStr(Variant::Double(1.0 / 3)).View(), u"0.333333333333333");
    // 1e15 would need sixteen digits before the point and so gets an exponent, while the fifteen
    // digits of the next value are written out.
    EXPECT_EQ(VarToWideStr(Variant::Double(1e15)).View(), u"1E15");
    EXPECT_EQ(VarToWideStr(Variant::Double(123456789012345.0)).View(), u"123456789012345");
    // On the small side 0.0001 is still written plainly, and a tenth of it switches to an
    // exponent.
    EXPECT_EQ(VarToWideStr(Variant::Double(0.0001)).View(), u"0.0001");
    EXPECT_EQ(VarToWideStr(Variant::Double(-0.00001)).View(), u"-1E-5");
    // A Single has to be written with fewer digits than a Double: widened first, 0.1f would show
    // as 0.100000001490116.
    EXPECT_EQ(VarToWideStr(Variant::Single(0.1f)).View(), u"0.1");
    EXPECT_EQ(VarToWideStr(Variant::Currency(-5)).View(), u"-0.0005");
    EXPECT_EQ(VarToWideStr(Variant::Date(0.25)).View(), u"6:00:00 AM");  // day 0: the time alone
    EXPECT_EQ(VarToWideStr(Variant::Date(45429)).View(), u"5/17/2024");  // midnight: the date alone
    // VarToStr gives empty text for Null, where VarToWideStr throws. Callers that may meet Null
    // have to choose between the two.
    EXPECT_EQ(VarToStr(Variant::Null()).View(), u"");
    EXPECT_THROW(VarToWideStr(Variant::Null()), EVariantTypeCastError);
}

TEST(VariantConversion, TheProcessSettingsDriveTheTexts) {
    // FormatSettings() gives access to the settings of the whole process, so a copy is kept and
    // put back at the end; other tests here expect the decimal point and dates such as 5/17/2024.
    // A failed EXPECT does not leave the test, so the restoring line is still reached.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ",";
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    FormatSettings().DateSeparator = ".";
    EXPECT_EQ(VarToWideStr(Variant::Double(2.5)).View(), u"2,5");
    EXPECT_EQ(VarToDouble(Variant(u"2,5")), 2.5);
    // Once the comma is the separator, a point is an error and not a second accepted form.
    EXPECT_THROW(VarToDouble(Variant(u"2.5")), EVariantTypeCastError);
    // The same day number, 45429, is written 5/17/2024 under the settings the other tests use.
    EXPECT_EQ(VarToDate(Variant(u"17.05.2024")), 45429);
    FormatSettings() = saved;
}

TEST(VariantConversion, ObjectsConvertThroughTheirDefaultMember) {
    auto obj = MakeCom<test::TCounted>(Variant::Int32(7));
    Variant v(static_cast<IDispatch*>(obj.Get()));
    EXPECT_EQ(VarToInt32(v), 7);
    EXPECT_EQ(VarToWideStr(v).View(), u"7");
    // Asking for an object returns the same object and does not read its default member.
    EXPECT_EQ(VarAsType(v, VT_DISPATCH).VDispatch, obj.Get());
    EXPECT_EQ(VarAsType(Variant(), VT_DISPATCH).VType, VT_DISPATCH);  // a reference to no object
    Variant nil = VarAsType(Variant(), VT_DISPATCH);
    // With no object there is no default member to read, so the result is a cast error and not
    // zero.
    EXPECT_THROW(VarToInt32(nil), EVariantTypeCastError);
    // Empty turns into a reference to nothing, but a number does not turn into an object.
    EXPECT_THROW(VarAsType(Variant::Int32(1), VT_DISPATCH), EVariantTypeCastError);
}

TEST(VariantConversion, ArraysConvertOnlyToThemselves) {
    Variant a = Variant::Array(SafeArray::CreateVector(VT_I4, 0, 2));
    EXPECT_EQ(VarAsType(a, VT_ARRAY | VT_I4).VType, VT_ARRAY | VT_I4);
    // Caught by hand because the message matters too: for an array it is a general sentence that
    // names no types, unlike the one castError builds. FAIL() ends the test if nothing is thrown.
    try {
        VarToInt32(a);
        FAIL();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_STREQ(e.what(), "Invalid variant type conversion");
    }
    // Elements are not converted one by one, so an array of another element type is refused.
    EXPECT_THROW(VarAsType(a, VT_ARRAY | VT_I2), EVariantTypeCastError);
}

// The general arithmetic: exact integers that widen instead of wrapping, and the other kinds.
TEST(VariantArithmetic, GeneralOperations) {
    struct Case {
        Variant a, b;
        TVarOp op;
        // The type prefix is what checks the widening: I8:2147483648 shows both the sum and that
        // it left 32 bits.
        const char* expected;
    };
    // Whole results take the first type that holds them: 3 + 4 of two Smallints is I4, 2147483647
    // + 1 is I8, INT64_MAX + 1 is UI8, and a product beyond that becomes R8. Two texts are joined
    // by Add but multiplied as numbers, and one text beside a number is read as a number. A date
    // less a date is a plain count of days, while a date and a number give a date. Null makes the
    // result Null.
    const Case cases[] = {
        {Variant::Int32(2147483647), Variant::Int32(1), TVarOp::Add, "I8:2147483648"},
        {Variant::Int16(3), Variant::Int16(4), TVarOp::Add, "I4:7"},
        {Variant::Int64(INT64_MAX), Variant::Int32(1), TVarOp::Add, "UI8:9223372036854775808"},
        {Variant::UInt64(5), Variant::Int32(10), TVarOp::Subtract, "I8:-5"},
        {Variant::Int64(INT64_MAX), Variant::Int64(INT64_MAX), TVarOp::Multiply, "R8:8.507059173023462e+37"},
        {Variant(u"ab"), Variant(u"cd"), TVarOp::Add, "BSTR:abcd"},
        {Variant(u"2"), Variant::Int32(3), TVarOp::Add, "R8:5"},
        {Variant(u"2"), Variant(u"3"), TVarOp::Multiply, "R8:6"},
        {Variant::Int32(7), Variant::Int32(2), TVarOp::Divide, "R8:3.5"},
        {Variant::Currency(15000), Variant::Int32(2), TVarOp::Multiply, "CY:3"},
        {Variant::Currency(15000), Variant::Currency(15000), TVarOp::Multiply, "CY:2.25"},
        {Variant::Currency(15000), Variant::Double(0.5), TVarOp::Add, "R8:2"},
        {Variant::Date(45429), Variant::Int32(1), TVarOp::Add, "DATE:45430"},
        {Variant::Date(45430.5), Variant::Date(45429), TVarOp::Subtract, "R8:1.5"},
        {Variant::Int32(1), Variant::Date(2), TVarOp::Subtract, "DATE:-1"},
        {Variant(), Variant(), TVarOp::Add, "I4:0"},
        {Variant::Null(), Variant::Int32(1), TVarOp::Add, "NULL"},
        {Variant::Double(7.5), Variant::Int32(2), TVarOp::IntDivide, "I4:4"},
        {Variant::Int32(INT32_MIN), Variant::Int32(-1), TVarOp::IntDivide, "I8:2147483648"},
        {Variant::Int32(-7), Variant::Int32(2), TVarOp::Modulus, "I4:-1"},
        {Variant::Int32(1), Variant::Int32(33), TVarOp::ShiftLeft, "I4:2"},
        {Variant::Int64(1), Variant::Int32(65), TVarOp::ShiftLeft, "I8:2"},
        {Variant::Int32(-1), Variant::Int32(28), TVarOp::ShiftRight, "I4:15"},
        {Variant::Bool(true), Variant::Bool(false), TVarOp::Or, "BOOL:True"},
        {Variant::Bool(true), Variant::Int32(6), TVarOp::And, "I4:6"},
        {Variant::UInt64(UINT64_MAX), Variant::Int32(1), TVarOp::Xor, "UI8:18446744073709551614"},
    };
    // Integer operations round a fractional operand first, so 7.5 divided by 2 is 8 / 2 = 4.
    // Modulus takes the sign of the left operand. Shift counts wrap at the operand's width: 33
    // shifts an Integer by 1, and 65 an Int64 by 1. Shifting right brings in zeros, so -1 by 28
    // leaves 15. True acts as -1, all bits set, so True And 6 is 6.
    for (const Case& c : cases) {
        // VarBinaryOp puts the result in its left operand, so it works on a copy and the case
        // stays whole for the failure message.
        Variant r = c.a;
        VarBinaryOp(r, c.b, c.op);
        EXPECT_EQ(ShowVariant(r), c.expected) << ShowVariant(c.a) << " op" << int(c.op) << " " << ShowVariant(c.b);
    }
}

TEST(VariantArithmetic, FailuresRaiseTheRightClasses) {
    // The left operand is taken by value because the operation overwrites it, which also lets
    // temporaries be passed.
    auto run = [](Variant a, const Variant& b, TVarOp op) { VarBinaryOp(a, b, op); };
    EXPECT_THROW(run(Variant::Int32(1), Variant::Int32(0), TVarOp::IntDivide), EDivByZero);
    EXPECT_THROW(run(Variant::Int32(1), Variant::Int32(0), TVarOp::Modulus), EDivByZero);
    // Divide works in floating point and so raises a different class than the integer division and
    // Modulus above.
    EXPECT_THROW(run(Variant::Int32(1), Variant::Int32(0), TVarOp::Divide), EZeroDivide);
    // Zero by zero has no defined result and is told apart from a nonzero number divided by zero.
    EXPECT_THROW(run(Variant::Double(0), Variant::Int32(0), TVarOp::Divide), EInvalidOp);
    EXPECT_THROW(run(Variant::Double(1e308), Variant::Double(10), TVarOp::Multiply), EOverflow);
    // Currency does not widen as integers do: one unit past INT64_MAX is an error.
    EXPECT_THROW(run(Variant::Currency(INT64_MAX), Variant::Currency(1), TVarOp::Add), EVariantOverflowError);
    // Text takes part in arithmetic, so the failure lies in reading this one as a number; the
    // Error value and the array below are refused as operands.
    EXPECT_THROW(run(Variant(u"x"), Variant::Int32(1), TVarOp::Add), EVariantTypeCastError);
    EXPECT_THROW(run(Variant::Error(1), Variant::Int32(1), TVarOp::Add), EVariantInvalidOpError);
    Variant arr = Variant::Array(SafeArray::CreateVector(VT_I4, 0, 1));
    EXPECT_THROW(run(arr, Variant::Int32(1), TVarOp::Add), EVariantInvalidOpError);
    // Run once more to read the message and the class name, which EXPECT_THROW does not look at.
    try {
        run(Variant::Int32(1), Variant::Int32(0), TVarOp::IntDivide);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Division by zero");
        EXPECT_EQ(e.ClassName(), "EDivByZero");
    }
}

TEST(VariantArithmetic, NegationAndNot) {
    const struct {
        Variant v;
        // The first is what VarNeg must leave, the second what VarNot must leave.
        const char *neg, *inv;
    } cases[] = {
        {Variant(), "I4:0", "I4:-1"},
        {Variant::Null(), "NULL", "NULL"},
        {Variant::Int16(-32768), "I2:-32768", "I2:32767"},
        {Variant::Int32(INT32_MIN), "I4:-2147483648", "I4:2147483647"},
        {Variant::Bool(true), "I2:-1", "BOOL:False"},
        {Variant::Byte(5), "I2:-5", "UI1:250"},
        {Variant::Word(5), "I4:-5", "UI2:65530"},
        {Variant::LongWord(0x80000000u), "I8:-2147483648", "UI4:2147483647"},
        {Variant::Int64(INT64_MIN), "I8:-9223372036854775808", "I8:9223372036854775807"},
        {Variant::UInt64(9223372036854775808u), "I8:-9223372036854775808", "UI8:9223372036854775807"},
        {Variant::Double(2.5), "R8:-2.5", "I4:-3"},
        {Variant::Double(1e12), "R8:-1e+12", "I8:-1000000000001"},
        {Variant::Currency(35000), "CY:-3.5", "I4:-5"},
        {Variant(u"4"), "R8:-4", "I4:-5"},
    };
    // Negation keeps a signed integer's type and wraps at its lowest value, so -32768 stays
    // -32768, while an unsigned one moves to a wider signed type or, for UInt64, to I8. Not keeps
    // the width of an integer, so Byte 5 gives 255 - 5 = 250. Other numbers are rounded to an
    // integer first: 2.5 becomes 2 and then -3, and 3.5 becomes 4 and then -5.
    for (const auto& c : cases) {
        // Both operations change their argument in place, so each gets its own copy.
        Variant n = c.v, i = c.v;
        VarNeg(n);
        VarNot(i);
        EXPECT_EQ(ShowVariant(n), c.neg) << ShowVariant(c.v);
        EXPECT_EQ(ShowVariant(i), c.inv) << ShowVariant(c.v);
    }
}

TEST(VariantCompare, Table) {
    using enum TVarCompare;
    // Both objects have the default value 3, so a comparison by value would call them equal and
    // one by identity would not.
    auto obj = MakeCom<test::TCounted>(Variant::Int32(3));
    auto other = MakeCom<test::TCounted>(Variant::Int32(3));
    Variant o1(static_cast<IDispatch*>(obj.Get())), o2(static_cast<IDispatch*>(other.Get()));
    // Signed and unsigned integers compare by value, so UINT64_MAX is greater than -1 although
    // their 64-bit patterns are the same. Null equals itself, differs from 0 and sorts below
    // numbers. Empty takes the neutral value of the other side, be it empty text, 0 or False. NaN
    // is not equal even to itself, so NotEqual must hold for it.
    const struct {
        Variant a, b;
        TVarCompare op;
        bool expected;
    } cases[] = {
        {Variant::Int32(2), Variant::Double(2.0), Equal, true},
        {Variant::Int64(INT64_MAX), Variant::Int64(INT64_MAX - 1), Greater, true},  // exact, not via double
        {Variant::UInt64(UINT64_MAX), Variant::Int32(-1), Greater, true},
        {Variant(u"abc"), Variant(u"abd"), Less, true},
        {Variant(u"B"), Variant(u"a"), Less, true},  // code units, case-sensitive
        {Variant(u"10"), Variant::Int32(9), Greater, true},  // as numbers
        {Variant::Bool(false), Variant::Bool(true), Less, true},
        {Variant::Bool(true), Variant::Int32(0), Less, true},  // True is -1 against a number
        {Variant::Null(), Variant::Null(), Equal, true},
        {Variant::Null(), Variant::Int32(0), Equal, false},
        {Variant::Null(), Variant::Int32(-100), Less, true},
        {Variant(), Variant(u""), Equal, true},
        {Variant(), Variant::Int32(0), Equal, true},
        {Variant(), Variant::Bool(false), Equal, true},
        {Variant::Currency(15000), Variant::Double(1.5), Equal, true},
        {Variant::Currency(10000), Variant::Int32(1), Equal, true},
        {Variant::Date(45429), Variant(u"5/17/2024"), Equal, true},
        {Variant::Double(NAN), Variant::Double(NAN), Equal, false},
        {Variant::Double(NAN), Variant::Double(NAN), NotEqual, true},
        {o1, o1, Equal, true},
        {o1, o2, Equal, false},  // equal contents, different objects
        {o1, Variant::Int32(3), Equal, true},  // against a value: the default member
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarCompare(c.a, c.b, c.op), c.expected) << ShowVariant(c.a) << " " << int(c.op) << " " << ShowVariant(c.b);
    // Text that is no number cannot be compared with one: the call throws and does not just answer
    // that they differ.
    EXPECT_THROW(VarCompare(Variant(u"x"), Variant::Int32(1), Equal), EVariantTypeCastError);
    Variant arr = Variant::Array(SafeArray::CreateVector(VT_I4, 0, 1));
    // Arrays are refused even when both sides are the same array.
    EXPECT_THROW(VarCompare(arr, arr, Equal), EVariantInvalidOpError);
}

}  // namespace
}  // namespace nc
