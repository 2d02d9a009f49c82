#pragma once
// Objects of dual interfaces: C++ interfaces derived from IDispatch (directly or through other dual
// interfaces) whose members C++ callers call directly and scripts reach late bound. A dual interface
// I declares
//   using Base = ...;                              // IDispatch, or the dual interface it extends
//   static constexpr const GUID& IID = ...;
//   static const TDispatchTable& DispTable();      // its own and its bases' members
// and its table's handlers reach the members through DualTarget<I>(self). TDualObject<I> is the
// object: reference counted, QueryInterface for I and each of its bases (one IUnknown identity),
// IDispatch from I's table. An object is used on one thread at a time; counting is atomic.
#include <type_traits>

#include "platform/automation/DispatchTable.h"

namespace nc {

// The dispatch engine of a dual object and the way back from it to the C++ interface.
class TDualObjectBase : public TDispatchObject {
public:
    TDualObjectBase(const TDispatchTable& table, IDispatch* dual) : TDispatchObject(table), dual_(dual) {}
    // The object's dual interface, as the IDispatch inside it.
    IDispatch* Dual() const { return dual_; }

private:
    IDispatch* dual_;
};

// The interface I of the object a handler of I's table was called for.
template <class I>
I& DualTarget(TDispatchObject& self) {
    return *static_cast<I*>(static_cast<TDualObjectBase&>(self).Dual());
}

template <class I>
class TDualObject : public TDualObjectBase, public I {
public:
    TDualObject() : TDualObjectBase(I::DispTable(), static_cast<IDispatch*>(static_cast<I*>(this))) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        void* p = nullptr;
        if (iid == IID_IUnknown)
            p = static_cast<IUnknown*>(static_cast<I*>(this));
        else if (iid == IID_IDispatch)
            p = static_cast<IDispatch*>(static_cast<I*>(this));
        else
            p = Cast<I>(iid);
        if (!p) p = QueryOtherInterface(iid);
        *out = p;
        if (!p) return E_NOINTERFACE;
        ComAddRef();
        return S_OK;
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override { return TDispatchObject::GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override {
        return TDispatchObject::GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override {
        return TDispatchObject::GetIDsOfNames(riid, names, cNames, lcid, ids);
    }
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override {
        return TDispatchObject::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
    }

    // The IID of the interface the object is built on.
    const GUID& GetInterfaceIID() const { return I::IID; }
    // I or one of its bases has the identifier.
    static bool Implements(const GUID& iid) { return HasIid<I>(iid); }
    IDispatch* AsDispatch() { return static_cast<I*>(this); }

private:
    template <class J>
    void* Cast(const GUID& iid) {
        if constexpr (std::is_same_v<J, IDispatch>) {
            return nullptr;
        } else {
            if (iid == J::IID) return static_cast<J*>(static_cast<I*>(this));
            return Cast<typename J::Base>(iid);
        }
    }
    template <class J>
    static bool HasIid(const GUID& iid) {
        if constexpr (std::is_same_v<J, IDispatch>)
            return iid == IID_IDispatch || iid == IID_IUnknown;
        else
            return iid == J::IID || HasIid<typename J::Base>(iid);
    }
};

// A dual interface of an object as the IDispatch scripts see (null stays null).
template <class I>
IDispatch* AsDispatch(I* p) {
    return static_cast<IDispatch*>(p);
}

}  // namespace nc
