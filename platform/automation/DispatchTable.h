#pragma once
// Automation objects whose IDispatch is answered from a table of members, built once per class:
// the stand-in for the platform's type-library-driven dispatch. A table row names a member, its
// dispatch identifier and invoke kind (a property's get and put are two rows with one identifier),
// its parameter count and a handler. The DispGet / DispPut / DispMethod helpers bind a C++ member
// function and derive the count, the argument conversions and the result type from its signature:
//
//   class TThing : public TDispatchObject {
//   public:
//       TThing() : TDispatchObject(Table()) {}
//       int32_t Count();
//       WideString Name();
//       void SetName(const WideString& v);
//       static const TDispatchTable& Table() {
//           static const TDispatchTable t(kIID_IThing, {
//               DispGet<&TThing::Count>("Count", 1),
//               DispGet<&TThing::Name>("Name", 2),
//               DispPut<&TThing::SetName>("Name", 2),
//           });
//           return t;
//       }
//   };
//
// Invoke follows the platform: an unknown identifier or an invoke kind the member lacks answers
// DISP_E_MEMBERNOTFOUND, a wrong argument count DISP_E_BADPARAMCOUNT, named arguments other than a
// put's value DISP_E_NONAMEDARGS, an argument that does not convert DISP_E_TYPEMISMATCH (or
// DISP_E_OVERFLOW) with its position in argErr, and a member that raises DISP_E_EXCEPTION with the
// message as description and the error's code (an EOleSysError's own, else the table's).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/TypeLibrary.h"
#include "platform/automation/Variants.h"

namespace nc {

class TDispatchObject;
class TDispCall;
using TDispHandler = void (*)(TDispatchObject& self, TDispCall& call);

constexpr uint16_t dmHidden = 1;           // left out of browsers; still found by name
constexpr uint16_t dmDefaultCollElem = 2;  // the collection's default element (type information only)

struct TDispMember {
    const char* Name = "";  // ASCII
    DISPID DispId = 0;
    uint16_t Kind = DISPATCH_METHOD;  // DISPATCH_METHOD, _PROPERTYGET or _PROPERTYPUT (| _PROPERTYPUTREF)
    int16_t ParamCount = 0;           // arguments besides a put's value; -1: any number
    int16_t OptionalCount = 0;        // how many of the last arguments may be left out
    VARTYPE ResultType = VT_EMPTY;    // VT_EMPTY: no result
    uint16_t Flags = 0;
    TDispHandler Handler = nullptr;
    const TTypeLibMember* Info = nullptr;  // a type library's record: parameter names, slot
};

struct TDispTableOptions {
    std::u16string Source;                   // exception information's source
    HRESULT ErrorCode = E_UNEXPECTED;        // the code of an exception that carries none
    bool TypeCastIsMismatch = false;         // a variant type-cast failure answers DISP_E_TYPEMISMATCH
    // The type library's interface the table answers for: QueryInterface answers its bases too.
    const TTypeLibInterface* Interface = nullptr;
};

class TDispatchTable {
public:
    TDispatchTable(const GUID& iid, std::initializer_list<TDispMember> members, TDispTableOptions options = {});
    TDispatchTable(const TDispatchTable&) = delete;
    TDispatchTable& operator=(const TDispatchTable&) = delete;
    ~TDispatchTable();

    const GUID& Iid() const { return iid_; }
    size_t Count() const { return members_.size(); }
    const TDispMember& Member(size_t i) const { return members_[i]; }
    const TDispTableOptions& Options() const { return options_; }
    // The table's interface or one of its bases has the identifier.
    bool Implements(const GUID& iid) const {
        return iid == iid_ || (options_.Interface && options_.Interface->Is(iid));
    }
    // The identifier of a name, ignoring case; DISPID_UNKNOWN when there is none.
    DISPID FindName(std::u16string_view name) const;
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) const;
    HRESULT Invoke(TDispatchObject& self, DISPID dispId, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) const;
    // Type information over the table (lives as long as the table).
    ITypeInfo* TypeInfo() const;

private:
    class TTypeInfo;
    struct NameSlot {
        uint32_t Hash = 0;
        int32_t Member = -1;  // -1: free
    };
    int32_t FindMember(std::u16string_view name) const;

    GUID iid_;
    std::vector<TDispMember> members_;
    std::vector<std::u16string> upperNames_;
    std::vector<std::pair<DISPID, uint32_t>> byId_;  // sorted
    std::vector<NameSlot> names_;
    TDispTableOptions options_;
    TTypeInfo* typeInfo_;
};

