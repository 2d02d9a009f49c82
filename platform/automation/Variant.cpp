/*
 * Manages what a Variant owns (strings, interfaces and arrays), reads values through references
 * and compares values exactly. Strings and interfaces are shared by counting, while an array
 * belongs to one Variant and is duplicated with each copy. CopyFrom and Release treat any type
 * they do not name as an owned array, so they may be called only for values that own something.
 * VariantCopyInd first follows references to other Variants, then reads the typed storage at the
 * end and hands out an independent value.
 */
#include "platform/automation/Variant.h"

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/SafeArray.h"

namespace nc {

namespace {

// Longer chains than this are a cycle of references, which no script can build on purpose.
constexpr int kMaxRefChain = 4096;

}  // namespace

// Adds a reference of its own, so the caller keeps its own; a null pointer still gives a
// VT_DISPATCH value.
Variant::Variant(IDispatch* d) noexcept : VType(VT_DISPATCH) {
    VDispatch = d;
    if (d) d->AddRef();
}

Variant Variant::Unknown(IUnknown* u) noexcept {
    Variant r;
    r.VType = VT_UNKNOWN;
    r.VUnknown = u;
    if (u) u->AddRef();
    return r;
}

// Takes over the caller's reference without copying or locking, so the caller must not destroy the
// array afterwards. Null gives a plain default value with no array type.
Variant Variant::Array(SafeArray* a) noexcept {
    Variant r;
    if (!a) return r;
    r.VType = VT_ARRAY | a->ElementType();
    r.VArray = a;
    return r;
}

// Overwrites this value without releasing it, so it must own nothing at the time of the call.
void Variant::CopyFrom(const Variant& o) {
    switch (o.VType) {
        case VT_BSTR:
            WideString::AddRef(o.VOleStr);
            break;
        case VT_DISPATCH:
            if (o.VDispatch) o.VDispatch->AddRef();
            break;
        case VT_UNKNOWN:
            if (o.VUnknown) o.VUnknown->AddRef();
            break;
        default: {  // an owned array
            // Copy can throw, so this value is changed only after it has succeeded; otherwise it
            // would claim an array it does not have.
            SafeArray* copy = o.VArray ? o.VArray->Copy() : nullptr;
            VType = o.VType;
            VArray = copy;
            return;
        }
    }
    RawCopy(o);
}

// Leaves the type and the pointer as they were, so the value must be overwritten or dropped next;
// a second Release would give the reference back twice.
void Variant::Release() noexcept {
    switch (VType) {
        case VT_BSTR:
            WideString::Release(VOleStr);
            break;
        case VT_DISPATCH:
            if (VDispatch) VDispatch->Release();
            break;
        case VT_UNKNOWN:
            if (VUnknown) VUnknown->Release();
            break;
        default:
            if (VArray) SafeArray::Destroy(VArray);
            break;
    }
}

// Follows only references to whole Variants and stops at the first other value, which may still be
// a reference to typed storage such as VT_BYREF | VT_I4. A null link raises an error, and so does
// a chain that goes on after 4096 steps, which keeps a cycle from looping forever.
const Variant& Variant::DerefChain() const {
    const Variant* v = this;
    for (int i = 0; v->VType == (VT_BYREF | VT_VARIANT); ++i) {
        if (i == kMaxRefChain || !v->VRef) VarInvalidOp();
        v = v->VRef;
    }
    return *v;
}

void VariantCopyInd(Variant& dst, const Variant& src) {
    const Variant& v = src.Deref();
    if (!v.IsByRef()) {
        dst = v;
        return;
    }
    if (!v.VByRef) VarInvalidOp();
    VARTYPE vt = VARTYPE(v.VType & ~VT_BYREF);
    // The result is built here and moved to dst last, so an error leaves dst unchanged and the
    // storage being read may belong to dst.
    Variant r;
    if (vt & VT_ARRAY) {
        SafeArray* a = *static_cast<SafeArray* const*>(v.VByRef);
        r = Variant::Array(a ? a->Copy() : nullptr);
        // Array drops the type of a null array, so it is put back: a reference to a null Integer
        // array yields VT_ARRAY | VT_I4.
        if (!a) r.VType = vt;
        dst = std::move(r);
        return;
    }
    switch (vt) {
        case VT_I2: r = Variant::Int16(*static_cast<const int16_t*>(v.VByRef)); break;
        case VT_I4: r = Variant::Int32(*static_cast<const int32_t*>(v.VByRef)); break;
        case VT_R4: r = Variant::Single(*static_cast<const float*>(v.VByRef)); break;
        case VT_R8: r = Variant::Double(*static_cast<const double*>(v.VByRef)); break;
        case VT_CY: r = Variant::Currency(*static_cast<const int64_t*>(v.VByRef)); break;
        case VT_DATE: r = Variant::Date(*static_cast<const double*>(v.VByRef)); break;
        case VT_BSTR: r = Variant(WideString::Share(*static_cast<WideStrRec* const*>(v.VByRef))); break;
        case VT_DISPATCH: r = Variant(*static_cast<IDispatch* const*>(v.VByRef)); break;
        case VT_ERROR: r = Variant::Error(*static_cast<const int32_t*>(v.VByRef)); break;
        // Any nonzero value counts as true, not just VARIANT_TRUE.
        case VT_BOOL: r = Variant::Bool(*static_cast<const int16_t*>(v.VByRef) != 0); break;
        case VT_UNKNOWN: r = Variant::Unknown(*static_cast<IUnknown* const*>(v.VByRef)); break;
        case VT_I1: r = Variant::ShortInt(*static_cast<const int8_t*>(v.VByRef)); break;
        case VT_UI1: r = Variant::Byte(*static_cast<const uint8_t*>(v.VByRef)); break;
        case VT_UI2: r = Variant::Word(*static_cast<const uint16_t*>(v.VByRef)); break;
        case VT_UI4: r = Variant::LongWord(*static_cast<const uint32_t*>(v.VByRef)); break;
        case VT_I8: r = Variant::Int64(*static_cast<const int64_t*>(v.VByRef)); break;
        case VT_UI8: r = Variant::UInt64(*static_cast<const uint64_t*>(v.VByRef)); break;
        default: VarBadTypeError();
    }
    dst = std::move(r);
}

// Nothing is converted: a 16-bit 1 and a 32-bit 1 differ. Arrays match when shape, bounds and
// elements do, with nested arrays compared by recursion.
bool VarIdentical(const Variant& a, const Variant& b) {
    if (a.VType != b.VType) return false;
    if (a.IsArray() && !a.IsByRef()) {
        const SafeArray* x = a.VArray;
        const SafeArray* y = b.VArray;
        if (!x || !y) return x == y;
        if (x->DimCount() != y->DimCount() || x->TotalCount() != y->TotalCount()) return false;
        // Equal totals do not prove equal shapes: 2 by 3 and 3 by 2 both hold 6 elements.
        for (uint32_t d = 1; d <= x->DimCount(); ++d)
            if (x->LowBound(d) != y->LowBound(d) || x->ElementCount(d) != y->ElementCount(d)) return false;
        for (size_t i = 0; i < x->TotalCount(); ++i)
            if (!VarIdentical(x->GetElementAt(i), y->GetElementAt(i))) return false;
        return true;
    }
    switch (a.VType) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I2:
        case VT_UI2: return a.VWord == b.VWord;
        case VT_BOOL: return (a.VBoolean != 0) == (b.VBoolean != 0);
        case VT_I1:
        case VT_UI1: return a.VByte == b.VByte;
        case VT_I4:
        case VT_UI4:
        case VT_ERROR: return a.VLongWord == b.VLongWord;
        // Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals one with the same
        // bits. The 8-byte floating types behave likewise through the default case.
        case VT_R4: return std::memcmp(&a.VSingle, &b.VSingle, sizeof(float)) == 0;
        case VT_BSTR: return a.StrView() == b.StrView();
        // Interfaces and references are equal only when they hold the same address; what they
        // point at is not compared.
        default: return a.VUInt64 == b.VUInt64;  // 8-byte scalars, pointers, by-reference targets
    }
}

}  // namespace nc
