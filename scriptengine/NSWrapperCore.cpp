/*
 * Serves native objects through IDispatch from a table of member records. Builder calls fill a
 * class's table, deriving each record's argument limits and result mask, and slot 0 mirrors the
 * default member. GetIDsOfNames turns a name into a slot index, which serves as the DISPID. Invoke
 * checks that slot's flags and argument count, then Perform copies the arguments and calls the
 * virtual InvokeItem, turning exceptions into HRESULTs. Class data is built once, on first use,
 * and the type info object reads the same table, so both views number members alike.
 */
#include "scriptengine/NSWrapperCore.h"

#include <algorithm>
#include <array>
#include <utility>
#include <new>

#include "platform/automation/AutomationErrors.h"

namespace nc {

// TVarDebugType

const TVarDebugType* TVarDebugType::Get(VARTYPE vt) {
    // One shared object per code of the basic types; others share by code too, made on demand.
    static const auto basic = []<size_t... I>(std::index_sequence<I...>) {
        // Codes 0 to 63 sit in an array built once and read without a lock. Larger ones, such as
        // VT_BYREF | VT_VARIANT, go through the locked map below.
        return std::array<TVarDebugType, sizeof...(I)>{TVarDebugType(VARTYPE(I))...};
    }(std::make_index_sequence<64>());
    if (vt < basic.size()) return &basic[vt];
    static std::mutex lock;
    static std::unordered_map<VARTYPE, std::unique_ptr<TVarDebugType>> others;
    std::lock_guard guard(lock);
    auto& slot = others[vt];
    // The map owns each object through a pointer, so an address already handed out stays valid
    // when later codes make the map rehash.
    if (!slot) slot = std::make_unique<TVarDebugType>(vt);
    return slot.get();
}

// TNSInvokeItem

void TNSInvokeItem::Assign(const TNSInvokeItem& o) {
    // Index is left out on purpose: a copy keeps the slot it occupies, so slot 0 can take on the
    // default member's data and still be slot 0.
    UppName = o.UppName;
    Name = o.Name;
    InvokeProc = o.InvokeProc;
    DebugType = o.DebugType;
    Attrs = o.Attrs;
    ParamCount = o.ParamCount;
    MinParamCount = o.MinParamCount;
    InvokeFlags = o.InvokeFlags;
    ResMask = o.ResMask;
}

// Must run after Attrs and ParamCount are set, since both results come from them. With optional
// parameters and ParamCount 1, any count from 1 up passes CountFits; without them MinParamCount is
// out of reach and only exactly 1 passes. A zero ResMask makes Invoke refuse a caller that asks
// for a result.
void TNSInvokeItem::Derive() {
    MinParamCount = Has(iiaOptParams) ? ParamCount : INT32_MAX;
    ResMask = Has(iiaNoResult) ? 0u : ~0u;
}

// TNSAbstractDispInfo, TNSDispInfo

TNSAbstractDispInfo::TNSAbstractDispInfo() : FTypeInfo(new TDispTypeInfo(*this)) { FTypeInfo->AddRef(); }

TNSAbstractDispInfo::~TNSAbstractDispInfo() { FTypeInfo->Release(); }

ITypeInfo* TNSAbstractDispInfo::TypeInfo() const { return FTypeInfo; }

// Takes ownership and gives the item its final index, which is its DISPID. The first call also
// creates slot 0, so declared members start at 1. The returned reference stays good while the
// table grows, because the vector moves pointers and not items, but Clear ends it.
TNSInvokeItem& TNSDispInfo::Append(std::unique_ptr<TNSInvokeItem> item) {
    if (FItems.empty()) {
        auto def = std::make_unique<TNSInvokeItem>();  // the default member: no name, no routine
        FItems.reserve(4);
        FItems.push_back(std::move(def));
    }
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.size() * 2);
    item->Index = int(FItems.size());
    TNSInvokeItem& r = *item;
    FItems.push_back(std::move(item));
    if (!r.UppName.IsEmpty()) FNameIndex[r.UppName.ToU16()] = &r;  // a later declaration takes the name
    // Slot 0 gets a snapshot, so changes made to the item after this point do not reach it. Of
    // several visible defaults the last one appended wins; a hidden one leaves slot 0 as it was.
    if (r.Has(iiaDefaultProp) && !r.Has(iiaHidden)) FItems[0]->Assign(r);
    return r;
}