// The base of table-driven automation objects: reference counted, IDispatch from its table.
// A subclass that implements further interfaces answers them in QueryOtherInterface and forwards
// their IUnknown methods with NC_IUNKNOWN_FORWARD(TDispatchObject).
class TDispatchObject : public TComObject, public IDispatch {
public:
    explicit TDispatchObject(const TDispatchTable& table) : table_(table) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override;
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) noexcept override;
    HRESULT GetIDsOfNames(const GUID& riid, const char16_t* const* names, uint32_t cNames, LCID lcid,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

    const TDispatchTable& Table() const { return table_; }

protected:
    // Further interfaces (already cast to the interface's pointer); null when not implemented.
    virtual void* QueryOtherInterface(const GUID& iid) noexcept;

private:
    const TDispatchTable& table_;
};

// One call of a member as its handler sees it: the arguments in source order, references
// followed, and the result.
class TDispCall {
public:
    TDispCall(const DISPPARAMS& params, bool isPut, Variant& result, bool resultWanted)
        : params_(params), isPut_(isPut), result_(result), resultWanted_(resultWanted) {}

    uint32_t ArgCount() const { return params_.cArgs - (isPut_ ? 1 : 0); }
    // Argument i (0 = first in source order); past the last: Empty.
    const Variant& Arg(uint32_t i) const;
    // Given and not the platform's "missing" marker (Error DISP_E_PARAMNOTFOUND).
    bool HasArg(uint32_t i) const;
    bool IsPut() const { return isPut_; }
    // The value a property put assigns.
    const Variant& PutValue() const { return params_.rgvarg[0].Deref(); }
    bool ResultWanted() const { return resultWanted_; }
    Variant& Result() { return result_; }

    // Argument i converted; a failure answers the call with DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW
    // and the argument's position.
    int32_t Int32(uint32_t i) const;
    int64_t Int64(uint32_t i) const;
    bool Bool(uint32_t i) const;
    double Double(uint32_t i) const;
    WideString Str(uint32_t i) const;
    std::string Utf8(uint32_t i) const;
    TDateTime Date(uint32_t i) const;
    // An object or nothing (Empty, Null and a reference to no object give null).
    ComPtr<IDispatch> Object(uint32_t i) const;
    // Writes through a by-reference argument (an out parameter); a plain argument is left alone.
    void SetOut(uint32_t i, const Variant& v) const;

    // The argument a bound parameter receives: the put value for the last parameter of a put.
    const Variant& Param(uint32_t i, uint32_t paramCount) const {
        return isPut_ && i + 1 == paramCount ? PutValue() : Arg(i);
    }
    // Where argument i sits in the platform's order (last argument first, after a put's value).
    uint32_t Position(uint32_t i) const { return params_.cArgs - 1 - i; }

private:
    const DISPPARAMS& params_;
    bool isPut_;
    Variant& result_;
    bool resultWanted_;
};

// Raised by argument conversions inside a handler; Invoke answers it as a failed argument.
struct TDispArgFailure {
    HRESULT Code;
    uint32_t Position;
};

