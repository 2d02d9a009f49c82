/*
 * Walks a shared, fixed list of variants for COM callers and turns exceptions into result codes,
 * since none may leave a noexcept method. Fetching and skipping advance a position that belongs to
 * the enumerator alone. A clone shares the list and starts at the current position, then moves
 * independently.
 */
#include "objectmodel/ComUtils.h"

#include <new>

namespace nc {

// Rethrows e to sort it by type, so e must hold an exception. Only an EOleSysError keeps its own
// code.
HRESULT EnumeratorFailure(std::exception_ptr e) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const EOleSysError& x) {
        return x.ErrorCode();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TListEnumerator::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
        *out = static_cast<IEnumVARIANT*>(this);
        ComAddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TListEnumerator::Next(uint32_t celt, Variant* rgVar, uint32_t* fetched) noexcept {
    uint32_t n = 0;
    HRESULT hr = S_OK;
    if (!core_->OnOwnerThread())
        hr = RPC_E_WRONG_THREAD;
    else if (celt && !rgVar)
        hr = E_POINTER;
    else {
        for (; n < celt && index_ < list_->size(); ++n) rgVar[n] = (*list_)[index_++];
        hr = n == celt ? S_OK : S_FALSE;
    }
    // Written on failure too, as 0, so the caller does not read a stale count.
    if (fetched) *fetched = n;
    return hr;
}

HRESULT TListEnumerator::Skip(uint32_t celt) noexcept {
    if (celt > list_->size() - index_) {
        // With 5 items and position 3, Skip(4) stops at 5 and answers S_FALSE.
        index_ = list_->size();
        return S_FALSE;
    }
    index_ += celt;
    return S_OK;
}

HRESULT TListEnumerator::Reset() noexcept {
    index_ = 0;
    return S_OK;
}

HRESULT TListEnumerator::Clone(IEnumVARIANT** out) noexcept {
    if (!out) return E_POINTER;
    try {
        *out = MakeCom<TListEnumerator>(core_, list_, index_).Detach();
        return S_OK;
    } catch (...) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
}

}  // namespace nc
