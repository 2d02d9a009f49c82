#pragma once
// Variant: the 16-byte automation value that every script value is. The layout is the Automation
// platform's VARIANT: a type code, three reserved words and eight bytes of payload. The payload
// fields are public, as in VARIANT, so that the byte-code machine reads and writes scalars without
// a call; ownership is kept by the methods:
//   - String (VT_BSTR) holds one reference to an immutable WideString buffer; copies share it.
//   - Object (VT_DISPATCH) and DataObject (VT_UNKNOWN) hold one counted interface reference.
//   - Arrays (VT_ARRAY | element type) own their SafeArray; a copy duplicates it.
//   - By-reference values (VT_BYREF | type) own nothing: they point at storage that outlives them.
//     VT_BYREF | VT_VARIANT is a reference cell; references may chain.
// Everything else is plain data. A moved-from Variant is Empty.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/automation/ComTypes.h"
#include "platform/automation/WideString.h"

namespace nc {

class IUnknown;
class IDispatch;
class SafeArray;

class Variant {
public:
    VARTYPE VType = VT_EMPTY;
    uint16_t Reserved1 = 0, Reserved2 = 0, Reserved3 = 0;
    union {
        int64_t VInt64 = 0;
        uint64_t VUInt64;
        int32_t VInteger;
        uint32_t VLongWord;
        int16_t VSmallInt;
        uint16_t VWord;
        int8_t VShortInt;
        uint8_t VByte;
        float VSingle;
        double VDouble;
        int64_t VCurrency;  // the amount x 10000
        double VDate;       // days since 1899-12-30; the fraction is the time of day
        int16_t VBoolean;   // VARIANT_TRUE (-1) or VARIANT_FALSE (0); any non-zero counts as True
        int32_t VError;
        WideStrRec* VOleStr;  // null for the empty string
        IDispatch* VDispatch;
        IUnknown* VUnknown;
        SafeArray* VArray;
        Variant* VRef;  // VT_BYREF | VT_VARIANT
        void* VByRef;   // VT_BYREF | any other type
    };

    constexpr Variant() noexcept {}
    Variant(const Variant& o) {
        if (Owns(o.VType))
            CopyFrom(o);
        else
            RawCopy(o);
    }
    Variant(Variant&& o) noexcept {
        RawCopy(o);
        o.VType = VT_EMPTY;
    }
    Variant& operator=(const Variant& o) {
        if (!Owns(VType) && !Owns(o.VType)) {
            RawCopy(o);
        } else if (this != &o) {
            Variant t(o);  // o may live inside what Clear releases
            Clear();
            RawCopy(t);
            t.VType = VT_EMPTY;
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            Variant t(static_cast<Variant&&>(o));
            Clear();
            RawCopy(t);
            t.VType = VT_EMPTY;
        }
        return *this;
    }
    ~Variant() {
        if (Owns(VType)) Release();
    }

    // Convenience constructors; other integer widths go through the named factories below.
    Variant(int32_t v) noexcept : VType(VT_I4) { VInteger = v; }  // NOLINT
    Variant(int64_t v) noexcept : VType(VT_I8) { VInt64 = v; }    // NOLINT
    Variant(double v) noexcept : VType(VT_R8) { VDouble = v; }    // NOLINT
    Variant(bool v) noexcept : VType(VT_BOOL) { VBoolean = v ? VARIANT_TRUE : VARIANT_FALSE; }  // NOLINT
    Variant(WideString s) noexcept : VType(VT_BSTR) { VOleStr = s.Detach(); }                  // NOLINT
    Variant(std::u16string_view s) : Variant(WideString(s)) {}                                  // NOLINT
    Variant(const char16_t* s) : Variant(WideString(s)) {}                                      // NOLINT
    explicit Variant(IDispatch* d) noexcept;  // adds a reference
    Variant(const char*) = delete;            // say Variant::FromUtf8 or u"..."
    template <class T>
    Variant(T*) = delete;  // no pointer may turn into a Boolean