TNSInvokeItem& TNSDispInfo::Add(std::u16string_view name, TNSInvokeItemAttrs attrs, TNSInvokeProc proc,
                                uint32_t invokeFlags, int paramCount, const TVarDebugType* debugType) {
    auto item = std::make_unique<TNSInvokeItem>();
    item->Name = WideString(name);
    item->UppName = WideString(WideUpperCase(name));
    item->InvokeProc = proc;
    item->DebugType = debugType;
    item->Attrs = attrs;
    item->ParamCount = paramCount;
    item->InvokeFlags = invokeFlags;
    item->Derive();
    return Append(std::move(item));
}

// Derive is not needed here because Assign copies the derived limits too. The attributes are
// adjusted before Append, which reads the hidden and default bits to decide about slot 0.
TNSInvokeItem& TNSDispInfo::AddCopy(const TNSInvokeItem& source, bool unhide, bool makeDefault) {
    auto item = std::make_unique<TNSInvokeItem>();
    item->Assign(source);
    if (unhide) item->Attrs &= TNSInvokeItemAttrs(~iiaHidden);
    if (makeDefault) item->Attrs |= iiaDefaultProp;
    return Append(std::move(item));
}

void TNSDispInfo::Clear() {
    // The index holds bare pointers into the items, so it is emptied before they are freed.
    FNameIndex.clear();
    FItems.clear();
}

// Matches regardless of case through the upper-cased key. A name maps to its latest declaration
// only, so when that one is hidden the answer is -1 even if an earlier one was visible. Slot 0 is
// never entered in the index, so it is never the answer.
int TNSDispInfo::FindName(std::u16string_view name, bool includeHidden) const {
    auto it = FNameIndex.find(WideUpperCase(name));
    if (it == FNameIndex.end()) return -1;
    if (it->second->Has(iiaHidden) && !includeHidden) return -1;
    return it->second->Index;
}

// TDispTypeInfo

HRESULT TDispTypeInfo::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_ITypeInfo)) return E_NOINTERFACE;
    *out = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
}

uint32_t TDispTypeInfo::Release() noexcept {
    uint32_t r = refs_.fetch_sub(1) - 1;
    if (r == 0) delete this;
    return r;
}

HRESULT TDispTypeInfo::GetTypeAttr(const TYPEATTR** attr) noexcept {
    if (!attr) return E_INVALIDARG;
    auto* a = new (std::nothrow) TYPEATTR();
    if (!a) return E_OUTOFMEMORY;
    a->typekind = TKIND_DISPATCH;
    // Slot 0 is not counted as a function; the max keeps a table with nothing in it at 0 instead
    // of -1.
    a->cFuncs = uint16_t(std::max(0, FDispInfo.GetCount() - 1));
    a->wTypeFlags = TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE;
    a->memidConstructor = DISPID_UNKNOWN;
    a->memidDestructor = DISPID_UNKNOWN;
    *attr = a;
    return S_OK;
}

HRESULT TDispTypeInfo::GetFuncDesc(uint32_t index, const FUNCDESC** desc) noexcept {
    if (!desc) return E_INVALIDARG;
    *desc = nullptr;
    // Function indexes start at 0 but skip slot 0: with three members the table holds four items,
    // indexes 0 to 2 are valid, and they describe DISPIDs 1 to 3. Comparing in 64 bits keeps a
    // huge unsigned index from turning negative.
    if (int64_t(index) >= int64_t(FDispInfo.GetCount()) - 1) return E_INVALIDARG;
    const TNSInvokeItem& item = FDispInfo.GetItem(int(index) + 1);
    auto* d = new (std::nothrow) FUNCDESC();
    if (!d) return E_OUTOFMEMORY;
    d->memid = item.Index;
    d->funckind = FUNC_DISPATCH;
    d->invkind = uint16_t(item.InvokeFlags);
    d->cParams = int16_t(item.ParamCount);
    d->resultType = item.DebugType ? item.DebugType->VarType() : VT_EMPTY;
    *desc = d;
    return S_OK;
}

HRESULT TDispTypeInfo::GetNames(DISPID memid, WideString* names, uint32_t maxNames, uint32_t* count) noexcept {
    if (count) *count = 0;
    if (!ValidId(memid)) return E_INVALIDARG;
    if (names && maxNames > 0) {
        names[0] = FDispInfo.GetItem(memid).Name;
        if (count) *count = 1;
    }
    return S_OK;
}

