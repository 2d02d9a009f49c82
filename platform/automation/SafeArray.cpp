/*
 * Keeps an array's elements in one zeroed heap block. Indexed access takes two steps: Offset
 * checks the indices and turns them into a storage position, then ElementAt turns that into an
 * address. New arrays, copies included, pass through Create, so the other methods can rely on its
 * limits on type, shape and size. One atomic count serves the owner and the locks alike, and the
 * array dies with the last of them. Copies of nested arrays recurse, so each thread carries a
 * stack limit that Copy checks first.
 */
#include "platform/automation/SafeArray.h"

#include <cstdlib>
#include <cstring>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/Variants.h"
#include "platform/Exception.h"
#include "platform/NativeStack.h"

namespace nc {

namespace {

// Beyond this an array is refused rather than left to exhaust memory.
constexpr size_t kMaxBytes = size_t(1) << 31;

// Set tells a limit that is not worked out yet from a null Limit, which switches the check off.
struct TCopyGuard {
    bool Set = false;
    const char* Limit = nullptr;
    void (*Raise)() = nullptr;
};
thread_local TCopyGuard copyGuard;

// Takes the stack to grow downward: an address below the limit means too little is left. The
// default limit is worked out at a thread's first copy and then kept.
void checkCopyStack() {
    TCopyGuard& g = copyGuard;
    if (!g.Set) {
        g.Limit = NativeStackLimit(SafeArray::kCopyStackReserve);
        g.Set = true;
    }
    if (g.Limit && NativeStackHere() < g.Limit) [[unlikely]] {
        // Raise is expected to throw; if it is null or returns, the Exception below still stops
        // the copy.
        if (g.Raise) g.Raise();
        throw Exception("stack overflow");
    }
}

}  // namespace

// Set becomes true even for a null limit, so no default is worked out later and the thread copies
// without a check.
void SafeArray::SetThreadCopyGuard(const char* limit, void (*raise)()) { copyGuard = {true, limit, raise}; }

// Zero means that no array can hold the type, and ValidElementType depends on that. The 8 bytes
// for strings and interfaces presume 64-bit pointers.
uint32_t SafeArray::ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1: return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_ERROR: return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN: return 8;
        case VT_VARIANT: return sizeof(Variant);
        default: return 0;
    }
}

bool SafeArray::ValidElementType(VARTYPE vt) { return ElementSize(vt) != 0; }

SafeArray::SafeArray(VARTYPE elemType, std::span<const SafeArrayBound> bounds, size_t total)
    : elemType_(elemType), elemSize_(ElementSize(elemType)), total_(total), bounds_(bounds.begin(), bounds.end()) {
    // Zeroed bytes already form an empty element of each type, so nothing is constructed here. An
    // array without elements still asks for room for one, which leaves a null result to mean
    // failure.
    data_ = static_cast<uint8_t*>(std::calloc(total ? total : 1, elemSize_));
    if (!data_) VarArrayCreateError();
}

SafeArray::~SafeArray() {
    for (size_t i = 0; i < total_; ++i) {
        void* p = ElementAt(i);
        switch (elemType_) {
            case VT_VARIANT: static_cast<Variant*>(p)->~Variant(); break;
            case VT_BSTR: WideString::Release(*static_cast<WideStrRec**>(p)); break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
                break;
            default: break;
        }
    }
    std::free(data_);
}

SafeArray* SafeArray::Create(VARTYPE elemType, std::span<const SafeArrayBound> bounds) {
    if (!ValidElementType(elemType) || bounds.empty() || bounds.size() > kMaxDims) VarArrayCreateError();
    size_t total = 1;
    for (const auto& b : bounds) {
        // Keeps the highest index within int32_t, to which HighBound casts: low bound 2147483647
        // passes with count 1 and is refused with count 2.
        if (b.ElementCount > 0 && int64_t(b.LowBound) + int64_t(b.ElementCount) - 1 > INT32_MAX) VarArrayCreateError();
        if (__builtin_mul_overflow(total, size_t(b.ElementCount), &total)) VarArrayCreateError();
    }
    // Dividing the limit avoids an overflow in total times size; 8-byte elements may number up to
    // 268435456.
    if (total > kMaxBytes / ElementSize(elemType)) VarArrayCreateError();
    return new SafeArray(elemType, bounds, total);
}

SafeArray* SafeArray::CreateVector(VARTYPE elemType, int32_t lowBound, uint32_t count) {
    SafeArrayBound b{count, lowBound};
    return Create(elemType, std::span<const SafeArrayBound>(&b, 1));
}

