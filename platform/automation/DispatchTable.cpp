/*
 * Answers late-bound calls on objects from a table of member rows. The table's constructor builds
 * two indexes over the rows, a hash table by upper-cased name and a list sorted by dispatch
 * identifier; GetIDsOfNames reads the first and Invoke the second. Invoke picks a row, checks the
 * arguments and runs the row's handler with a TDispCall, which maps source positions to the
 * caller's reversed order and converts values. Handlers report failure by throwing, and Invoke
 * turns the exception into a result code. Objects and the type information hold the table by
 * reference, so it must outlive them.
 */
#include "platform/automation/DispatchTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Codepage.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"

namespace nc {

namespace {

// FNV-1a over whole UTF-16 units, each upper-cased first, so "count" and "COUNT" share a hash. The
// folding has to agree with the one behind upperNames_, or a lookup would begin at the wrong slot.
uint32_t hashUpper(std::u16string_view s) {
    uint32_t h = 2166136261u;
    for (char16_t c : s) {
        h ^= WideUpperChar(c);
        h *= 16777619u;
    }
    return h;
}

// Folds only s; upperName must be upper case already. The direct comparison comes first and saves
// the folding call for characters that match as they are.
bool equalsUpper(std::u16string_view upperName, std::u16string_view s) {
    if (upperName.size() != s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (upperName[i] != s[i] && upperName[i] != WideUpperChar(s[i])) return false;
    return true;
}

WideString fromAscii(const char* s) { return WideString::FromUtf8(s); }

std::u16string asciiToU16(const char* s) {
    std::u16string r;
    // The step through uint8_t prevents sign extension where char is signed: byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    for (; *s; ++s) r += char16_t(uint8_t(*s));
    return r;
}

void fillException(EXCEPINFO* info, const std::u16string& source, const std::string& message, HRESULT code) {
    // A caller may pass no exception record; it then learns of the failure from Invoke's result
    // code alone.
    if (!info) return;
    info->Clear();
    info->bstrSource = WideString(source);
    info->bstrDescription = WideString::FromUtf8(message);
    info->scode = code;
}

}  // namespace

// Type information derived from the table's rows when the table is built. The pointers it hands
// out lead into its own attr_ and funcs_, which do not change afterwards, so they stay valid until
// the table is destroyed and the release methods have nothing to do.
class TDispatchTable::TTypeInfo final : public ITypeInfo {
public:
    explicit TTypeInfo(const TDispatchTable& t) : table_(t) {
        attr_.guid = t.iid_;
        attr_.typekind = TKIND_DISPATCH;
        attr_.cFuncs = uint16_t(t.members_.size());
        attr_.wTypeFlags = TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE;
        if (t.options_.Interface) attr_.wTypeFlags |= TYPEFLAG_FDUAL;
        for (const auto& m : t.members_) {
            FUNCDESC d;
            d.memid = m.DispId;
            d.invkind = m.Kind;
            // ParamCount leaves out a put's value but the description counts it, so a put row with
            // ParamCount 0 reports 1. A row that takes any number of arguments (-1) reports 0.
            d.cParams = int16_t(m.ParamCount < 0 ? 0 : m.ParamCount + ((m.Kind & DISPATCH_PROPERTYPUT) ? 1 : 0));
            d.cParamsOpt = m.OptionalCount;
            d.resultType = m.ResultType;
            d.wFuncFlags = uint16_t(((m.Flags & dmHidden) ? FUNCFLAG_FHIDDEN : 0) |
                                    ((m.Flags & dmDefaultCollElem) ? FUNCFLAG_FDEFAULTCOLLELEM : 0));
            d.info = m.Info;
            funcs_.push_back(d);
        }
    }
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
            *out = static_cast<ITypeInfo*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as its table.
    uint32_t AddRef() noexcept override { return 1; }
    uint32_t Release() noexcept override { return 1; }
    HRESULT GetTypeAttr(const TYPEATTR** attr) noexcept override {
        if (!attr) return E_POINTER;
        *attr = &attr_;
        return S_OK;
    }
    HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** desc) noexcept override {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        if (index >= funcs_.size()) return E_INVALIDARG;
        *desc = &funcs_[index];
        return S_OK;
    }
    // Slot 0 receives the member's name; parameter names follow only if the row has a type library
    // record. An identifier shared by a get and a put answers with whichever row the table lists
    // first. With no room for names the answer is S_OK and a count of 0.
    HRESULT GetNames(DISPID memid, WideString* names, uint32_t maxNames, uint32_t* count) noexcept override {
        const TDispMember* m = byId(memid);
        if (count) *count = 0;
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        if (maxNames == 0 || !names) return S_OK;
        uint32_t n = 0;
        // The method is noexcept, so an allocation failure that escaped would end the program. The
        // count is still 0 when one is caught.
        try {
            names[n++] = fromAscii(m->Name);
            if (m->Info)
                for (const TTypeLibParam& p : m->Info->Params) {
                    // Tested before each write to stay inside the caller's array: with maxNames 2
                    // and three parameters, the member and its first parameter are named and the
                    // count is 2.
                    if (n == maxNames) break;
                    names[n++] = fromAscii(p.Name);
                }
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (count) *count = n;
        return S_OK;
    }
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) noexcept override {
        return table_.GetIDsOfNames(names, cNames, ids);
    }
    HRESULT GetDocumentation(DISPID memid, WideString* name, WideString* doc, uint32_t* helpContext,
                             WideString* helpFile) noexcept override {
        const TDispMember* m = byId(memid);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        try {
            if (name) *name = fromAscii(m->Name);
            if (doc) *doc = fromAscii(m->Name);
            if (helpFile) *helpFile = WideString();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (helpContext) *helpContext = 0;
        return S_OK;
    }
    void ReleaseTypeAttr(const TYPEATTR*) noexcept override {}
    void ReleaseFuncDesc(const FUNCDESC*) noexcept override {}

private:
    // Scans the rows in table order, not the sorted index, so the first listed row wins among
    // those with the same identifier.
    const TDispMember* byId(DISPID id) const {
        for (const auto& m : table_.members_)
            if (m.DispId == id) return &m;
        return nullptr;
    }
    const TDispatchTable& table_;
    TYPEATTR attr_;
    std::vector<FUNCDESC> funcs_;
};

TDispatchTable::TDispatchTable(const GUID& iid, std::initializer_list<TDispMember> members, TDispTableOptions options)
    : iid_(iid), members_(members), options_(std::move(options)) {
    // A power of two lets the mask capacity - 1 replace a division. Keeping it at least twice the
    // member count guarantees free slots, without which a search for an unknown name would never
    // end: 4 members give 8 slots, 5 give 16.
    size_t capacity = 8;
    while (capacity < members_.size() * 2) capacity *= 2;
    names_.resize(capacity);
    for (uint32_t i = 0; i < members_.size(); ++i) {
        // Entry i belongs to members_[i]. Unnamed rows get an empty entry too, so that the
        // numbering stays in step.
        upperNames_.push_back(WideUpperCase(asciiToU16(members_[i].Name)));
        byId_.emplace_back(members_[i].DispId, i);
    }
    // Stable, so rows that share an identifier keep their table order, the order in which Invoke
    // tries them.
    std::stable_sort(byId_.begin(), byId_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < members_.size(); ++i) {
        const std::u16string& name = upperNames_[i];
        // A row without a name stays out of the hash table and can be reached only by its
        // identifier.
        if (name.empty()) continue;
        uint32_t h = hashUpper(name);
        // Linear probing with wrap-around: in a table of 8 slots, a name whose hash ends in binary
        // 111 tries slot 7, then 0, then 1.
        for (size_t k = h & (capacity - 1);; k = (k + 1) & (capacity - 1)) {
            NameSlot& s = names_[k];
            if (s.Member < 0 || (s.Hash == h && upperNames_[uint32_t(s.Member)] == name)) {
                s.Hash = h;
                s.Member = int32_t(i);  // a later member of the same name takes the name over
                break;
            }
        }
    }
    typeInfo_ = new TTypeInfo(*this);
}

TDispatchTable::~TDispatchTable() { delete typeInfo_; }

// Repeats the constructor's probe sequence. Names are never removed, so the first free slot proves
// the name absent. For a get and put of one name this yields the later row, which is enough for
// FindName because the pair shares its identifier.
int32_t TDispatchTable::FindMember(std::u16string_view name) const {
    if (name.empty()) return -1;
    uint32_t h = hashUpper(name);
    size_t mask = names_.size() - 1;
    for (size_t k = h & mask;; k = (k + 1) & mask) {
        const NameSlot& s = names_[k];
        if (s.Member < 0) return -1;
        if (s.Hash == h && equalsUpper(upperNames_[uint32_t(s.Member)], name)) return s.Member;
    }
}

DISPID TDispatchTable::FindName(std::u16string_view name) const {
    int32_t m = FindMember(name);
    return m < 0 ? DISPID_UNKNOWN : members_[uint32_t(m)].DispId;
}

HRESULT TDispatchTable::GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) const {
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    DISPID id = names[0] ? FindName(names[0]) : DISPID_UNKNOWN;
    ids[0] = id;
    for (uint32_t i = 1; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;  // named parameters are not offered
    // A request with parameter names fails as a whole even if the member was found; ids[0] holds
    // the member's identifier all the same.
    return id == DISPID_UNKNOWN || cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

ITypeInfo* TDispatchTable::TypeInfo() const { return typeInfo_; }

// Finds the row, checks the parameter block, forwards an indexed read if there is one, checks the
// argument count and only then calls the handler. A call refused by these checks leaves the
// caller's result untouched.
HRESULT TDispatchTable::Invoke(TDispatchObject& self, DISPID dispId, uint16_t flags, DISPPARAMS* params,
                               Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) const {
    auto it = std::lower_bound(byId_.begin(), byId_.end(), dispId,
                               [](const std::pair<DISPID, uint32_t>& e, DISPID id) { return e.first < id; });
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const TDispMember* m = nullptr;
    for (; it != byId_.end() && it->first == dispId; ++it) {
        const TDispMember& c = members_[it->second];
        // A property with rows of kind 2 and 4 called with flags 3 (method or get) matches the
        // first, since 2 & 3 is 2; flags 4 match the second. Once a put bit is set, read bits in
        // the same flags no longer select a row. A put by reference (8) needs a row that has that
        // bit itself.
        uint16_t common = c.Kind & flags;
        if (put ? (common & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0
                : (common & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0) {
            m = &c;
            break;
        }
    }
    if (!m) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (!params) params = &none;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    if (put) {
        // This check is what allows PutValue to read rgvarg[0] without testing: the value is the
        // one named argument and comes first in the array.
        if (params->cArgs == 0 || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    // Cannot wrap below zero, because a put without arguments was refused above. A put with one
    // index and a value has cArgs 2 and a count of 1.
    uint32_t count = params->cArgs - (put ? 1 : 0);
    // A property without parameters read with arguments: its object's default member takes them
    // (Endpoints[1] is Endpoints.Item(1)), as type-information-driven dispatch does.
    if (!put && (m->Kind & DISPATCH_PROPERTYGET) && m->ParamCount == 0 && count > 0 &&
        (m->ResultType == VT_DISPATCH || m->ResultType == VT_VARIANT)) {
        DISPPARAMS none;
        Variant value;
        // The empty parameter block makes the inner count 0, so the nested call skips this branch
        // and reaches the handler instead of recursing again.
        HRESULT hr = Invoke(self, dispId, DISPATCH_PROPERTYGET, &none, &value, excepInfo, argErr);
        if (Failed(hr)) return hr;
        const Variant& v = value.Deref();
        if (v.VType != VT_DISPATCH || !v.VDispatch) return DISP_E_BADPARAMCOUNT;
        ComPtr<IDispatch> target(v.VDispatch);
        // The parameters go on unchanged, so a position the target reports in argErr fits the
        // caller's own array.
        return target->Invoke(DISPID_VALUE, IID_NULL, 0, flags, params, result, excepInfo, argErr);
    }
    // With ParamCount 3 and OptionalCount 1, two or three arguments pass. A ParamCount of -1 skips
    // the check and leaves counting to the handler.
    if (m->ParamCount >= 0 &&
        (count > uint32_t(m->ParamCount) || int(count) < m->ParamCount - m->OptionalCount))
        return DISP_E_BADPARAMCOUNT;

    // Gives handlers a place to write when the caller passed no result, so they need no null test;
    // ResultWanted tells the cases apart.
    Variant sink;
    Variant& out = result ? *result : sink;
    out.Clear();
    TDispCall call(*params, put, out, result != nullptr);
    // The clauses below end in two ways: those that return give a bare result code, and those that
    // fill the exception record fall out of the try to the common DISP_E_EXCEPTION answer.
    try {
        m->Handler(self, call);
        return S_OK;
    } catch (const TDispArgFailure& f) {
        // The position is already in the caller's array order, as TDispCall::Position computed it.
        if (argErr) *argErr = f.Position;
        return f.Code;
    } catch (const EVariantTypeCastError& e) {
        if (options_.TypeCastIsMismatch) return DISP_E_TYPEMISMATCH;
        fillException(excepInfo, options_.Source, e.Message(), options_.ErrorCode);
    } catch (const EOleException& e) {
        fillException(excepInfo, e.Source().empty() ? options_.Source : Utf8ToUtf16(e.Source()),
                      e.Message(), e.ErrorCode());
    } catch (const EOleSysError& e) {
        fillException(excepInfo, options_.Source, e.Message(), e.ErrorCode());
    } catch (const std::bad_alloc&) {
        // This clause must stay ahead of std::exception, the base of bad_alloc, or running out of
        // memory would be reported as an ordinary DISP_E_EXCEPTION.
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        fillException(excepInfo, options_.Source, e.what(), options_.ErrorCode);
    } catch (...) {
        return E_UNEXPECTED;
    }
    // Drops whatever the handler stored before it threw.
    out.Clear();
    return DISP_E_EXCEPTION;
}

// The table's own interface and its bases are all answered with the IDispatch pointer, since their
// members are reached through Invoke. Other identifiers go to the subclass. The reference is
// counted here, so QueryOtherInterface must not add one.
HRESULT TDispatchObject::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    void* p = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || table_.Implements(iid))
        p = static_cast<IDispatch*>(this);
    else
        p = QueryOtherInterface(iid);
    *out = p;
    if (!p) return E_NOINTERFACE;
    ComAddRef();
    return S_OK;
}

void* TDispatchObject::QueryOtherInterface(const GUID&) noexcept { return nullptr; }

HRESULT TDispatchObject::GetTypeInfoCount(uint32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TDispatchObject::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    // GetTypeInfoCount reports one description, so 0 is the only valid index.
    if (index != 0) return DISP_E_BADINDEX;
    *info = table_.TypeInfo();
    (*info)->AddRef();
    return S_OK;
}

HRESULT TDispatchObject::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                       DISPID* ids) noexcept {
    return table_.GetIDsOfNames(names, cNames, ids);
}

HRESULT TDispatchObject::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                                EXCEPINFO* excepInfo, uint32_t* argErr) noexcept {
    return table_.Invoke(*this, dispId, flags, params, result, excepInfo, argErr);
}

// TDispCall

const Variant& TDispCall::Arg(uint32_t i) const {
    static const Variant kEmpty;
    // Must come before Position: with three arguments, i = 0 maps to index 2, but i = 3 would wrap
    // to a huge index. In a put it also keeps the value from being taken for an argument.
    if (i >= ArgCount()) return kEmpty;
    return params_.rgvarg[Position(i)].Deref();
}

bool TDispCall::HasArg(uint32_t i) const {
    if (i >= ArgCount()) return false;
    const Variant& v = Arg(i);
    // An argument skipped in mid-list still occupies its place and counts in ArgCount, but carries
    // this marker. Arg returns the marker unchanged, so a handler with optional arguments should
    // ask here first.
    return !(v.VType == VT_ERROR && v.VError == DISP_E_PARAMNOTFOUND);
}

namespace {

// Runs one conversion and rethrows a variant error as a failed argument with its position; other
// exceptions pass through to Invoke's clauses. For a put's value i is the parameter's index: with
// one index and a value, i = 1 and cArgs = 2 give position 0, where the value lies.
template <class F>
auto converted(const TDispCall& c, uint32_t i, F f) {
    try {
        return f();
    } catch (const EVariantOverflowError&) {
        throw TDispArgFailure{DISP_E_OVERFLOW, c.Position(i)};
    } catch (const EVariantError&) {
        throw TDispArgFailure{DISP_E_TYPEMISMATCH, c.Position(i)};
    }
}

}  // namespace

// These accessors use the same conversions as bound handlers, so a handler that takes the
// TDispCall itself sees identical results and failures. An argument past the last is converted
// from Empty.
int32_t TDispCall::Int32(uint32_t i) const { return dispbind::Arg<int32_t>::Get(*this, Arg(i), i); }
int64_t TDispCall::Int64(uint32_t i) const { return dispbind::Arg<int64_t>::Get(*this, Arg(i), i); }
bool TDispCall::Bool(uint32_t i) const { return dispbind::Arg<bool>::Get(*this, Arg(i), i); }
double TDispCall::Double(uint32_t i) const { return dispbind::Arg<double>::Get(*this, Arg(i), i); }
WideString TDispCall::Str(uint32_t i) const { return dispbind::Arg<WideString>::Get(*this, Arg(i), i); }
std::string TDispCall::Utf8(uint32_t i) const { return dispbind::Arg<std::string>::Get(*this, Arg(i), i); }
TDateTime TDispCall::Date(uint32_t i) const { return dispbind::Arg<TDateTime>::Get(*this, Arg(i), i); }
ComPtr<IDispatch> TDispCall::Object(uint32_t i) const {
    return dispbind::Arg<ComPtr<IDispatch>>::Get(*this, Arg(i), i);
}

void TDispCall::SetOut(uint32_t i, const Variant& v) const {
    if (i >= ArgCount()) return;
    Variant& slot = params_.rgvarg[Position(i)];
    // A slot that refers to a whole variant takes v with its type; a typed pointer, handled below,
    // takes only a value converted to its own type. Plain or absent arguments fall through
    // silently.
    if (slot.IsRef()) {
        slot.Deref() = v;
    } else if (slot.IsByRef() && slot.VByRef) {
        VARTYPE vt = VARTYPE(slot.VType & ~VT_BYREF);
        // Converts before the old contents are released, so a failed conversion leaves the
        // caller's variable as it was.
        Variant c = converted(*this, i, [&] { return VarAsType(v, vt); });
        switch (vt) {
            case VT_BSTR: {
                auto*& rec = *static_cast<WideStrRec**>(slot.VByRef);
                WideString::Release(rec);
                rec = c.VOleStr;
                // The string now belongs to the caller's slot; marking c empty keeps its
                // destructor from releasing it a second time.
                c.VType = VT_EMPTY;
                break;
            }
            case VT_DISPATCH:
            case VT_UNKNOWN: {
                auto*& u = *static_cast<IUnknown**>(slot.VByRef);
                if (u) u->Release();
                // Ownership moves as with strings. Reading VUnknown for both codes relies on the
                // variant keeping its two interface pointers in the same place.
                u = c.VUnknown;
                c.VType = VT_EMPTY;
                break;
            }
            case VT_BOOL: *static_cast<int16_t*>(slot.VByRef) = c.VBoolean ? VARIANT_TRUE : VARIANT_FALSE; break;
            default:
                if (vt & VT_ARRAY) throw TDispArgFailure{DISP_E_TYPEMISMATCH, Position(i)};
                // The target's type sets the length, so a Smallint variable receives two bytes and
                // the memory after it is not overwritten.
                std::memcpy(slot.VByRef, &c.VInt64, SafeArray::ElementSize(vt));
                break;
        }
    }
}

namespace dispbind {

// The value comes separately from i because the last parameter of a put receives PutValue, not
// Arg(i); i serves only to locate a failure.
template <>
int32_t Arg<int32_t>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToInt32(v); });
}
template <>
int64_t Arg<int64_t>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToInt64(v); });
}
template <>
bool Arg<bool>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToBool(v); });
}
template <>
double Arg<double>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToDouble(v); });
}
template <>
WideString Arg<WideString>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToWideStr(v); });
}
template <>
std::string Arg<std::string>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return VarToWideStr(v).ToUtf8(); });
}
template <>
TDateTime Arg<TDateTime>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    return converted(c, i, [&] { return TDateTime(VarToDate(v)); });
}
template <>
ComPtr<IDispatch> Arg<ComPtr<IDispatch>>::Get(const TDispCall& c, const Variant& v, uint32_t i) {
    // Yields a null pointer without a conversion. An optional object left out at the end arrives
    // as Empty and ends here, so handlers must expect null.
    if (v.VType == VT_EMPTY || v.VType == VT_NULL) return ComPtr<IDispatch>();
    return converted(c, i, [&] {
        // The temporary variant dies on return, so the returned pointer has to hold a reference of
        // its own.
        Variant d = VarAsType(v, VT_DISPATCH);
        return ComPtr<IDispatch>(d.VDispatch);
    });
}

}  // namespace dispbind

}  // namespace nc
