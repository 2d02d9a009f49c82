/*
 * Implements the built-in System unit that scripts call: its types, its arithmetic, string, file
 * and random-number routines, and the conversions between native values and Variants. Registration
 * code pairs each script name with a small routine; on a call the routine unwraps its Variant
 * arguments with a FromVar or VarTo conversion, works on native values and wraps the result with a
 * ToVar. Routines with var parameters write back through SetVar, and record fields are changed
 * inside the wrapper that holds the record. Wrapper classes are function-local statics, so each is
 * built on first use and keeps one address. The random generator and the fallback file system are
 * shared by the whole process and work under their own locks.
 */
#include "scriptengine/NSSystemWrappers.h"

#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

namespace {

// Gives every routine the one signature the registration calls expect: the call target, the
// arguments, their count and whether a property is being read. When a property or field is
// written, the new value is the last argument, a[n - 1]. The parameters are marked maybe_unused
// because many bodies need only one or two of them.
#define NC_ROUTINE(Name)                                                                                    \
    Variant Name([[maybe_unused]] TNSInvokeTarget& t, [[maybe_unused]] Variant* a, [[maybe_unused]] int n, \
                 [[maybe_unused]] bool isGet)

// Follows a by-reference argument to the script's variable. The index is not checked against n, so
// a routine may use it only for arguments that its registered count, or its own test of n,
// guarantees.
const Variant& Arg(Variant* a, int i) { return a[i].Deref(); }

// A var argument takes the result only when the script passed a variable.
void SetVar(Variant& arg, Variant v) {
    if (arg.IsRef()) arg.Deref() = std::move(v);
}

// Returns a reference into the wrapper, so an assignment through it changes the record the script
// holds, not a copy. The dynamic_cast also turns down a null wrapper or a record of another native
// type, both with a cast error.
template <class TValue>
TValue& RecordValue(TNSInvokeTarget& t) {
    auto* w = dynamic_cast<TNSRecordOf<TValue>*>(t.Wrapper);
    if (!w) VarCastError();
    return w->FValue;
}

// For members that need a live instance; a call made on a class reference alone ends in a cast
// error.
TObject& ObjectOf(TNSInvokeTarget& t) {
    if (!t.Object) VarCastError();
    return *t.Object;
}

// Lets class functions work on a class reference and on an instance alike. The class reference
// wins; otherwise the object's run-time class is used, which may be a descendant of the class the
// member was declared in.
const TNSClassInfo& ClassOf(TNSInvokeTarget& t) {
    if (t.Class) return *t.Class;
    if (t.Object) return t.Object->ClassType();
    VarCastError();
}

// Tells which values Str and Sqr may treat as whole numbers without going through double.
// Booleans, currency and dates answer false.
bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8: return true;
        default: return false;
    }
}

// A floating result that left the numbers without a reason in its argument is an error, as the
// floating-point unit's exceptions make it.
double Checked(double x, double r) {
    // x is the argument and r the result computed from it. Sqrt(-1) gives NaN from a number and
    // raises EInvalidOp; Exp(1000) gives infinity from a finite value and raises EOverflow. A NaN
    // or infinity that was already in the argument passes through.
    if (std::isnan(r) && !std::isnan(x)) throw EInvalidOp("Invalid floating point operation");
    if (std::isinf(r) && std::isfinite(x)) throw EOverflow("Floating point overflow");
    return r;
}

// The cast drops any fraction, so callers round or truncate first.
int64_t ToInt64Checked(double r) {
    // The upper bound is exclusive because 2^63 itself does not fit, while the largest int64 has
    // no exact double. The test is written as a negation so that NaN, which fails every
    // comparison, is rejected too; casting such values would be undefined.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EInvalidOp("Invalid floating point operation");
    return int64_t(r);
}

// Called before or while a string grows, so that an excessive length requested by a script ends in
// bad_alloc. Negative values pass, which lets NSStrText hand over its -1 for "no width".
void CheckLength(int64_t length) {
    if (length > int64_t(kNSMaxStringLength)) throw std::bad_alloc();
}

// Random numbers: the run-time library's linear congruential generator, one per process.
struct TRandom {
    // Guards Seed. Next does not take it, so each caller must hold it around its whole use of the
    // generator.
    std::mutex Lock;
    uint32_t Seed = 0;
    // The arithmetic wraps modulo 2^32, and the new seed is itself the random number. From seed 0
    // the first call gives 1 and the second 0x08088406.
    uint32_t Next() {
        Seed = Seed * 0x08088405u + 1u;
        return Seed;
    }
};

// Allocated once and never destroyed, so a routine that still runs while the process shuts down
// finds it intact.
TRandom& Generator() {
    static TRandom* r = new TRandom;
    return *r;
}

// I/O errors: the platform's error numbers and the run-time library's texts.
[[noreturn]] void RaiseIOError(int err) {
    // Callers pass errno straight after the failed call, before anything else can overwrite it.
    // ENOENT becomes 3 and reads "Invalid filename"; EEXIST becomes 183, which has no text of its
    // own and reads "I/O error 183". Numbers without a case are passed on unchanged.
    int code;
    switch (err) {
        case ENOENT: code = 3; break;
        case ENOTDIR: code = 267; break;
        case EACCES:
        case EPERM:
        case EROFS: code = 5; break;
        case EEXIST: code = 183; break;
        case ENOTEMPTY: code = 145; break;
        case EBUSY: code = 32; break;
        case ENAMETOOLONG: code = 206; break;
        case EMFILE: code = 4; break;
        case ENOSPC: code = 112; break;
        default: code = err; break;
    }
    std::string message;
    switch (code) {
        case 2: message = "File not found"; break;
        case 3: message = "Invalid filename"; break;
        case 4: message = "Too many open files"; break;
        case 5: message = "File access denied"; break;
        default: message = fmt::sprintf("I/O error %d", code); break;
    }
    throw EInOutError(message, code);
}

// Picks the file system of the control that the unit instance belongs to, so its current directory
// is separate from that of other controls. Without a unit, a control or a file system in it, the
// process-wide one serves; it starts in the directory that was current at its first use.
TNSFileSystem& FileSystemOf(TNSInvokeTarget& t) {
    auto* unit = dynamic_cast<TNSUnitWrapper*>(t.Wrapper);
    TNSScriptControlBase* control = unit ? unit->ScriptControl() : nullptr;
    if (control && control->FileSystem) return *control->FileSystem;
    static TNSFileSystem* process = new TNSFileSystem(std::filesystem::current_path());
    return *process;
}

}  // namespace

// File system

TNSFileSystem::TNSFileSystem(std::filesystem::path current) : current_(std::move(current)) {}

// Reads current_, so the caller must hold lock_. The result is absolute, with "." and ".." folded
// by text alone, without following symbolic links: "../x" in /home/u gives /home/x.
std::filesystem::path TNSFileSystem::Resolve(const std::string& path) const {
    // The system calls take a C string and would stop at an embedded NUL, acting on a shorter path
    // than the script named.
    if (path.find('\0') != std::string::npos) RaiseIOError(ENOENT);
    std::filesystem::path p(path);
    return (p.is_absolute() ? p : current_ / p).lexically_normal();
}

// Changes only this object's current directory; the process's own stays as it is. current_ is set
// last, so a path that is missing or not a directory raises an error and leaves the old one in
// force.
void TNSFileSystem::ChDir(const std::string& path) {
    std::lock_guard guard(lock_);
    std::filesystem::path p = Resolve(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) RaiseIOError(errno);
    if (!S_ISDIR(st.st_mode)) RaiseIOError(ENOTDIR);
    current_ = p;
}

// Creates one level only: a missing parent raises an error. The process's umask narrows the 0777.
void TNSFileSystem::MkDir(const std::string& path) {
    std::lock_guard guard(lock_);
    if (::mkdir(Resolve(path).c_str(), 0777) != 0) RaiseIOError(errno);
}

// Removes only an empty directory; one with entries in it raises I/O error 145 through ENOTEMPTY.
void TNSFileSystem::RmDir(const std::string& path) {
    std::lock_guard guard(lock_);
    if (::rmdir(Resolve(path).c_str()) != 0) RaiseIOError(errno);
}

