#pragma once
// Safe arrays: one to kMaxDims dimensions, each with a lower bound and an element count, holding
// elements of one Automation type (stored as that type: two bytes for Smallint, a Variant for
// Variant ...). The first index varies fastest, as in the platform's layout.
//
// The shape never changes after creation (re-dimensioning makes a new array), so a pointer to an
// element stays valid while the array lives. Lock() keeps the storage alive beyond its owning
// Variant: a reference cell that points into an element locks the array, and clearing or replacing
// the variable meanwhile leaves the element writable until Unlock().
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/automation/ComTypes.h"
#include "platform/automation/Variant.h"

namespace nc {

struct SafeArrayBound {
    uint32_t ElementCount = 0;
    int32_t LowBound = 0;
};

class SafeArray {
public:
    static constexpr uint32_t kMaxDims = 64;

    // Raises "Error creating variant or safe array" for an element type an array cannot hold, no
    // dimension, too many, or a size beyond reach. Every element starts zero (Empty, "", nil, 0).
    static SafeArray* Create(VARTYPE elemType, std::span<const SafeArrayBound> bounds);
    static SafeArray* CreateVector(VARTYPE elemType, int32_t lowBound, uint32_t count);
    // The owner's release: elements are cleared once no lock remains.
    static void Destroy(SafeArray* a) noexcept;
    // A deep copy: strings shared, interfaces counted, nested arrays duplicated. Nested arrays are
    // copied by recursion on the calling thread's stack, bounded as SetThreadCopyGuard says.
    SafeArray* Copy() const;
    // The bound of the calling thread's copies: a copy of a nested array that would start below
    // limit calls raise, which throws (a script engine's thread raises its own stack error there). A
    // thread that sets none keeps kCopyStackReserve bytes of its stack free and raises Exception
    // "stack overflow".
    static void SetThreadCopyGuard(const char* limit, void (*raise)());
    static constexpr size_t kCopyStackReserve = 256 * 1024;

    // Whether an array may hold elements of this type.
    static bool ValidElementType(VARTYPE vt);
    static uint32_t ElementSize(VARTYPE vt);

    VARTYPE ElementType() const { return elemType_; }
    uint32_t DimCount() const { return uint32_t(bounds_.size()); }
    // Dimensions are numbered from 1, as scripts number them; a bad number raises
    // "Variant or safe array index out of bounds".
    int32_t LowBound(uint32_t dim) const;
    int32_t HighBound(uint32_t dim) const;
    uint32_t ElementCount(uint32_t dim) const;
    const std::vector<SafeArrayBound>& Bounds() const { return bounds_; }
    size_t TotalCount() const { return total_; }

    // The element at these indices (one per dimension, first dimension first); an index outside
    // its bounds raises "Variant or safe array index out of bounds", a wrong number of indices too.
    void* ElementPtr(std::span<const int32_t> indices);
    const void* ElementPtr(std::span<const int32_t> indices) const;
    // Element i of the storage, in storage order.
    void* ElementAt(size_t i) { return data_ + i * elemSize_; }
    const void* ElementAt(size_t i) const { return data_ + i * elemSize_; }
    // The element as a value of its type (a copy).
    Variant GetElement(std::span<const int32_t> indices) const;
    Variant GetElementAt(size_t i) const;
    // Stores a value converted to the element type.
    void PutElement(std::span<const int32_t> indices, const Variant& v);
    void PutElementAt(size_t i, const Variant& v);
    // For Variant arrays: the element cell itself.
    Variant* VariantAt(std::span<const int32_t> indices) { return static_cast<Variant*>(ElementPtr(indices)); }

    void Lock() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() noexcept { Destroy(this); }

private:
    SafeArray(VARTYPE elemType, std::span<const SafeArrayBound> bounds, size_t total);
    ~SafeArray();
    size_t Offset(std::span<const int32_t> indices) const;
    void copyElements(SafeArray& into) const;

    std::atomic<int32_t> refs_{1};
    VARTYPE elemType_;
    uint32_t elemSize_;
    size_t total_;
    std::vector<SafeArrayBound> bounds_;
    uint8_t* data_ = nullptr;
};

}  // namespace nc