HRESULT TDispTypeInfo::GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) noexcept {
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    // Only the first name is a member; any further ones would name its parameters, which the table
    // does not record.
    for (uint32_t i = 1; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    // Hidden members are found here, unlike in TNSDispWrapper::GetIDsOfNames, which passes false.
    int index = names[0] ? FDispInfo.FindName(names[0], true) : -1;
    if (index <= 0) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = index;
    return S_OK;
}

HRESULT TDispTypeInfo::GetDocumentation(DISPID memid, WideString* name, WideString* doc, uint32_t* helpContext,
                                        WideString* helpFile) noexcept {
    if (!ValidId(memid)) return E_INVALIDARG;
    const TNSInvokeItem& item = FDispInfo.GetItem(memid);
    if (name) *name = item.Name;
    if (doc) *doc = item.Name;
    if (helpContext) *helpContext = uint32_t(-1);
    if (helpFile) *helpFile = WideString();
    return S_OK;
}

// Member data

TNSInvokeItem& TNSDispWrapperData::AddMethodItem(std::u16string_view name, TNSInvokeProc proc, bool hidden,
                                                 bool classLevel, bool optParams, int resultType, int paramCount) {
    TNSInvokeItemAttrs a = 0;
    // A negative resultType means a procedure without a result. Zero is VT_EMPTY and still counts
    // as having one.
    if (resultType < 0) a |= iiaNoResult;
    if (classLevel) a |= iiaMetaMember;
    if (optParams) a |= iiaOptParams;
    if (hidden) a |= iiaHidden;
    return FDispInfo.Add(name, a, proc, kNSInvokeMethod, paramCount,
                         resultType < 0 ? nullptr : TVarDebugType::Get(VARTYPE(resultType)));
}

TNSInvokeItem& TNSDispWrapperData::AddConstructorItem(std::u16string_view name, TNSInvokeProc proc, int paramCount,
                                                      bool optParams) {
    TNSInvokeItem& item = AddMethodItem(name, proc, false, true, optParams, VT_DISPATCH, paramCount);
    // Setting this after Append is fine because neither Derive nor the default slot depends on the
    // constructor bit. An attribute that they do read has to be set before.
    item.Attrs |= iiaConstructor;
    return item;
}

TNSInvokeItem& TNSDispWrapperData::AddPropertyItem(std::u16string_view name, TNSInvokeProc proc, bool isDefault,
                                                   bool hidden, bool classLevel, int paramCount, bool writable,
                                                   bool readable, VARTYPE type) {
    uint32_t flags = 0;
    if (readable) flags |= kNSInvokeGet;
    // Object properties accept assignment by reference as well as by value, so either kind of put
    // reaches them. ParamCount covers the index arguments only; the assigned value comes on top of
    // it.
    if (writable) flags |= type == VT_DISPATCH ? kNSInvokePut | kNSInvokePutRef : kNSInvokePut;
    TNSInvokeItemAttrs a = 0;
    if (classLevel) a |= iiaMetaMember;
    if (hidden) a |= iiaHidden;
    if (isDefault) a |= iiaDefaultProp;
    return FDispInfo.Add(name, a, proc, flags, paramCount, TVarDebugType::Get(type));
}

// TNSWrapperClass, TNSWrapper

bool TNSWrapperClass::InheritsFrom(const TNSWrapperClass& c) const {
    // Classes are compared by address, starting with this one, so a class inherits from itself.
    for (const TNSWrapperClass* p = this; p; p = p->FParent)
        if (p == &c) return true;
    return false;
}

TNSWrapperData* TNSWrapperClass::GetWrapperData() const {
    // If building throws, the partly built data is freed and the once-flag stays unset, so the
    // next caller tries again. InitWrapperData must work on the object it is given: asking this
    // same class for GetWrapperData from inside would wait on itself.
    std::call_once(FDataOnce, [this] {
        std::unique_ptr<TNSWrapperData> data = NewWrapperData();
        if (data) InitWrapperData(*data);
        FData = data.release();
    });
    return FData;
}

// Takes a reference only while somebody else still holds one. A count that has reached zero is
// never raised again, since the object is then on its way out; a failed exchange reloads n, so the
// loop rechecks for zero.
bool TNSWrapper::TryAddRef() noexcept {
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
    return false;
}

// TNSDispWrapper

HRESULT TNSDispWrapper::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    void* p = nullptr;
    // IUnknown is answered through the IDispatch base so that both requests give the same pointer.
    // Each cast selects its own base, whose address within the object may differ.
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        p = static_cast<IDispatch*>(this);
    else if (iid == IID_INSDispWrapper)
        p = static_cast<INSDispWrapper*>(this);
    *out = p;
    if (!p) return E_NOINTERFACE;
    WrapperAddRef();
    return S_OK;
}