std::string TNSFileSystem::GetDir() {
    std::lock_guard guard(lock_);
    std::string s = current_.string();
    // Normalising keeps a trailing slash, so after a change to "/tmp/" the answer is still "/tmp".
    // The size test leaves the root "/" whole.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Str

namespace {

// Decimal digits of a finite non-negative number: value = d[0].d[1..] x 10^e.
struct TDecimal {
    // The digits without the point: 120.5 is d = "1205" with e = 2.
    std::string d;
    int e = 0;
};

// Takes apart what to_chars writes in scientific form: "1.205e+02" gives the digits "1205" and the
// exponent 2.
TDecimal Parse(const char* first, const char* last) {
    TDecimal r;
    const char* p = first;
    for (; p < last && *p != 'e'; ++p)
        if (*p != '.') r.d += *p;
    // from_chars does not accept a plus sign, so "+" is stepped over, while "-" is left in place
    // for it to read.
    if (p < last) std::from_chars(p + (p[1] == '+' ? 2 : 1), last, r.e);
    return r;
}

// At least `wanted` significant digits where the number has them: the shortest digits that read
// back as the number when they suffice, else 17, which any double has.
TDecimal DigitsOf(double ax, int wanted) {
    // For 0.1 with one digit wanted the shortest form "1" is enough; with five wanted it is too
    // short, and the 17-digit form "10000000000000001" is taken. More than 17 digits are never
    // returned; RoundTo pads the rest. Zero gives the single digit "0".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific);
    TDecimal r = Parse(buf, res.ptr);
    if (wanted > int(r.d.size())) {
        res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 16);
        r = Parse(buf, res.ptr);
    }
    return r;
}

// Rounds half up to `count` significant digits (count may be 0: the first digit decides), padding
// with zeros.
void RoundTo(TDecimal& x, int count) {
    // Zero has no leading digit to round at, so it is only widened to the requested length, with
    // at least one digit kept.
    if (x.d == "0") {
        x.d.assign(size_t(std::max(count, 1)), '0');
        return;
    }
    // The first digit lies more than one place below the last one kept, so it cannot round up.
    // 0.004 to one decimal has e = -3 and count -1, and becomes zero.
    if (count < 0) {
        x.d = "0";
        return;
    }
    // Only the first dropped digit decides; the digits after it are not looked at, which is what
    // makes a half go up.
    if (int(x.d.size()) > count) {
        const bool up = x.d[size_t(count)] >= '5';
        x.d.resize(size_t(count));
        if (up) {
            // Carries through trailing nines. "996" cut to two digits gives "99" and a round-up:
            // the nines turn to "00", a 1 goes in front, the surplus last digit is dropped and e
            // grows by one, leaving "10".
            int i = count - 1;
            while (i >= 0 && x.d[size_t(i)] == '9') x.d[size_t(i--)] = '0';
            if (i >= 0) {
                ++x.d[size_t(i)];
            } else {
                x.d.insert(x.d.begin(), '1');
                // With count 0 the inserted 1 is the whole result and must stay: 0.06 to one
                // decimal starts as "6" with e = -2 and ends as "1" with e = -1, which is 0.1.
                if (count > 0) x.d.pop_back();
                ++x.e;
            }
        } else if (count == 0) {
            // Rounding away the only digits leaves zero, as for 0.04 to one decimal. The plain "0"
            // is what Fixed looks for.
            x.d = "0";
            return;
        }
    }
    if (int(x.d.size()) < count) x.d.append(size_t(count - int(x.d.size())), '0');
}

// Expects a finite v. A non-negative number gets a blank where the minus would stand, so both
// signs take the same width: 1234.5 with two fraction digits gives " 1.23E+003".
std::string Scientific(double v, int fracDigits) {
    TDecimal x = DigitsOf(std::fabs(v), fracDigits + 1);
    RoundTo(x, fracDigits + 1);
    if (x.d.find_first_not_of('0') == std::string::npos) x.e = 0;
    std::string s(1, std::signbit(v) ? '-' : ' ');
    s += x.d[0];
    s += '.';
    s.append(x.d, 1, std::string::npos);
    s += fmt::sprintf("E%c%03d", x.e < 0 ? '-' : '+', std::abs(x.e));
    return s;
}

// Expects a finite v. The first DigitsOf call serves to learn the exponent, from which the number
// of digits to keep follows as e + 1 + decimals. Rounding starts from the shortest digits where
// they suffice: 1.005 to two decimals has the digits "1005", keeps three and gives "1.01",
// although the binary value lies slightly below 1.005.
std::string Fixed(double v, int decimals) {
    TDecimal x = DigitsOf(std::fabs(v), 0);
    const bool zero = x.d == "0";
    if (!zero) {
        x = DigitsOf(std::fabs(v), x.e + 1 + decimals);
        RoundTo(x, x.e + 1 + decimals);
    }
    // The sign comes from the original value and stays even when every digit rounds away: -0.001
    // to two decimals reads "-0.00".
    std::string s = std::signbit(v) ? "-" : "";
    std::string digits = x.d == "0" || zero ? std::string() : x.d;
    const int e = digits.empty() ? 0 : x.e;
    // Places outside the kept digits read as zero, which fills the gap after the point. 0.05 to
    // two decimals has the digit "5" with e = -2: the tenths ask for index -1 and get '0', the
    // hundredths for index 0 and get '5'.
    auto digitAt = [&](int pos) {  // pos: the power of ten
        int i = e - pos;
        return i >= 0 && i < int(digits.size()) ? digits[size_t(i)] : '0';
    };
    if (e >= 0 && !digits.empty())
        for (int p = e; p >= 0; --p) s += digitAt(p);
    else
        s += '0';
    if (decimals > 0) {
        s += '.';
        for (int p = -1; p >= -decimals; --p) s += digitAt(p);
    }
    return s;
}

// NaN has to be tested first: it is not greater than 0 and would otherwise read as "-Inf".
std::string NonFinite(double v) { return std::isnan(v) ? "Nan" : v > 0 ? "+Inf" : "-Inf"; }

}  // namespace

// A negative width or decimals means "not given". A whole number without decimals is written
// exactly; other finite values get fixed notation when both are given and scientific notation
// otherwise.
WideString NSStrText(const Variant& value, int width, int decimals) {
    const Variant& x = value.Deref();
    CheckLength(width);
    std::string s;
    if (IsIntegerType(x.VType) && decimals < 0) {
        // VT_UI8 has a branch of its own because its upper half does not fit in the int64 used for
        // the other integer types.
        s = x.VType == VT_UI8 ? std::to_string(x.VUInt64) : std::to_string(VarToInt64(x));
    } else {
        const double v = VarToDouble(x);
        if (!std::isfinite(v))
            s = NonFinite(v);
        else if (decimals >= 0 && width >= 0) {
            // Fixed writes one character per decimal, so the count is bounded before the string is
            // built.
            CheckLength(decimals);
            s = Fixed(v, decimals);
        } else
            s = Scientific(v, width < 0 ? 16 : std::clamp(width - 8, 1, 16));
    }
    // The width is a minimum: 42 in width 5 gets three leading blanks, and longer text is never
    // cut. In scientific form the sign, first digit, point and three-digit exponent take 8
    // characters, hence the width - 8 above: 1.5 in width 10 gets two fraction digits and fills it
    // exactly as " 1.50E+000".
    if (width > int(s.size())) s.insert(0, size_t(width) - s.size(), ' ');
    return WideString::FromUtf8(s);
}

// Value wrappers