void SafeArray::Destroy(SafeArray* a) noexcept {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes the other holders' earlier writes visible before the elements
    // are destroyed.
    if (a && a->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete a;
}

SafeArray* SafeArray::Copy() const {
    checkCopyStack();
    SafeArray* c = Create(elemType_, bounds_);
    try {
        copyElements(*c);
    } catch (...) {
        Destroy(c);  // what was copied so far goes with it
        throw;
    }
    return c;
}

// The target must be fresh from Create: strings and interfaces are stored over its zeros without
// releasing anything. Assigning a Variant that holds an array leads back into Copy, which is the
// recursion the stack check bounds.
void SafeArray::copyElements(SafeArray& into) const {
    SafeArray* c = &into;
    for (size_t i = 0; i < total_; ++i) {
        const void* from = ElementAt(i);
        void* to = c->ElementAt(i);
        switch (elemType_) {
            case VT_VARIANT: *static_cast<Variant*>(to) = *static_cast<const Variant*>(from); break;
            case VT_BSTR: {
                WideStrRec* r = *static_cast<WideStrRec* const*>(from);
                WideString::AddRef(r);
                *static_cast<WideStrRec**>(to) = r;
                break;
            }
            case VT_DISPATCH:
            case VT_UNKNOWN: {
                IUnknown* u = *static_cast<IUnknown* const*>(from);
                if (u) u->AddRef();
                *static_cast<IUnknown**>(to) = u;
                break;
            }
            default: std::memcpy(to, from, elemSize_); break;
        }
    }
}

int32_t SafeArray::LowBound(uint32_t dim) const {
    if (dim < 1 || dim > bounds_.size()) VarBadIndexError();
    return bounds_[dim - 1].LowBound;
}

int32_t SafeArray::HighBound(uint32_t dim) const {
    if (dim < 1 || dim > bounds_.size()) VarBadIndexError();
    // Low bound 1 with count 3 gives 3; an empty dimension gives one less than its low bound, so 0
    // with count 0 gives -1.
    return int32_t(int64_t(bounds_[dim - 1].LowBound) + int64_t(bounds_[dim - 1].ElementCount) - 1);
}

uint32_t SafeArray::ElementCount(uint32_t dim) const {
    if (dim < 1 || dim > bounds_.size()) VarBadIndexError();
    return bounds_[dim - 1].ElementCount;
}

// With counts 3 and 4, low bounds 0 and 1 and indices (2, 3), the first dimension adds 2 * 1 and
// the second (3 - 1) * 3, so the element is number 8 of 12.
size_t SafeArray::Offset(std::span<const int32_t> indices) const {
    if (indices.size() != bounds_.size()) VarBadIndexError();
    size_t offset = 0, stride = 1;
    for (size_t d = 0; d < bounds_.size(); ++d) {
        // Subtracted in 64 bits, since an index far from a negative low bound would overflow
        // int32_t.
        int64_t k = int64_t(indices[d]) - bounds_[d].LowBound;
        if (k < 0 || k >= int64_t(bounds_[d].ElementCount)) VarBadIndexError();
        offset += size_t(k) * stride;
        stride *= bounds_[d].ElementCount;
    }
    return offset;
}

void* SafeArray::ElementPtr(std::span<const int32_t> indices) { return ElementAt(Offset(indices)); }
const void* SafeArray::ElementPtr(std::span<const int32_t> indices) const { return ElementAt(Offset(indices)); }

Variant SafeArray::GetElement(std::span<const int32_t> indices) const { return GetElementAt(Offset(indices)); }

Variant SafeArray::GetElementAt(size_t i) const {
    if (i >= total_) VarBadIndexError();
    const void* p = ElementAt(i);
    if (elemType_ == VT_VARIANT) return *static_cast<const Variant*>(p);
    // Read through a typed by-reference value, which knows every element layout.
    Variant ref;
    // ref only borrows the element's address and owns nothing; VariantCopyInd gives r its own copy
    // or reference.
    ref.VType = VT_BYREF | elemType_;
    ref.VByRef = const_cast<void*>(p);
    Variant r;
    VariantCopyInd(r, ref);
    return r;
}

void SafeArray::PutElement(std::span<const int32_t> indices, const Variant& v) { PutElementAt(Offset(indices), v); }

void SafeArray::PutElementAt(size_t i, const Variant& v) {
    if (i >= total_) VarBadIndexError();
    void* p = ElementAt(i);
    if (elemType_ == VT_VARIANT) {
        // Copied out before the element changes, so v may itself lie in this array, and references
        // are resolved so that the element never stores one.
        Variant copy;
        VariantCopyInd(copy, v);
        *static_cast<Variant*>(p) = std::move(copy);
        return;
    }
    // Converting first means that a value which cannot be converted leaves the old element in
    // place.
    Variant c = VarAsType(v, elemType_);
    switch (elemType_) {
        case VT_BSTR: {
            WideStrRec*& slot = *static_cast<WideStrRec**>(p);
            WideString::Release(slot);
            slot = c.VOleStr;
            c.VType = VT_EMPTY;  // the reference moved into the element
            break;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown*& slot = *static_cast<IUnknown**>(p);
            if (slot) slot->Release();
            slot = c.VUnknown;
            c.VType = VT_EMPTY;
            break;
        }
        case VT_BOOL: *static_cast<int16_t*>(p) = c.VBoolean ? VARIANT_TRUE : VARIANT_FALSE; break;
        // Relies on the scalar members sharing their storage with VInt64, so the first elemSize_
        // bytes are the converted value.
        default: std::memcpy(p, &c.VInt64, elemSize_); break;
    }
}

}  // namespace nc
