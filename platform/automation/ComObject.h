#pragma once
// The automation interfaces that stand in for COM: IUnknown with intrusive reference counting,
// IDispatch (late binding by name and dispatch identifier), IEnumVARIANT (For Each), a small
// ITypeInfo, and ComPtr, the owning pointer. Interfaces are deleted only through Release.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/Exception.h"
#include "platform/automation/ComTypes.h"
#include "platform/automation/Variant.h"
#include "platform/automation/WideString.h"

namespace nc {

struct TTypeLibMember;

class IUnknown {
public:
    static constexpr const GUID& IID = IID_IUnknown;
    virtual HRESULT QueryInterface(const GUID& iid, void** out) noexcept = 0;
    virtual uint32_t AddRef() noexcept = 0;
    virtual uint32_t Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};

// Arguments of a call, last argument first (rgvarg[0] is the last); named arguments come first
// and are named by rgdispidNamedArgs (a property put names its value DISPID_PROPERTYPUT).
struct DISPPARAMS {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

// What a failing member reports with DISP_E_EXCEPTION.
struct EXCEPINFO {
    uint16_t wCode = 0;
    WideString bstrSource;
    WideString bstrDescription;
    WideString bstrHelpFile;
    uint32_t dwHelpContext = 0;
    HRESULT scode = 0;
    void Clear() { *this = EXCEPINFO(); }
};

enum TYPEKIND : int32_t { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH };
enum FUNCKIND : int32_t { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
constexpr uint16_t TYPEFLAG_FHIDDEN = 0x10;
constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr uint16_t TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr uint16_t FUNCFLAG_FHIDDEN = 0x40;
constexpr uint16_t FUNCFLAG_FDEFAULTCOLLELEM = 0x100;

struct TYPEATTR {
    GUID guid;
    TYPEKIND typekind = TKIND_DISPATCH;
    uint16_t cFuncs = 0;
    uint16_t wTypeFlags = 0;
    DISPID memidConstructor = DISPID_UNKNOWN;
    DISPID memidDestructor = DISPID_UNKNOWN;
};

struct FUNCDESC {
    DISPID memid = 0;
    FUNCKIND funckind = FUNC_DISPATCH;
    uint16_t invkind = 0;  // DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT, _PROPERTYPUTREF
    int16_t cParams = 0;
    int16_t cParamsOpt = 0;
    VARTYPE resultType = VT_EMPTY;  // VT_EMPTY: no result
    uint16_t wFuncFlags = 0;
    const TTypeLibMember* info = nullptr;  // a type library's record: parameter names and types, slot
};

// The type information of one dispatch interface. Records handed out stay owned by the type
// information; Release... calls are still made, as the platform's callers do.
class ITypeInfo : public IUnknown {
public:
    static constexpr const GUID& IID = IID_ITypeInfo;
    virtual HRESULT GetTypeAttr(const TYPEATTR** attr) noexcept = 0;
    virtual HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** desc) noexcept = 0;
    // The member's name (names[0]) and, from a type library, its parameters' names after it.
    virtual HRESULT GetNames(DISPID memid, WideString* names, uint32_t maxNames, uint32_t* count) noexcept = 0;
    virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) noexcept = 0;
    virtual HRESULT GetDocumentation(DISPID memid, WideString* name, WideString* doc, uint32_t* helpContext,
                                     WideString* helpFile) noexcept = 0;
    virtual void ReleaseTypeAttr(const TYPEATTR* attr) noexcept = 0;
    virtual void ReleaseFuncDesc(const FUNCDESC* desc) noexcept = 0;

protected:
    ~ITypeInfo() = default;
};

class IDispatch : public IUnknown {
public:
    static constexpr const GUID& IID = IID_IDispatch;
    virtual HRESULT GetTypeInfoCount(uint32_t* count) noexcept = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept = 0;
    // names[0] is the member; further names would be its parameters' names.
    virtual HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                                  DISPID* ids) noexcept = 0;
    // result, excepInfo and argErr may be null. A given result is cleared and then written.
    virtual HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept = 0;

protected:
    ~IDispatch() = default;
};

class IEnumVARIANT : public IUnknown {
public:
    static constexpr const GUID& IID = IID_IEnumVARIANT;
    // Hands out up to celt items; S_OK when all celt were handed out, S_FALSE when the end came first.
    virtual HRESULT Next(uint32_t celt, Variant* rgVar, uint32_t* fetched) noexcept = 0;
    virtual HRESULT Skip(uint32_t celt) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) noexcept = 0;

protected:
    ~IEnumVARIANT() = default;
};

// An owning interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adds a reference.
    explicit ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get())) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() {
        if (p_) p_->Release();
    }
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* p) noexcept {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void Reset() noexcept { ComPtr().Swap(*this); }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
    // For out parameters: releases what is held and returns the slot.
    T** Out() noexcept {
        Reset();
        return &p_;
    }
    // QueryInterface for U; null when the object does not implement it.
    template <class U>
    ComPtr<U> As() const noexcept {
        void* out = nullptr;
        if (p_ && Succeeded(p_->QueryInterface(U::IID, &out)) && out) return ComPtr<U>::Attach(static_cast<U*>(out));
        return {};
    }
    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// The reference count and QueryInterface of an object that implements one or more interfaces.
// A class that implements several forwards the three IUnknown methods of each to these
// (NC_IUNKNOWN_FORWARD below). The last Release deletes the object.
class TComObject {
public:
    TComObject() = default;
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;
    virtual ~TComObject() = default;

    uint32_t ComAddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t ComRelease() noexcept {
        uint32_t r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) delete this;
        return r;
    }
    uint32_t RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> refs_{0};
};

#define NC_IUNKNOWN_FORWARD(Base)                                                                   \
    ::nc::HRESULT QueryInterface(const ::nc::GUID& iid, void** out) noexcept override {            \
        return Base::QueryInterface(iid, out);                                                      \
    }                                                                                               \
    uint32_t AddRef() noexcept override { return Base::AddRef(); }                                  \
    uint32_t Release() noexcept override { return Base::Release(); }

// Makes an object and holds the first reference to it.
template <class T, class... A>
ComPtr<T> MakeCom(A&&... args) {
    return ComPtr<T>(new T(std::forward<A>(args)...));
}

// What a cast to an interface the object does not implement raises: "Interface not supported".
NC_DECLARE_EXCEPTION(EIntfCastError, Exception);

// The object as interface U (the platform's "as" on interfaces): EIntfCastError when it does not
// implement U; null stays null.
template <class U, class T>
ComPtr<U> IntfCast(const ComPtr<T>& p) {
    if (!p) return {};
    ComPtr<U> r = p.template As<U>();
    if (!r) throw EIntfCastError("Interface not supported");
    return r;
}

// Late-bound helpers over any IDispatch, raising on failure: an EOleException with the
// exception information's description and code for DISP_E_EXCEPTION, else an EOleSysError with the
// code's text.
DISPID GetDispIdOfName(IDispatch* obj, std::u16string_view name);  // -1 when the name is unknown
// Calls member dispId with the arguments in source order.
Variant DispatchInvoke(IDispatch* obj, DISPID dispId, uint16_t flags, std::initializer_list<Variant> args = {});
void DispatchPut(IDispatch* obj, DISPID dispId, const Variant& value, std::initializer_list<Variant> args = {});
[[noreturn]] void RaiseInvokeError(HRESULT hr, const EXCEPINFO& info);
// The enumerator of a collection (its DISPID_NEWENUM member); null when it has none.
ComPtr<IEnumVARIANT> GetEnumVariant(IDispatch* collection);

}  // namespace nc