#define NC_VALUE_CLASS(Name, TypeName, Code)                                                 \
    const TNSPredTypeWrapperClass& Name::Class() {                                           \
        static const TNSPredTypeWrapperClass c(#Name, TypeName, Code);                       \
        return c;                                                                            \
    }

// Each line defines the Class() of one value type. The code describes the script type and need not
// match what ToVar produces: Single has VT_R4 but travels as a double, and Char has VT_BSTR while
// its ToVar gives a number. NativeInt and NativeUInt are 32 bits wide here whatever the platform's
// pointer size.
NC_VALUE_CLASS(Boolean_sw, u"Boolean", VT_BOOL)
NC_VALUE_CLASS(WordBool_sw, u"WordBool", VT_BOOL)
NC_VALUE_CLASS(Integer_sw, u"Integer", VT_I4)
NC_VALUE_CLASS(Cardinal_sw, u"Cardinal", VT_UI4)
NC_VALUE_CLASS(Int64_sw, u"Int64", VT_I8)
NC_VALUE_CLASS(UInt64_sw, u"UInt64", VT_UI8)
NC_VALUE_CLASS(NativeInt_sw, u"NativeInt", VT_I4)
NC_VALUE_CLASS(NativeUInt_sw, u"NativeUInt", VT_UI4)
NC_VALUE_CLASS(FixedInt_sw, u"FixedInt", VT_I4)
NC_VALUE_CLASS(FixedUInt_sw, u"FixedUInt", VT_UI4)
NC_VALUE_CLASS(Single_sw, u"Single", VT_R4)
NC_VALUE_CLASS(Double_sw, u"Double", VT_R8)
NC_VALUE_CLASS(Extended_sw, u"Extended", VT_R8)
NC_VALUE_CLASS(Currency_sw, u"Currency", VT_CY)
NC_VALUE_CLASS(Byte_sw, u"Byte", VT_UI1)
NC_VALUE_CLASS(Smallint_sw, u"Smallint", VT_I2)
NC_VALUE_CLASS(Shortint_sw, u"Shortint", VT_I1)
NC_VALUE_CLASS(Word_sw, u"Word", VT_UI2)
NC_VALUE_CLASS(Longword_sw, u"Longword", VT_UI4)
NC_VALUE_CLASS(Longint_sw, u"Longint", VT_I4)
NC_VALUE_CLASS(Char_sw, u"Char", VT_BSTR)
NC_VALUE_CLASS(AnsiChar_sw, u"AnsiChar", VT_BSTR)
NC_VALUE_CLASS(WideChar_sw, u"WideChar", VT_BSTR)
NC_VALUE_CLASS(String_sw, u"String", VT_BSTR)
NC_VALUE_CLASS(ShortString_sw, u"ShortString", VT_BSTR)
NC_VALUE_CLASS(AnsiString_sw, u"AnsiString", VT_BSTR)
NC_VALUE_CLASS(WideString_sw, u"WideString", VT_BSTR)
NC_VALUE_CLASS(UnicodeString_sw, u"UnicodeString", VT_BSTR)
NC_VALUE_CLASS(RawByteString_sw, u"RawByteString", VT_BSTR)
NC_VALUE_CLASS(TDateTime_sw, u"TDateTime", VT_DATE)
NC_VALUE_CLASS(Variant_sw, u"Variant", VT_VARIANT)
NC_VALUE_CLASS(OleVariant_sw, u"OleVariant", VT_VARIANT)

#undef NC_VALUE_CLASS

namespace {
// Script strings are wide, so a byte string in the ANSI code page passes through UTF-8 on its way
// in, and VarAnsi takes the same route back.
Variant AnsiVar(const std::string& ansi) { return Variant::FromUtf8(AnsiToUtf8(ansi)); }
std::string VarAnsi(const Variant& v) { return Utf8ToAnsi(VarToWideStr(v.Deref()).ToUtf8()); }
// Copies the value behind a reference, so the result no longer depends on the variable it came
// from.
Variant CopyOf(const Variant& v) {
    Variant r;
    VariantCopyInd(r, v);
    return r;
}
// Keeps the low 32 bits, so both -1 and 4294967295 give 0xFFFFFFFF. This reads back the unsigned
// types, whose ToVar hands the script a signed number.
uint32_t Low32(const Variant& v) { return uint32_t(uint64_t(VarToInt64(v.Deref()))); }
}  // namespace

Variant Boolean_sw::ToVar(bool v) { return Variant::Bool(v); }
bool Boolean_sw::FromVar(const Variant& v) { return VarToBool(v.Deref()); }
Variant WordBool_sw::ToVar(int16_t v) { return Variant::Bool(v != 0); }
// True is -1, all bits set, as automation's 16-bit booleans have it; ToVar accepts any non-zero
// value as true.
int16_t WordBool_sw::FromVar(const Variant& v) { return VarToBool(v.Deref()) ? -1 : 0; }
Variant Integer_sw::ToVar(int32_t v) { return Variant::Int32(v); }
int32_t Integer_sw::FromVar(const Variant& v) { return VarToInt32(v.Deref()); }
// The 32-bit unsigned types travel as Int32 with the same bits: 4294967295 appears to the script
// as -1, and Low32 restores it. Changing one direction alone would break the round trip.
Variant Cardinal_sw::ToVar(uint32_t v) { return Variant::Int32(int32_t(v)); }
uint32_t Cardinal_sw::FromVar(const Variant& v) { return Low32(v); }
Variant Int64_sw::ToVar(int64_t v) { return Variant::Int64(v); }
int64_t Int64_sw::FromVar(const Variant& v) { return VarToInt64(v.Deref()); }
Variant UInt64_sw::ToVar(uint64_t v) { return Variant::UInt64(v); }
uint64_t UInt64_sw::FromVar(const Variant& v) { return VarToUInt64(v.Deref()); }
Variant NativeInt_sw::ToVar(int32_t v) { return Variant::Int32(v); }
int32_t NativeInt_sw::FromVar(const Variant& v) { return VarToInt32(v.Deref()); }
Variant NativeUInt_sw::ToVar(uint32_t v) { return Variant::Int32(int32_t(v)); }
uint32_t NativeUInt_sw::FromVar(const Variant& v) { return Low32(v); }
Variant FixedInt_sw::ToVar(int32_t v) { return Variant::Int32(v); }
int32_t FixedInt_sw::FromVar(const Variant& v) { return VarToInt32(v.Deref()); }
Variant FixedUInt_sw::ToVar(uint32_t v) { return Variant::Int32(int32_t(v)); }
uint32_t FixedUInt_sw::FromVar(const Variant& v) { return Low32(v); }
Variant Single_sw::ToVar(float v) { return Variant::Double(double(v)); }
float Single_sw::FromVar(const Variant& v) { return float(VarToDouble(v.Deref())); }
Variant Double_sw::ToVar(double v) { return Variant::Double(v); }
double Double_sw::FromVar(const Variant& v) { return VarToDouble(v.Deref()); }
// The script's floating type is double, so precision beyond it is lost here.
Variant Extended_sw::ToVar(long double v) { return Variant::Double(double(v)); }
long double Extended_sw::FromVar(const Variant& v) { return VarToDouble(v.Deref()); }
// The int64 is the amount times 10000: 1.5 is held as 15000.
Variant Currency_sw::ToVar(int64_t v) { return Variant::Currency(v); }
int64_t Currency_sw::FromVar(const Variant& v) { return VarToCurrency(v.Deref()); }
Variant Byte_sw::ToVar(uint8_t v) { return Variant::Int32(v); }
// The types narrower than 32 bits convert to Int32 first and then keep the low bits without a
// range check: 300 becomes the Byte 44, and 200 becomes the Shortint -56.
uint8_t Byte_sw::FromVar(const Variant& v) { return uint8_t(VarToInt32(v.Deref())); }
Variant Smallint_sw::ToVar(int16_t v) { return Variant::Int32(v); }
int16_t Smallint_sw::FromVar(const Variant& v) { return int16_t(VarToInt32(v.Deref())); }
Variant Shortint_sw::ToVar(int8_t v) { return Variant::Int32(v); }
int8_t Shortint_sw::FromVar(const Variant& v) { return int8_t(VarToInt32(v.Deref())); }
Variant Word_sw::ToVar(uint16_t v) { return Variant::Int32(v); }
uint16_t Word_sw::FromVar(const Variant& v) { return uint16_t(VarToInt32(v.Deref())); }
Variant Longword_sw::ToVar(uint32_t v) { return Variant::Int32(int32_t(v)); }
uint32_t Longword_sw::FromVar(const Variant& v) { return Low32(v); }
Variant Longint_sw::ToVar(int32_t v) { return Variant::Int32(v); }
int32_t Longint_sw::FromVar(const Variant& v) { return VarToInt32(v.Deref()); }
// The character types cross as the number of their code unit, not as text: 'A' is 65 in both
// directions.
Variant Char_sw::ToVar(char16_t v) { return Variant::Int32(v); }
char16_t Char_sw::FromVar(const Variant& v) { return char16_t(VarToInt32(v.Deref())); }
Variant AnsiChar_sw::ToVar(uint8_t v) { return Variant::Int32(v); }
uint8_t AnsiChar_sw::FromVar(const Variant& v) { return uint8_t(VarToInt32(v.Deref())); }
Variant WideChar_sw::ToVar(char16_t v) { return Variant::Int32(v); }
char16_t WideChar_sw::FromVar(const Variant& v) { return char16_t(VarToInt32(v.Deref())); }
Variant String_sw::ToVar(WideString v) { return Variant(std::move(v)); }
WideString String_sw::FromVar(const Variant& v) { return VarToWideStr(v.Deref()); }
Variant ShortString_sw::ToVar(std::string v) { return AnsiVar(v); }
std::string ShortString_sw::FromVar(const Variant& v) { return VarAnsi(v); }
Variant AnsiString_sw::ToVar(std::string v) { return AnsiVar(v); }
std::string AnsiString_sw::FromVar(const Variant& v) { return VarAnsi(v); }
Variant WideString_sw::ToVar(WideString v) { return Variant(std::move(v)); }
WideString WideString_sw::FromVar(const Variant& v) { return VarToWideStr(v.Deref()); }
Variant UnicodeString_sw::ToVar(WideString v) { return Variant(std::move(v)); }
WideString UnicodeString_sw::FromVar(const Variant& v) { return VarToWideStr(v.Deref()); }
Variant RawByteString_sw::ToVar(std::string v) { return AnsiVar(v); }
std::string RawByteString_sw::FromVar(const Variant& v) { return VarAnsi(v); }
Variant TDateTime_sw::ToVar(TDateTime v) { return Variant::Date(v.Value); }
TDateTime TDateTime_sw::FromVar(const Variant& v) { return TDateTime(VarToDate(v.Deref())); }
Variant Variant_sw::ToVar(Variant v) { return CopyOf(v); }
Variant Variant_sw::FromVar(const Variant& v) { return CopyOf(v); }
Variant OleVariant_sw::ToVar(Variant v) { return CopyOf(v); }
Variant OleVariant_sw::FromVar(const Variant& v) { return CopyOf(v); }

// Records

namespace {

// One template serves all record types here: TValue is the native record, and the differing member
// lists come in as a plain function pointer, which may be null for a type with no members.
template <class TValue>
class TRecordClass : public TNSRecordWrapperClass {
public:
    using TAdd = void (*)(TNSRecordWrapperData&);
    TRecordClass(const char* className, const char16_t* typeName, TAdd add)
        : TNSRecordWrapperClass(className, typeName), add_(add) {}
    void AddMembers(TNSRecordWrapperData& data) const override {
        if (add_) add_(data);
    }
    // TValue{} value-initialises, so a new plain record starts zeroed instead of with stray memory
    // contents.
    ComPtr<TNSTypeWrapper> Create() const override {
        return ComPtr<TNSTypeWrapper>(new TNSRecordOf<TValue>(*this, TValue{}));
    }

private:
    TAdd add_;
};

// Copies v into a new wrapper; later changes to the native value do not reach the script's record.
// The ComPtr holds the wrapper until RecordToVar has made the Variant.
template <class W>
Variant RecordVar(const typename W::TValue& v) {
    ComPtr<TNSRecordWrapper> w(new TNSRecordOf<typename W::TValue>(W::Class(), v));
    return RecordToVar(w.Get());
}

// The static_cast checks nothing itself: it rests on VarToRecord having matched the value to
// W::Class(). The record is returned by value, so the caller gets a copy apart from the script's.
template <class W>
typename W::TValue RecordFromVar(const Variant& v) {
    return static_cast<TNSRecordOf<typename W::TValue>*>(VarToRecord(W::Class(), v))->FValue;
}

// The new wrapper has its own value, so writing a field of the copy leaves the original as it was.
template <class W>
NC_ROUTINE(RecordCopy) {
    return RecordVar<W>(RecordValue<typename W::TValue>(t));
}

template <class W>
NC_ROUTINE(RecordCreate) {
    return RecordVar<W>(typename W::TValue{});
}

// A field of a record value, read and written in place: C its native type, W its value wrapper.
template <class TRec, auto Member, class W>
NC_ROUTINE(RecordField) {
    auto& field = RecordValue<TRec>(t).*Member;
    if (isGet) return W::ToVar(field);
    field = W::FromVar(a[n - 1]);
    return {};
}

// A field of the Variant record's bytes: raw bytes at its offset, never a live value.
template <size_t Offset, class C, class W>
NC_ROUTINE(VarDataField) {
    // Stops the build when a field registered below would reach past the end of the byte array.
    static_assert(Offset + sizeof(C) <= sizeof(TVarDataBytes::Bytes));
    uint8_t* bytes = RecordValue<TVarDataBytes>(t).Bytes + Offset;
    C v;
    if (isGet) {
        // memcpy reads the field at any alignment and without treating the bytes as a live object
        // of type C; the write below does the same in reverse.
        std::memcpy(&v, bytes, sizeof v);
        return W::ToVar(v);
    }
    v = W::FromVar(a[n - 1]);
    std::memcpy(bytes, &v, sizeof v);
    return {};
}

NC_ROUTINE(GuidEmpty) { return RecordVar<TGUID_sw>(GUID{}); }

NC_ROUTINE(PtrCreate) {
    // Registered with a variable argument count, so the upper limit has to be tested here. Either
    // accepted form, no argument or a zero, gives the null pointer.
    if (n > 1) ArgCountError("Create");
    if (n == 1 && VarToInt64(Arg(a, 0)) != 0) VarCastError();  // no address comes from a script
    return RecordVar<TPtrWrapper_sw>(0);
}
// The script's NativeInt has 32 bits, so only the low 32 bits of the pointer value are returned.
NC_ROUTINE(PtrToInteger) { return NativeInt_sw::ToVar(int32_t(RecordValue<uintptr_t>(t))); }
NC_ROUTINE(PtrNil) { return RecordVar<TPtrWrapper_sw>(0); }

}  // namespace

const TNSRecordWrapperClass& TGUID_sw::Class() {
    // The member list refers to TGUID_sw::Class() itself. That works because the constructor only
    // stores the lambda; running it there would re-enter the initialisation of this same static,
    // which is undefined. The other record classes with a Copy member follow the same rule.
    static const TRecordClass<GUID> c("TGUID_sw", u"TGUID", [](TNSRecordWrapperData& d) {
        // Copy carries the whole GUID, including Data4, which is not among the fields a script can
        // name.
        d.AddFunction(u"Copy", &RecordCopy<TGUID_sw>, &TGUID_sw::Class(), 0, false);
        d.AddField(u"D1", &RecordField<GUID, &GUID::Data1, Longword_sw>, &Longword_sw::Class());
        d.AddField(u"D2", &RecordField<GUID, &GUID::Data2, Word_sw>, &Word_sw::Class());
        d.AddField(u"D3", &RecordField<GUID, &GUID::Data3, Word_sw>, &Word_sw::Class());
        d.AddConstructor(u"Create", &RecordCreate<TGUID_sw>, 0, false);
        d.AddClassFunction(u"Empty", &GuidEmpty, &TGUID_sw::Class(), 0, false);
    });
    return c;
}
Variant TGUID_sw::ToVar(const GUID& v) { return RecordVar<TGUID_sw>(v); }
GUID TGUID_sw::FromVar(const Variant& v) { return RecordFromVar<TGUID_sw>(v); }

const TNSRecordWrapperClass& TMethod_sw::Class() {
    static const TRecordClass<TMethod> c("TMethod_sw", u"TMethod", nullptr);  // nothing of it is published
    return c;
}
Variant TMethod_sw::ToVar(const TMethod& v) { return RecordVar<TMethod_sw>(v); }
TMethod TMethod_sw::FromVar(const Variant& v) { return RecordFromVar<TMethod_sw>(v); }

const TNSRecordWrapperClass& TVarRecord_sw::Class() {
    static const TRecordClass<TVarRecordBytes> c("TVarRecord_sw", u"TVarRecord", [](TNSRecordWrapperData& d) {
        d.AddFunction(u"Copy", &RecordCopy<TVarRecord_sw>, &TVarRecord_sw::Class(), 0, false);
        d.AddConstructor(u"Create", &RecordCreate<TVarRecord_sw>, 0, false);
    });
    return c;
}
Variant TVarRecord_sw::ToVar(const TVarRecordBytes& v) { return RecordVar<TVarRecord_sw>(v); }
TVarRecordBytes TVarRecord_sw::FromVar(const Variant& v) { return RecordFromVar<TVarRecord_sw>(v); }

const TNSRecordWrapperClass& TVarData_sw::Class() {
    static const TRecordClass<TVarDataBytes> c("TVarData_sw", u"TVarData", [](TNSRecordWrapperData& d) {
        d.AddField(u"VType", &VarDataField<0, uint16_t, Word_sw>, &Word_sw::Class());
        d.AddField(u"Reserved1", &VarDataField<2, uint16_t, Word_sw>, &Word_sw::Class());
        d.AddField(u"Reserved2", &VarDataField<4, uint16_t, Word_sw>, &Word_sw::Class());
        d.AddField(u"Reserved3", &VarDataField<6, uint16_t, Word_sw>, &Word_sw::Class());
        // From here on the fields all start at offset 8 and overlay one another, so writing one
        // changes what the others read: VInteger set to 65537 reads as 1 through VWord on a
        // little-endian machine. Setting a field does not update VType.
        d.AddField(u"VSmallInt", &VarDataField<8, int16_t, Smallint_sw>, &Smallint_sw::Class());
        d.AddField(u"VInteger", &VarDataField<8, int32_t, Integer_sw>, &Integer_sw::Class());
        d.AddField(u"VSingle", &VarDataField<8, float, Single_sw>, &Single_sw::Class());
        d.AddField(u"VDouble", &VarDataField<8, double, Double_sw>, &Double_sw::Class());
        d.AddField(u"VCurrency", &VarDataField<8, int64_t, Currency_sw>, &Currency_sw::Class());
        d.AddField(u"VDate", &VarDataField<8, TDateTime, TDateTime_sw>, &TDateTime_sw::Class());
        d.AddField(u"VError", &VarDataField<8, int32_t, Longint_sw>, &Longint_sw::Class());
        d.AddField(u"VBoolean", &VarDataField<8, int16_t, WordBool_sw>, &WordBool_sw::Class());
        d.AddField(u"VShortInt", &VarDataField<8, int8_t, Shortint_sw>, &Shortint_sw::Class());
        d.AddField(u"VByte", &VarDataField<8, uint8_t, Byte_sw>, &Byte_sw::Class());
        d.AddField(u"VWord", &VarDataField<8, uint16_t, Word_sw>, &Word_sw::Class());
        d.AddField(u"VLongWord", &VarDataField<8, uint32_t, Longword_sw>, &Longword_sw::Class());
        d.AddField(u"VInt64", &VarDataField<8, int64_t, Int64_sw>, &Int64_sw::Class());
        d.AddField(u"VUInt64", &VarDataField<8, uint64_t, UInt64_sw>, &UInt64_sw::Class());
        d.AddField(u"VRecord", &VarDataField<8, TVarRecordBytes, TVarRecord_sw>, &TVarRecord_sw::Class());
        d.AddFunction(u"Copy", &RecordCopy<TVarData_sw>, &TVarData_sw::Class(), 0, false);
        d.AddConstructor(u"Create", &RecordCreate<TVarData_sw>, 0, false);
    });
    return c;
}
Variant TVarData_sw::ToVar(const TVarDataBytes& v) { return RecordVar<TVarData_sw>(v); }
TVarDataBytes TVarData_sw::FromVar(const Variant& v) { return RecordFromVar<TVarData_sw>(v); }

const TNSRecordWrapperClass& TPtrWrapper_sw::Class() {
    static const TRecordClass<uintptr_t> c("TPtrWrapper_sw", u"TPtrWrapper", [](TNSRecordWrapperData& d) {
        d.AddFunction(u"ToInteger", &PtrToInteger, &NativeInt_sw::Class(), 0, false);
        d.AddFunction(u"Copy", &RecordCopy<TPtrWrapper_sw>, &TPtrWrapper_sw::Class(), 0, false);
        d.AddConstructor(u"Create", &PtrCreate, 0, true);
        d.AddClassProperty(u"NilValue", &PtrNil, &TPtrWrapper_sw::Class(), true, false, 0, false);
    });
    return c;
}
Variant TPtrWrapper_sw::ToVar(const uintptr_t& v) { return RecordVar<TPtrWrapper_sw>(v); }
uintptr_t TPtrWrapper_sw::FromVar(const Variant& v) { return RecordFromVar<TPtrWrapper_sw>(v); }

// The enumeration

namespace {
constexpr TNSEnumerator kLineBreaks[] = {{u"tlbsLF", 0}, {u"tlbsCRLF", 1}};
}  // namespace

const TNSEnumWrapperClass& TTextLineBreakStyle_sw::Class() {
    static const TNSEnumWrapperClass c("TTextLineBreakStyle_sw", u"TTextLineBreakStyle", kLineBreaks);
    return c;
}
// Keeps the low byte of the number. A value that has no name in kLineBreaks is passed on as it
// stands.
TTextLineBreakStyle TTextLineBreakStyle_sw::FromVar(const Variant& v) {
    return TTextLineBreakStyle(uint8_t(VarToInt32(v.Deref())));
}

// Root classes

namespace {

// For routines that act on the wrapper itself instead of the object inside it.
TNSClassWrapper& WrapperOf(TNSInvokeTarget& t) {
    auto* w = dynamic_cast<TNSClassWrapper*>(t.Wrapper);
    if (!w) VarCastError();
    return *w;
}

NC_ROUTINE(ObjClassType) { return TClass_sw::ToVar(&ObjectOf(t).ClassType()); }
// Serves both Free and Destroy. It goes through the wrapper and never asks for t.Object, so a
// wrapper without an object is not turned away by ObjectOf's cast error.
NC_ROUTINE(ObjFree) {
    WrapperOf(t).DropValue();
    return {};
}
// Works on a class reference or on an instance, whose class then decides what is made. A class
// without a Factory cannot be created from a script and raises an error naming it. The local
// reference keeps the new object alive until ObjectToVar has wrapped it.
NC_ROUTINE(ObjCreate) {
    const TNSClassInfo& c = ClassOf(t);
    if (!c.Factory) NSWrapperError(fmt::sprintf("Cannot create an instance of %s", c.Name));
    TObjectRef<TObject> obj = c.Factory();
    return ObjectToVar(obj.Get());
}
NC_ROUTINE(ObjClassName) { return String_sw::ToVar(WideString::FromUtf8(ClassOf(t).Name)); }
// The comparison ignores case, so "tobject" matches TObject.
NC_ROUTINE(ObjClassNameIs) {
    return Boolean_sw::ToVar(WideSameText(WideString::FromUtf8(ClassOf(t).Name).View(), VarToWideStr(Arg(a, 0)).View()));
}
NC_ROUTINE(ObjClassParent) { return TClass_sw::ToVar(ClassOf(t).Parent); }
NC_ROUTINE(ObjInstanceSize) { return Integer_sw::ToVar(int32_t(ClassOf(t).InstanceSize)); }
// An argument that yields no class answers False without looking at the target.
NC_ROUTINE(ObjInheritsFrom) {
    const TNSClassInfo* c = VarToClass(Arg(a, 0), nullptr);
    return Boolean_sw::ToVar(c && ClassOf(t).InheritsFrom(c));
}
NC_ROUTINE(ObjRefCount) { return Integer_sw::ToVar(ObjectOf(t).RefCount()); }

}  // namespace

void TObject_sw::AddMembers(TNSClassWrapperData& d) const {
    d.AddFunction(u"ClassType", &ObjClassType, &TClass_sw::Class(), 0, false);
    d.AddProcedure(u"Free", &ObjFree, 0, false);
    d.AddProcedure(u"Destroy", &ObjFree, 0, false);
    d.AddConstructor(u"Create", &ObjCreate, 0, false);
    d.AddClassFunction(u"ClassName", &ObjClassName, &String_sw::Class(), 0, false);
    d.AddClassFunction(u"ClassNameIs", &ObjClassNameIs, &Boolean_sw::Class(), 1, false);
    d.AddClassFunction(u"ClassParent", &ObjClassParent, &TClass_sw::Class(), 0, false);
    d.AddClassFunction(u"InstanceSize", &ObjInstanceSize, &Integer_sw::Class(), 0, false);
    d.AddClassFunction(u"InheritsFrom", &ObjInheritsFrom, &Boolean_sw::Class(), 1, false);
}

void TInterfacedObject_sw::AddMembers(TNSClassWrapperData& d) const {
    d.AddProperty(u"RefCount", &ObjRefCount, &Integer_sw::Class(), true, false, 0, false, false);
}

const TObject_sw& TObject_sw::Class() {
    static const TObject_sw c("TObject_sw", nullptr, &TObject::StaticClass());
    return c;
}
// Asking for the parent's Class() in the initialiser builds the parent first, so these functions
// may be called in any order.
const TInterfacedObject_sw& TInterfacedObject_sw::Class() {
    static const TInterfacedObject_sw c("TInterfacedObject_sw", &TObject_sw::Class(), &TInterfacedObject::StaticClass());
    return c;
}
const TAggregatedObject_sw& TAggregatedObject_sw::Class() {
    static const TAggregatedObject_sw c("TAggregatedObject_sw", &TObject_sw::Class(), &TAggregatedObject::StaticClass());
    return c;
}
const TContainedObject_sw& TContainedObject_sw::Class() {
    static const TContainedObject_sw c("TContainedObject_sw", &TAggregatedObject_sw::Class(),
                                       &TContainedObject::StaticClass());
    return c;
}
const TCustomAttribute_sw& TCustomAttribute_sw::Class() {
    static const TCustomAttribute_sw c("TCustomAttribute_sw", &TObject_sw::Class(), &TCustomAttribute::StaticClass());
    return c;
}
const TClass_sw& TClass_sw::Class() {
    static const TClass_sw c("TClass_sw", u"TClass", &TObject::StaticClass());
    return c;
}

// The System unit

namespace {

// The registration needs a plain function per type and has no place for extra data, so the type is
// baked in as a template argument.
template <class W>
NC_ROUTINE(TypeOf) {
    return TNSUnitWrapper::TypeToVar(&W::Class());
}

double Real(Variant* a, int i) { return VarToDouble(Arg(a, i)); }

// Works in double for every argument type, whereas Sqr keeps whole numbers whole.
NC_ROUTINE(SysAbs) {
    const Variant& x = Arg(a, 0);
    return Extended_sw::ToVar(std::fabs(VarToDouble(x)));
}
// In a single-byte code page a letter that UTF-8 encodes in two bytes therefore comes back as two
// characters.
NC_ROUTINE(SysAnsiToUtf8) {
    // The UTF-8 bytes, each taken as one character of the ANSI code page.
    return AnsiString_sw::ToVar(VarToWideStr(Arg(a, 0)).ToUtf8());
}
NC_ROUTINE(SysArcTan) { return Extended_sw::ToVar(std::atan(Real(a, 0))); }
NC_ROUTINE(SysAssert) {
    if (n < 1 || n > 2) ArgCountError("Assert");
    return {};
}
NC_ROUTINE(SysChDir) {
    FileSystemOf(t).ChDir(VarToUtf8(Arg(a, 0)));
    return {};
}
// Only the low 8 bits count: Chr(321) is Chr(65), "A". The result is a one-character string, not
// the number that Char_sw::ToVar would give.
NC_ROUTINE(SysChr) { return String_sw::ToVar(WideString(std::u16string(1, char16_t(VarToInt32(Arg(a, 0)) & 0xFF)))); }
// Rounds to the nearest whole number, and under the default rounding mode a half goes to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4. NaN and values beyond int64 raise EInvalidOp.
int64_t RoundedInt64(double x) { return ToInt64Checked(std::nearbyint(x)); }
NC_ROUTINE(SysCompToCurrency) {
    const int64_t v = RoundedInt64(Real(a, 0));
    // Tested before the multiplication, because signed overflow is undefined in C++. The largest
    // amount that passes is 922337203685477.
    if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) VarOverflowError();
    return Currency_sw::ToVar(v * 10000);
}
NC_ROUTINE(SysCompToDouble) { return Double_sw::ToVar(double(RoundedInt64(Real(a, 0)))); }
NC_ROUTINE(SysConcat) {
    std::u16string s;
    for (int i = 0; i < n; ++i) {
        s += VarToWideStr(Arg(a, i)).View();
        // Checked after each piece, so a long argument list stops at the first piece that goes
        // over the limit.
        CheckLength(int64_t(s.size()));
    }
    return String_sw::ToVar(WideString(s));
}
// Positions count from 1. An index below 1 is taken as 1 without shortening the count, so
// Copy('abcde', 0, 2) is "ab"; a count that runs past the end is cut, so Copy('abcde', 4, 10) is
// "de". The int64 variables keep the position arithmetic from overflowing.
NC_ROUTINE(SysCopy) {
    const WideString s = VarToWideStr(Arg(a, 0));
    int64_t index = std::max<int64_t>(VarToInt32(Arg(a, 1)), 1);
    int64_t count = VarToInt32(Arg(a, 2));
    const int64_t len = int64_t(s.Length());
    if (index > len || count <= 0) return String_sw::ToVar(WideString());
    count = std::min(count, len - index + 1);
    return String_sw::ToVar(WideString(s.View().substr(size_t(index - 1), size_t(count))));
}
NC_ROUTINE(SysCos) { return Extended_sw::ToVar(std::cos(Real(a, 0))); }
NC_ROUTINE(SysCurrencyToComp) {
    const int64_t scaled = VarToCurrency(Arg(a, 0));
    // Comp is a whole number: the currency amount rounded half to even.
    int64_t q = scaled / 10000, r = scaled % 10000;
    // Division truncates toward zero, so r has the sign of the amount and each direction needs its
    // own test. 2.5 has q = 2 and r = 5000 and stays 2; 3.5 has the odd q = 3 and becomes 4; -3.5
    // likewise becomes -4. Working on the scaled integer keeps the halves exact.
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (r < -5000 || (r == -5000 && (q & 1))) --q;
    SetVar(a[1], Double_sw::ToVar(double(q)));
    return {};
}
NC_ROUTINE(SysDelete) {
    const Variant& v = Arg(a, 0);
    std::u16string s(VarToWideStr(v).View());
    const int64_t index = VarToInt32(Arg(a, 1)), count = VarToInt32(Arg(a, 2));
    // Unlike Copy, an index below 1 is not moved up: with nothing to delete, the script's variable
    // is left untouched, type included.
    if (index < 1 || index > int64_t(s.size()) || count <= 0) return {};
    s.erase(size_t(index - 1), size_t(std::min<int64_t>(count, int64_t(s.size()) - index + 1)));
    SetVar(a[0], String_sw::ToVar(WideString(s)));
    return {};
}
NC_ROUTINE(SysDoubleToComp) {
    SetVar(a[1], Double_sw::ToVar(double(RoundedInt64(Real(a, 0)))));
    return {};
}
// Walks this thread's call frames and stops at the first that has exceptions on its stack, taking
// the last one pushed. Without a conversion hook on the machine, or when the hook yields nothing,
// the answer is nil, as it is when no exception is being handled.
NC_ROUTINE(SysExceptObject) {
    // The innermost exception a handler of this thread is taking, as the machine hands it to scripts.
    for (TNSCallStackFrame* f = TNSThread::ForSlot(0)->FCallStack; f; f = f->Next) {
        if (!f->X || f->X->ExcSt.empty()) continue;
        Variant r;
        if (f->VM && f->VM->FOnExceptionToVar) f->VM->FOnExceptionToVar(*f->VM, f->X->ExcSt.back().E, r);
        return r.IsEmpty() ? NilObject() : r;
    }
    return NilObject();
}
NC_ROUTINE(SysExp) {
    const double x = Real(a, 0);
    return Extended_sw::ToVar(Checked(x, std::exp(x)));
}
// The fraction keeps the sign: Frac(-2.75) is -0.75. modf would give 0 for an infinity, so a
// non-finite argument goes instead to Checked, where the finite 0 paired with a NaN always raises
// EInvalidOp.
NC_ROUTINE(SysFrac) {
    const double x = Real(a, 0);
    double ip;
    return Extended_sw::ToVar(std::isfinite(x) ? std::modf(x, &ip) : Checked(0, std::nan("")));
}
NC_ROUTINE(SysGetDir) {
    SetVar(a[1], String_sw::ToVar(WideString::FromUtf8(FileSystemOf(t).GetDir())));  // the drive means nothing here
    return {};
}
// The arguments are the text to insert, the target and the position. A position outside the target
// is moved to its nearest end: inserting "X" into "abc" at 10 gives "abcX". Empty text returns
// early and leaves the variable as it was.
NC_ROUTINE(SysInsert) {
    const WideString source = VarToWideStr(Arg(a, 0));
    std::u16string s(VarToWideStr(Arg(a, 1)).View());
    int64_t index = VarToInt32(Arg(a, 2));
    if (source.IsEmpty()) return {};
    CheckLength(int64_t(s.size()) + int64_t(source.Length()));
    index = std::clamp<int64_t>(index, 1, int64_t(s.size()) + 1);
    s.insert(size_t(index - 1), source.View());
    SetVar(a[1], String_sw::ToVar(WideString(s)));
    return {};
}
// Cuts toward zero, so -2.7 gives -2, and stays a floating number; that is why it needs no range
// check, while Trunc, which returns Int64, does.
NC_ROUTINE(SysInt) { return Extended_sw::ToVar(std::trunc(Real(a, 0))); }
// The argument is converted to text first, so Length(123) is 3. The count is in UTF-16 units, two
// for a character outside the basic plane.
NC_ROUTINE(SysLength) { return Integer_sw::ToVar(int32_t(VarToWideStr(Arg(a, 0)).Length())); }
NC_ROUTINE(SysLn) {
    const double x = Real(a, 0);
    // log(0) is minus infinity, which Checked would report as an overflow, so zero is caught
    // first. A negative argument gives NaN and raises EInvalidOp in Checked.
    if (x == 0) throw EZeroDivide("Floating point division by zero");
    return Extended_sw::ToVar(Checked(x, std::log(x)));
}
NC_ROUTINE(SysMaxInt) { return Integer_sw::ToVar(2147483647); }
NC_ROUTINE(SysMkDir) {
    FileSystemOf(t).MkDir(VarToUtf8(Arg(a, 0)));
    return {};
}
// Testing the low bit also works for negative numbers, where the remainder of -3 by 2 would be -1.
NC_ROUTINE(SysOdd) { return Boolean_sw::ToVar((VarToInt64(Arg(a, 0)) & 1) != 0); }
NC_ROUTINE(SysPi) { return Extended_sw::ToVar(3.1415926535897932385L); }
NC_ROUTINE(SysPos) {
    const WideString sub = VarToWideStr(Arg(a, 0)), s = VarToWideStr(Arg(a, 1));
    // find reports an empty text at the start, which would answer 1; this makes it 0, the same as
    // "not found".
    if (sub.IsEmpty()) return Integer_sw::ToVar(0);
    size_t p = s.View().find(sub.View());
    return Integer_sw::ToVar(p == std::u16string_view::npos ? 0 : int32_t(p + 1));
}
// Without an argument the result is a fraction from 0 up to but not including 1; with one it is a
// whole number from 0 to range - 1. The range is scaled by taking the high half of a 64-bit
// product: r = 2^31 with range 10 gives 5. A range of 0 or less answers 0 but still advances the
// generator.
NC_ROUTINE(SysRandom) {
    if (n > 1) ArgCountError("Random");
    TRandom& g = Generator();
    if (n == 0) {
        std::lock_guard guard(g.Lock);
        return Extended_sw::ToVar(double(g.Next()) / 4294967296.0);
    }
    const int32_t range = VarToInt32(Arg(a, 0));
    std::lock_guard guard(g.Lock);
    const uint32_t r = g.Next();
    return Integer_sw::ToVar(range <= 0 ? 0 : int32_t((uint64_t(r) * uint64_t(range)) >> 32));
}
// Takes the low 32 bits of the clock in microseconds. The seed is shared by the process, so this
// also changes the sequence other scripts draw from.
NC_ROUTINE(SysRandomize) {
    TRandom& g = Generator();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::lock_guard guard(g.Lock);
    g.Seed = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return {};
}
// Reads or replaces the current seed. Setting the same value again repeats the sequence, provided
// no other script draws numbers in between. The seed crosses as a signed number with the same
// bits.
NC_ROUTINE(SysRandSeed) {
    TRandom& g = Generator();
    std::lock_guard guard(g.Lock);
    if (isGet) return Integer_sw::ToVar(int32_t(g.Seed));
    g.Seed = uint32_t(Integer_sw::FromVar(a[n - 1]));
    return {};
}
NC_ROUTINE(SysRmDir) {
    FileSystemOf(t).RmDir(VarToUtf8(Arg(a, 0)));
    return {};
}
NC_ROUTINE(SysRound) { return Int64_sw::ToVar(RoundedInt64(Real(a, 0))); }
NC_ROUTINE(SysSetLength) {
    // A negative length counts as 0, and the limit is tested before the string is resized.
    const int64_t length = std::max<int64_t>(VarToInt64(Arg(a, 1)), 0);
    CheckLength(length);
    std::u16string s(VarToWideStr(Arg(a, 0)).View());
    s.resize(size_t(length), u'\0');  // new characters are zero, never what the memory held
    SetVar(a[0], String_sw::ToVar(WideString(s)));
    return {};
}
NC_ROUTINE(SysSin) { return Extended_sw::ToVar(std::sin(Real(a, 0))); }
NC_ROUTINE(SysSqr) {
    const Variant& x = Arg(a, 0);
    // VT_UI8 goes the floating way because its values may not fit in int64.
    if (IsIntegerType(x.VType) && x.VType != VT_UI8) {
        const int64_t v = VarToInt64(x);
        int64_t r;
        // Uses the smallest type that holds the product: 5 gives the Int32 25, and 50000 gives
        // 2500000000 as Int64. A product beyond 64 bits falls through to the floating calculation
        // below.
        if (!__builtin_mul_overflow(v, v, &r))
            return r >= INT32_MIN && r <= INT32_MAX ? Variant::Int32(int32_t(r)) : Variant::Int64(r);
    }
    const double v = VarToDouble(x);
    return Extended_sw::ToVar(Checked(v, v * v));
}
NC_ROUTINE(SysSqrt) {
    const double x = Real(a, 0);
    return Extended_sw::ToVar(Checked(x, std::sqrt(x)));
}
NC_ROUTINE(SysStr) {
    // The variable that receives the text is always last, so the count decides what lies between
    // it and the value: nothing, a width, or a width and decimals.
    if (n < 2 || n > 4) ArgCountError("Str");
    const int width = n >= 3 ? VarToInt32(Arg(a, 1)) : -1;
    const int decimals = n == 4 ? VarToInt32(Arg(a, 2)) : -1;
    // A width the script did give is raised to at least 0, because NSStrText reads a negative one
    // as "not given". Negative decimals are passed on and do mean that.
    SetVar(a[n - 1], String_sw::ToVar(NSStrText(Arg(a, 0), n >= 3 ? std::max(width, 0) : -1, decimals)));
    return {};
}
NC_ROUTINE(SysTrunc) { return Int64_sw::ToVar(ToInt64Checked(std::trunc(Real(a, 0)))); }

// Changes a copy and writes it back only after SetAddElem has succeeded, so an exception there
// leaves the script's variable as it was. Exclude works the same way.
NC_ROUTINE(SysInclude) {
    Variant set = Arg(a, 0);
    SetAddElem(set, Arg(a, 1));
    SetVar(a[0], std::move(set));
    return {};
}
NC_ROUTINE(SysExclude) {
    Variant set = Arg(a, 0);
    SetRemoveElem(set, Arg(a, 1));
    SetVar(a[0], std::move(set));
    return {};
}
NC_ROUTINE(SysSetIn) { return Boolean_sw::ToVar(SetIn(Arg(a, 0), Arg(a, 1))); }
NC_ROUTINE(SysSetMake) {
    std::vector<Variant> elems(a, a + n);
    return SetMake(elems.data(), n);
}
NC_ROUTINE(SysSetEmpty) { return SetEmpty(); }
// Registered under two names, ObjectIs and RecIs; IsOfType takes both kinds of value.
NC_ROUTINE(SysObjectIs) {
    bool r;
    IsOfType(Arg(a, 0), Arg(a, 1), r);
    return Boolean_sw::ToVar(r);
}
NC_ROUTINE(SysRecNew) {
    Variant r;
    NewRecord(Arg(a, 0), r);
    return r;
}
NC_ROUTINE(SysRecCopy) {
    Variant r;
    CopyRecord(Arg(a, 0), r);
    return r;
}
// The event value needs shared ownership of the control, but the unit hands out a raw pointer;
// weak_from_this recovers the shared reference. A unit without a control and a control no longer
// owned by anyone both end in the same error.
NC_ROUTINE(SysEventMake) {
    auto* unit = dynamic_cast<TNSUnitWrapper*>(t.Wrapper);
    TNSScriptControlBase* control = unit ? unit->ScriptControl() : nullptr;
    std::shared_ptr<TNSScriptControlBase> owner = control ? control->weak_from_this().lock() : nullptr;
    if (!owner) NSWrapperError("Object has been destroyed.");
    return TNSEventWrapper::ToVar(owner, VarToWideStr(Arg(a, 0)));
}

}  // namespace