HRESULT TNSDispWrapper::GetTypeInfoCount(uint32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TNSDispWrapper::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // Asking for the table may build the class data, which can throw, and an exception must not
    // leave a noexcept method.
    try {
        *info = GetDispInfo().TypeInfo();
    } catch (...) {
        return E_UNEXPECTED;
    }
    (*info)->AddRef();
    return S_OK;
}

HRESULT TNSDispWrapper::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                      DISPID* ids) noexcept {
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    int index = -1;
    try {
        if (names[0]) index = GetDispInfo().FindName(names[0], false);
    } catch (...) {
        index = -1;
    }
    if (index <= 0) {  // the default member is never found by name
        for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = index;
    return S_OK;
}

const TNSAbstractDispInfo& TNSDispWrapper::GetDispInfo() const {
    // The cast is unchecked: a TNSDispWrapper has to be created with a class derived from
    // TNSDispWrapperClass.
    return static_cast<const TNSDispWrapperClass&>(FClass).DispData().FDispInfo;
}

void TNSDispWrapper::InvokeItem(const TNSInvokeItem&, Variant*, Variant& result, bool, int) { result.Clear(); }

namespace {

enum class TAction : uint8_t { Call, Read, Write, NoMatch };

// Keeps the bits that both the caller and the member allow. Flags 3 (call or read) against a
// member with 2 leave 2, a read; 12 against 4 leaves 4, a write. A mix such as 6 against 6 is
// ambiguous and matches nothing.
TAction ActionOf(uint16_t flags, const TNSInvokeItem& item) {
    switch ((flags & 0xF) & (item.InvokeFlags & 0xF)) {
        case 1: return TAction::Call;
        case 2: return TAction::Read;
        case 4:
        case 8:
        case 12: return TAction::Write;
        default: return TAction::NoMatch;
    }
}

bool CountFits(const TNSInvokeItem& item, uint32_t n) {
    return int64_t(n) == item.ParamCount || int64_t(n) >= item.MinParamCount;
}

void FillException(EXCEPINFO* info, const std::string& message, HRESULT code) {
    if (!info) return;
    info->Clear();
    info->bstrSource = WideString(kNSWrapperErrorSource);
    info->bstrDescription = WideString::FromUtf8(message);
    info->scode = code;
}

}  // namespace

HRESULT TNSDispWrapper::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                               EXCEPINFO* excepInfo, uint32_t* argErr) noexcept {
    try {
        const TNSAbstractDispInfo& info = GetDispInfo();
        if (dispId < 0 || dispId >= info.GetCount()) return DISP_E_MEMBERNOTFOUND;
        const TNSInvokeItem& item = info.GetItem(dispId);
        DISPPARAMS none;
        if (!params) params = &none;
        if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
        const uint32_t n = params->cArgs;
        // Perform's argument buffer has exactly this many cells and does no check of its own, so
        // the limit must be enforced before going there.
        if (n > uint32_t(kNSMaxDispArgs)) return DISP_E_BADPARAMCOUNT;
        const TAction action = ActionOf(flags, item);
        if (action == TAction::NoMatch) return dispId == 0 ? DISP_E_MEMBERNOTFOUND : DISP_E_TYPEMISMATCH;
        if (result && item.ResMask == 0) return DISP_E_TYPEMISMATCH;
        switch (action) {
            case TAction::Call:
                if (!CountFits(item, n)) return DISP_E_BADPARAMCOUNT;
                break;
            case TAction::Read:
                if (!CountFits(item, n)) {
                    // Handles an indexed read of a plain property, as in obj.Items(3): Items takes
                    // no parameters, so it is read first and the 3 goes to the default member of
                    // the object it returns.
                    if (n > 0 && item.ParamCount == 0) return Forward(item, flags, params, result, excepInfo, argErr);
                    return DISP_E_BADPARAMCOUNT;
                }
                break;
            default:
                // A write carries the index arguments plus the value, so a plain property expects
                // exactly 1. With 2 or more, as in obj.Items(3) = x, the write is passed on to the
                // default member of the property's object.
                if (int64_t(n) != int64_t(item.ParamCount) + 1) {
                    if (n >= 2 && item.ParamCount == 0) return Forward(item, flags, params, result, excepInfo, argErr);
                    return DISP_E_BADPARAMCOUNT;
                }
                break;
        }
        // The action decides, not the raw flags: a read asked with a write bit among others stays a read.
        return Perform(item, action != TAction::Write, params, result, excepInfo);
    } catch (...) {
        FillException(excepInfo, "Unexpected failure", E_UNEXPECTED);
        return DISP_E_EXCEPTION;
    }
}