namespace dispbind {

// Argument conversions; a failure answers the call as a failed argument.
template <class T>
struct Arg {
    static T Get(const TDispCall& c, const Variant& v, uint32_t i);
};
template <>
struct Arg<Variant> {
    static const Variant& Get(const TDispCall&, const Variant& v, uint32_t) { return v; }
};
template <>
int32_t Arg<int32_t>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
int64_t Arg<int64_t>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
bool Arg<bool>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
double Arg<double>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
WideString Arg<WideString>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
std::string Arg<std::string>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
TDateTime Arg<TDateTime>::Get(const TDispCall&, const Variant&, uint32_t);
template <>
ComPtr<IDispatch> Arg<ComPtr<IDispatch>>::Get(const TDispCall&, const Variant&, uint32_t);

template <class T>
struct IsComPtr : std::false_type {};
template <class T>
struct IsComPtr<ComPtr<T>> : std::true_type {
    using Interface = T;
};

template <class R>
constexpr VARTYPE ResultType() {
    if constexpr (std::is_void_v<R>) return VT_EMPTY;
    else if constexpr (std::is_same_v<R, int32_t>) return VT_I4;
    else if constexpr (std::is_same_v<R, int64_t>) return VT_I8;
    else if constexpr (std::is_same_v<R, uint64_t>) return VT_UI8;
    else if constexpr (std::is_same_v<R, bool>) return VT_BOOL;
    else if constexpr (std::is_same_v<R, double>) return VT_R8;
    else if constexpr (std::is_same_v<R, WideString> || std::is_same_v<R, std::string>) return VT_BSTR;
    else if constexpr (std::is_same_v<R, TDateTime>) return VT_DATE;
    else if constexpr (std::is_same_v<R, Variant>) return VT_VARIANT;
    else if constexpr (IsComPtr<R>::value && !std::is_base_of_v<IDispatch, typename IsComPtr<R>::Interface>)
        return VT_UNKNOWN;  // an enumerator or another interface without late binding
    else return VT_DISPATCH;  // ComPtr<an IDispatch>
}

inline void SetResult(Variant& r, int32_t v) { r = Variant::Int32(v); }
inline void SetResult(Variant& r, int64_t v) { r = Variant::Int64(v); }
inline void SetResult(Variant& r, uint64_t v) { r = Variant::UInt64(v); }
inline void SetResult(Variant& r, bool v) { r = Variant::Bool(v); }
inline void SetResult(Variant& r, double v) { r = Variant::Double(v); }
inline void SetResult(Variant& r, WideString v) { r = Variant(std::move(v)); }
inline void SetResult(Variant& r, const std::string& v) { r = Variant::FromUtf8(v); }
inline void SetResult(Variant& r, TDateTime v) { r = Variant::Date(v.Value); }
inline void SetResult(Variant& r, Variant v) { r = std::move(v); }
template <class T>
void SetResult(Variant& r, const ComPtr<T>& v) {
    if constexpr (std::is_base_of_v<IDispatch, T>)
        r = Variant(static_cast<IDispatch*>(v.Get()));
    else
        r = Variant::Unknown(static_cast<IUnknown*>(v.Get()));
}

template <class F>
struct Traits;
template <class C, class R, class... A>
struct Traits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<std::decay_t<A>...>;
    static constexpr int Count = sizeof...(A);
    static constexpr bool Raw = (std::is_same_v<std::decay_t<A>, TDispCall> || ...);
};
template <class C, class R, class... A>
struct Traits<R (C::*)(A...) const> : Traits<R (C::*)(A...)> {};

template <auto M>
void Handler(TDispatchObject& self, TDispCall& call) {
    using T = Traits<decltype(M)>;
    auto& obj = static_cast<typename T::Class&>(self);
    auto run = [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        if constexpr (T::Raw)
            return (obj.*M)(call);
        else
            return (obj.*M)(Arg<std::tuple_element_t<I, typename T::Args>>::Get(
                call, call.Param(uint32_t(I), uint32_t(T::Count)), uint32_t(I))...);
    };
    if constexpr (std::is_void_v<typename T::Result>)
        run(std::make_index_sequence<T::Count>());
    else
        SetResult(call.Result(), run(std::make_index_sequence<T::Count>()));
}

}  // namespace dispbind

namespace dispbind {

template <auto M>
TDispMember Bind(const char* name, DISPID id, uint16_t kind, int valueParams, int optional, uint16_t flags) {
    using T = Traits<decltype(M)>;
    return {name,  id, kind, int16_t(T::Raw ? -1 : T::Count - valueParams), int16_t(optional),
            ResultType<typename T::Result>(), flags, &Handler<M>};
}

}  // namespace dispbind

// A property read bound to a member function (its parameters are the property's indices).
template <auto M>
TDispMember DispGet(const char* name, DISPID id, uint16_t flags = 0) {
    return dispbind::Bind<M>(name, id, DISPATCH_PROPERTYGET, 0, 0, flags);
}
// A property write: the last parameter receives the value. Object-typed properties accept
// put by reference too.
template <auto M>
TDispMember DispPut(const char* name, DISPID id, uint16_t flags = 0) {
    using T = dispbind::Traits<decltype(M)>;
    using Last = std::tuple_element_t<T::Count - 1, typename T::Args>;
    constexpr bool object = std::is_same_v<Last, ComPtr<IDispatch>>;
    return dispbind::Bind<M>(name, id, object ? DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                             1, 0, flags);
}
// A method; the last `optional` parameters may be left out and then arrive as Empty (0, "", False).
template <auto M>
TDispMember DispMethod(const char* name, DISPID id, int optional = 0, uint16_t flags = 0) {
    return dispbind::Bind<M>(name, id, DISPATCH_METHOD, 0, optional, flags);
}

}  // namespace nc