void System_sw::AddMembers(TNSUnitWrapperData& d) const {
    // Each type is given together with the getter that returns it. The two must name the same
    // class: a mismatch would compile and hand the script a different type under that name.
    d.AddType(TObject_sw::Class(), &TypeOf<TObject_sw>);
    d.AddType(TInterfacedObject_sw::Class(), &TypeOf<TInterfacedObject_sw>);
    d.AddType(TAggregatedObject_sw::Class(), &TypeOf<TAggregatedObject_sw>);
    d.AddType(TContainedObject_sw::Class(), &TypeOf<TContainedObject_sw>);

    const TNSTypeWrapperClass* ext = &Extended_sw::Class();
    const TNSTypeWrapperClass* str = &String_sw::Class();
    // The number is how many arguments the routine reads by index without testing n, so it must
    // not be lower than the highest index used plus one. Where the last flag is true the count is
    // open, and the routine goes by n itself, as Concat, Random and Str do.
    d.AddFunction(u"Abs", &SysAbs, ext, 1, false);
    d.AddFunction(u"AnsiToUtf8", &SysAnsiToUtf8, &AnsiString_sw::Class(), 1, false);
    d.AddFunction(u"ArcTan", &SysArcTan, ext, 1, false);
    d.AddProcedure(u"Assert", &SysAssert, 0, true);
    d.AddProcedure(u"ChDir", &SysChDir, 1, false);
    d.AddFunction(u"Chr", &SysChr, &Char_sw::Class(), 1, false);
    d.AddFunction(u"CompToCurrency", &SysCompToCurrency, &Currency_sw::Class(), 1, false);
    d.AddFunction(u"CompToDouble", &SysCompToDouble, &Double_sw::Class(), 1, false);
    d.AddFunction(u"Concat", &SysConcat, str, 0, true);
    d.AddFunction(u"Copy", &SysCopy, str, 3, false);
    d.AddFunction(u"Cos", &SysCos, ext, 1, false);
    // Procedures with a var parameter count it as an argument too: CurrencyToComp reads a[0] and
    // writes its result to a[1].
    d.AddProcedure(u"CurrencyToComp", &SysCurrencyToComp, 2, false);
    d.AddProcedure(u"Delete", &SysDelete, 3, false);
    d.AddProcedure(u"DoubleToComp", &SysDoubleToComp, 2, false);
    d.AddFunction(u"ExceptObject", &SysExceptObject, &TObject_sw::Class(), 0, false);
    d.AddFunction(u"Exp", &SysExp, ext, 1, false);
    d.AddFunction(u"Frac", &SysFrac, ext, 1, false);
    d.AddProcedure(u"GetDir", &SysGetDir, 2, false);
    d.AddProcedure(u"Insert", &SysInsert, 3, false);
    d.AddFunction(u"Int", &SysInt, ext, 1, false);
    d.AddFunction(u"Length", &SysLength, &Integer_sw::Class(), 1, false);
    d.AddFunction(u"Ln", &SysLn, ext, 1, false);
    // Both constants share one routine, as Integer and Longint are both 32 bits wide here.
    d.AddConstant(u"MaxInt", &SysMaxInt, &Integer_sw::Class(), VT_I4);
    d.AddConstant(u"MaxLongint", &SysMaxInt, &Integer_sw::Class(), VT_I4);
    d.AddProcedure(u"MkDir", &SysMkDir, 1, false);
    d.AddFunction(u"Odd", &SysOdd, &Boolean_sw::Class(), 1, false);
    d.AddFunction(u"Pi", &SysPi, ext, 0, false);
    d.AddFunction(u"Pos", &SysPos, &Integer_sw::Class(), 2, false);
    d.AddFunction(u"Random", &SysRandom, ext, 0, true);
    d.AddProcedure(u"Randomize", &SysRandomize, 0, false);
    // One routine handles reading and assignment, told apart by isGet.
    d.AddVariable(u"RandSeed", &SysRandSeed, &Integer_sw::Class());
    d.AddProcedure(u"RmDir", &SysRmDir, 1, false);
    d.AddFunction(u"Round", &SysRound, &Int64_sw::Class(), 1, false);
    d.AddProcedure(u"SetLength", &SysSetLength, 2, false);
    d.AddFunction(u"Sin", &SysSin, ext, 1, false);
    d.AddFunction(u"Sqr", &SysSqr, ext, 1, false);
    d.AddFunction(u"Sqrt", &SysSqrt, ext, 1, false);
    d.AddProcedure(u"Str", &SysStr, 0, true);
    d.AddFunction(u"Trunc", &SysTrunc, &Int64_sw::Class(), 1, false);

    d.AddType(Boolean_sw::Class(), &TypeOf<Boolean_sw>);
    d.AddType(WordBool_sw::Class(), &TypeOf<WordBool_sw>);
    d.AddType(Integer_sw::Class(), &TypeOf<Integer_sw>);
    d.AddType(Cardinal_sw::Class(), &TypeOf<Cardinal_sw>);
    d.AddType(Int64_sw::Class(), &TypeOf<Int64_sw>);
    d.AddType(UInt64_sw::Class(), &TypeOf<UInt64_sw>);
    d.AddType(NativeInt_sw::Class(), &TypeOf<NativeInt_sw>);
    d.AddType(NativeUInt_sw::Class(), &TypeOf<NativeUInt_sw>);
    d.AddType(FixedInt_sw::Class(), &TypeOf<FixedInt_sw>);
    d.AddType(FixedUInt_sw::Class(), &TypeOf<FixedUInt_sw>);
    d.AddType(Single_sw::Class(), &TypeOf<Single_sw>);
    d.AddType(Double_sw::Class(), &TypeOf<Double_sw>);
    d.AddType(Extended_sw::Class(), &TypeOf<Extended_sw>);
    d.AddType(Currency_sw::Class(), &TypeOf<Currency_sw>);
    d.AddType(Byte_sw::Class(), &TypeOf<Byte_sw>);
    d.AddType(Smallint_sw::Class(), &TypeOf<Smallint_sw>);
    d.AddType(Shortint_sw::Class(), &TypeOf<Shortint_sw>);
    d.AddType(Word_sw::Class(), &TypeOf<Word_sw>);
    d.AddType(Longword_sw::Class(), &TypeOf<Longword_sw>);
    d.AddType(Longint_sw::Class(), &TypeOf<Longint_sw>);
    d.AddType(Char_sw::Class(), &TypeOf<Char_sw>);
    d.AddType(AnsiChar_sw::Class(), &TypeOf<AnsiChar_sw>);
    d.AddType(WideChar_sw::Class(), &TypeOf<WideChar_sw>);
    d.AddType(String_sw::Class(), &TypeOf<String_sw>);
    d.AddType(ShortString_sw::Class(), &TypeOf<ShortString_sw>);
    d.AddType(AnsiString_sw::Class(), &TypeOf<AnsiString_sw>);
    d.AddType(WideString_sw::Class(), &TypeOf<WideString_sw>);
    d.AddType(Variant_sw::Class(), &TypeOf<Variant_sw>);
    d.AddType(OleVariant_sw::Class(), &TypeOf<OleVariant_sw>);
    d.AddType(TGUID_sw::Class(), &TypeOf<TGUID_sw>);
    d.AddType(TVarRecord_sw::Class(), &TypeOf<TVarRecord_sw>);
    d.AddType(TVarData_sw::Class(), &TypeOf<TVarData_sw>);
    d.AddType(TTextLineBreakStyle_sw::Class(), &TypeOf<TTextLineBreakStyle_sw>);
    d.AddType(RawByteString_sw::Class(), &TypeOf<RawByteString_sw>);
    d.AddType(UnicodeString_sw::Class(), &TypeOf<UnicodeString_sw>);
    d.AddType(TCustomAttribute_sw::Class(), &TypeOf<TCustomAttribute_sw>);
    d.AddType(TPtrWrapper_sw::Class(), &TypeOf<TPtrWrapper_sw>);
    d.AddType(TMethod_sw::Class(), &TypeOf<TMethod_sw>);

    // Helpers for sets, type tests, records and events. Include and Exclude write their first
    // argument back, so a set that is not held in a variable is left unchanged.
    d.AddProcedure(u"Include", &SysInclude, 2, false);
    d.AddProcedure(u"Exclude", &SysExclude, 2, false);
    d.AddFunction(u"SetIn", &SysSetIn, &Boolean_sw::Class(), 2, false);
    d.AddFunction(u"SetMake", &SysSetMake, &Integer_sw::Class(), 0, true);
    d.AddFunction(u"SetEmpty", &SysSetEmpty, &Integer_sw::Class(), 0, false);
    d.AddFunction(u"ObjectIs", &SysObjectIs, &Boolean_sw::Class(), 2, false);
    d.AddFunction(u"RecIs", &SysObjectIs, &Boolean_sw::Class(), 2, false);
    // No result type is declared for RecNew and RecCopy; what they return follows from the type or
    // record passed in.
    d.AddFunction(u"RecNew", &SysRecNew, nullptr, 1, false);
    d.AddFunction(u"RecCopy", &SysRecCopy, nullptr, 1, false);
    d.AddFunction(u"EventMake", &SysEventMake, nullptr, 1, false);
}

const System_sw& System_sw::Class() {
    static const System_sw c("System_sw", nullptr);
    return c;
}

// Registers the unit and, separately, the four root object classes as class wrappers. All of them
// are function-local statics, so the registered references stay valid until the process ends. A
// control's AddAllUnits takes in registered units, so this has to run before it for scripts to get
// System that way.
void RegisterSystemUnit() {
    RegisterUnitWrapper(System_sw::Class());
    RegisterClassWrapper(TObject_sw::Class());
    RegisterClassWrapper(TInterfacedObject_sw::Class());
    RegisterClassWrapper(TAggregatedObject_sw::Class());
    RegisterClassWrapper(TContainedObject_sw::Class());
}

}  // namespace nc