// Reads the parameterless property and hands the call to its object's default member.
HRESULT TNSDispWrapper::Forward(const TNSInvokeItem& item, uint16_t flags, DISPPARAMS* params, Variant* result,
                                EXCEPINFO* excepInfo, uint32_t* argErr) {
    DISPPARAMS none;
    Variant value;
    HRESULT hr = Perform(item, true, &none, &value, excepInfo);
    if (Failed(hr)) return hr;
    const Variant& v = value.Deref();
    // Only an object has a default member to call, so indexing a property that holds a number or a
    // string ends as a type mismatch.
    if (v.VType != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!v.VDispatch) return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> target(v.VDispatch);
    // Flags and arguments go on unchanged, still in the caller's order, and the target fills
    // result and excepInfo itself.
    return target->Invoke(DISPID_VALUE, IID_NULL, 0, flags, params, result, excepInfo, argErr);
}

HRESULT TNSDispWrapper::Perform(const TNSInvokeItem& item, bool isGet, DISPPARAMS* params, Variant* result,
                                EXCEPINFO* excepInfo) {
    const int n = int(params->cArgs);
    // Only the cells the call has are made (a call's cost should not be the buffer's 64).
    alignas(Variant) unsigned char buffer[kNSMaxDispArgs * sizeof(Variant)];
    auto* args = reinterpret_cast<Variant*>(buffer);
    // Counts the cells made so far: a copy that fails (an array too deep or too big) frees the others.
    struct TCells {
        Variant* Cells;
        int Count = 0;
        // Destroys only the cells counted as made; the rest of the buffer is raw memory on which a
        // destructor must not run.
        ~TCells() {
            for (int i = 0; i < Count; ++i) Cells[i].~Variant();
        }
    } cells{args};
    Variant out;
    try {
        // DISPPARAMS lists arguments last first, so they are reversed into source order: with n =
        // 3, cell 0 takes rgvarg[2] and cell 2 takes rgvarg[0]. For a write this puts the assigned
        // value in the last cell. Count rises only after a copy succeeds.
        for (; cells.Count < n; ++cells.Count)
            new (&args[cells.Count]) Variant(params->rgvarg[n - 1 - cells.Count]);  // references stay references
        // Handlers are tried in order, so the specific ones must stay ahead of std::exception. The
        // first two return a bare code without filling excepInfo; the others describe the error
        // there and return DISP_E_EXCEPTION.
        InvokeItem(item, args, out, isGet, n);
    } catch (const EVariantTypeCastError&) {
        return DISP_E_TYPEMISMATCH;
    } catch (const TNSComExceptionIgnore& e) {
        return e.ErrorCode();
    } catch (const EOleSysError& e) {
        FillException(excepInfo, e.Message(), e.ErrorCode());
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        FillException(excepInfo, "Out of memory", E_OUTOFMEMORY);
        return DISP_E_EXCEPTION;
    } catch (const std::exception& e) {
        FillException(excepInfo, e.what(), E_FAIL);
        return DISP_E_EXCEPTION;
    } catch (...) {
        FillException(excepInfo, "Unknown failure", E_FAIL);
        return DISP_E_EXCEPTION;
    }
    // The caller's result is written only on success, so a failed call leaves it untouched.
    if (result) *result = std::move(out);
    return S_OK;
}

// Thrown from within an InvokeItem, this reaches Perform, which hands the message and code to the
// caller through EXCEPINFO.
void NSWrapperError(const std::string& message, HRESULT code) { throw EOleSysError(message, code); }

}  // namespace nc