    static Variant Null() noexcept { return Raw(VT_NULL, 0); }
    static Variant Int16(int16_t v) noexcept { return Raw(VT_I2, uint64_t(uint16_t(v))); }
    static Variant Int32(int32_t v) noexcept { return Raw(VT_I4, uint64_t(uint32_t(v))); }
    static Variant Int64(int64_t v) noexcept { return Raw(VT_I8, uint64_t(v)); }
    static Variant UInt64(uint64_t v) noexcept { return Raw(VT_UI8, v); }
    static Variant ShortInt(int8_t v) noexcept { return Raw(VT_I1, uint64_t(uint8_t(v))); }
    static Variant Byte(uint8_t v) noexcept { return Raw(VT_UI1, v); }
    static Variant Word(uint16_t v) noexcept { return Raw(VT_UI2, v); }
    static Variant LongWord(uint32_t v) noexcept { return Raw(VT_UI4, v); }
    static Variant Single(float v) noexcept {
        Variant r = Raw(VT_R4, 0);
        r.VSingle = v;
        return r;
    }
    static Variant Double(double v) noexcept { return Variant(v); }
    static Variant Currency(int64_t scaled) noexcept { return Raw(VT_CY, uint64_t(scaled)); }
    static Variant Date(double days) noexcept {
        Variant r(days);
        r.VType = VT_DATE;
        return r;
    }
    static Variant Bool(bool v) noexcept { return Variant(v); }
    static Variant Error(int32_t scode) noexcept { return Raw(VT_ERROR, uint64_t(uint32_t(scode))); }
    static Variant String(WideString s) noexcept { return Variant(std::move(s)); }
    static Variant FromUtf8(std::string_view utf8) { return Variant(WideString::FromUtf8(utf8)); }
    static Variant Dispatch(IDispatch* d) noexcept { return Variant(d); }
    static Variant Unknown(IUnknown* u) noexcept;  // adds a reference
    // Takes ownership of the array; the type is VT_ARRAY | its element type.
    static Variant Array(SafeArray* a) noexcept;
    static Variant Ref(Variant* target) noexcept {
        Variant r;
        r.VType = VT_BYREF | VT_VARIANT;
        r.VRef = target;
        return r;
    }

    // Releases what the value owns; Empty afterwards.
    void Clear() noexcept {
        if (Owns(VType)) Release();
        VType = VT_EMPTY;
        VInt64 = 0;
    }
    // Setters clear first; the whole payload is written, so equal values have equal bits.
    void SetEmpty() noexcept { Clear(); }
    void SetNull() noexcept { SetRaw(VT_NULL, 0); }
    void SetInt32(int32_t v) noexcept { SetRaw(VT_I4, uint64_t(uint32_t(v))); }
    void SetInt64(int64_t v) noexcept { SetRaw(VT_I8, uint64_t(v)); }
    void SetDouble(double v) noexcept {
        SetRaw(VT_R8, 0);
        VDouble = v;
    }
    void SetBool(bool v) noexcept { SetRaw(VT_BOOL, uint64_t(uint16_t(v ? VARIANT_TRUE : VARIANT_FALSE))); }
    void SetString(WideString s) noexcept {
        Clear();
        VType = VT_BSTR;
        VOleStr = s.Detach();
    }

    bool IsEmpty() const noexcept { return VType == VT_EMPTY; }
    bool IsNull() const noexcept { return VType == VT_NULL; }
    bool IsArray() const noexcept { return (VType & VT_ARRAY) != 0; }
    bool IsByRef() const noexcept { return (VType & VT_BYREF) != 0; }
    bool IsRef() const noexcept { return VType == (VT_BYREF | VT_VARIANT); }

    // The end of a chain of reference cells (the value itself when it is none).
    const Variant& Deref() const {
        return VType == (VT_BYREF | VT_VARIANT) ? DerefChain() : *this;
    }
    Variant& Deref() { return VType == (VT_BYREF | VT_VARIANT) ? const_cast<Variant&>(DerefChain()) : *this; }

    // The string of a VT_BSTR value, shared.
    WideString Str() const noexcept { return WideString::Share(VOleStr); }
    std::u16string_view StrView() const noexcept {
        return VOleStr ? std::u16string_view(VOleStr->Data(), VOleStr->Length) : std::u16string_view();
    }

    // True when the type code owns something that Clear releases.
    static constexpr bool Owns(VARTYPE vt) noexcept {
        return vt < 64 ? ((kOwningTypes >> vt) & 1) != 0 : (vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY;
    }

    // Exchanges two values without touching reference counts.
    void Swap(Variant& o) noexcept {
        Variant t;
        t.RawCopy(*this);
        RawCopy(o);
        o.RawCopy(t);
        t.VType = VT_EMPTY;
    }

private:
    static constexpr uint64_t kOwningTypes = (uint64_t(1) << VT_BSTR) | (uint64_t(1) << VT_DISPATCH) |
                                             (uint64_t(1) << VT_UNKNOWN);
    static Variant Raw(VARTYPE vt, uint64_t bits) noexcept {
        Variant r;
        r.VType = vt;
        r.VUInt64 = bits;
        return r;
    }
    void SetRaw(VARTYPE vt, uint64_t bits) noexcept {
        if (Owns(VType)) Release();
        VType = vt;
        VUInt64 = bits;
    }
    void RawCopy(const Variant& o) noexcept { std::memcpy(static_cast<void*>(this), &o, sizeof(Variant)); }
    void CopyFrom(const Variant& o);
    void Release() noexcept;
    const Variant& DerefChain() const;
};

static_assert(sizeof(Variant) == 16, "a Variant is the 16-byte automation value");

// Copies the value a by-reference variant designates (following reference cells, reading typed
// by-reference storage); any other value is copied as it is.
void VariantCopyInd(Variant& dst, const Variant& src);

// Same type and same value: strings by content, interfaces by identity, arrays element by element.
bool VarIdentical(const Variant& a, const Variant& b);

}  // namespace nc
