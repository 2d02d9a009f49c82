/*
 * Exposes the global procedures, variables and constants of a loaded script to outside callers,
 * through IDispatch and through a faster route that uses name indexes and bracket kinds.
 * Construction takes a snapshot of names, dispatch ids and type information, so name lookups never
 * touch the machine. Calls, reads and writes do need it: each goes through a TCodeObjectEntry that
 * locks the calling thread's slot and finds the machine again from the stored id, as no machine
 * pointer is kept. Dispatch ids run from 1 to maxDispId_ and mean the same global in every table
 * here.
 */
#include "scriptengine/NSCodeObject.h"

#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

// Pairs a name index with its dispatch id, so GetIdOfName can search by integer without comparing
// strings.
class TNSCodeObject::TEntry : public TNSNamedItem {
public:
    TEntry(int name, DISPID id) : TNSNamedItem(name), DispId(id) {}
    DISPID DispId;
};

namespace {

// The calling thread's lock of the script's slot, held for one call; the slot must still hold the
// same machine.
class TCodeObjectEntry {
public:
    explicit TCodeObjectEntry(const TNSVMId& id) {
        Thread = TNSThread::ForSlot(id.Index);
        tvm_ = Thread->VM(id.Index);
        if (!tvm_->Lock()) throw ENSVirtMachine(kVMShouldBeActive);
        // Looked up only once the lock is held, because the slot index alone does not show that
        // the slot still belongs to the machine this id was taken from.
        VM = TVMIndexes::Instance().MachineOf(id);
        if (!VM) {
            // A constructor that throws never gets its destructor run, so the lock has to be given
            // back by hand here.
            tvm_->Unlock();
            throw ENSVirtMachine(kVMShouldBeActive);
        }
    }
    ~TCodeObjectEntry() { tvm_->Unlock(); }
    TNSThread* Thread;
    TNSVirtMachine* VM;

private:
    TNSThreadVM* tvm_;
};

}  // namespace

// What the script declares, for callers that tell a method from a property: a procedure is a
// method with its parameters, a variable a property to read and write, a constant one to read.
class TNSCodeObject::TTypeInfo final : public TComObject, public ITypeInfo {
public:
    explicit TTypeInfo(TNSVirtMachine& vm) {
        // One name is stored per id, at names_[id - 1], but a variable adds two descriptors, so a
        // descriptor index is not an id. With a procedure, a variable and a constant as ids 1, 2
        // and 3, funcs_ holds four entries: method 1, get 2, put 2, get 3.
        for (int id = 1; id <= vm.MaxDispId(); ++id) {
            TNSDispIdObject* obj = vm.GlobalByDispId(id);
            names_.push_back(obj->FStrName);
            FUNCDESC d;
            d.memid = id;
            if (obj->GetGlobalObjType() == gtProcedure) {
                d.invkind = DISPATCH_METHOD;
                d.cParams = int16_t(static_cast<TNSProcObject*>(obj)->FParamCount);
                d.resultType = obj->FResMask ? VT_VARIANT : VT_EMPTY;
                funcs_.push_back(d);
                continue;
            }
            d.invkind = DISPATCH_PROPERTYGET;
            d.resultType = VT_VARIANT;
            funcs_.push_back(d);
            if (obj->GetGlobalObjType() == gtVar) {
                d.invkind = DISPATCH_PROPERTYPUT;
                d.cParams = 1;
                d.resultType = VT_EMPTY;
                funcs_.push_back(d);
            }
        }
        attr_.typekind = TKIND_DISPATCH;
        attr_.cFuncs = uint16_t(funcs_.size());
        attr_.wTypeFlags = TYPEFLAG_FDISPATCHABLE;
    }
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
            *out = static_cast<ITypeInfo*>(this);
            ComAddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT GetTypeAttr(const TYPEATTR** attr) noexcept override {
        if (!attr) return E_POINTER;
        *attr = &attr_;
        return S_OK;
    }
    HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** desc) noexcept override {
        if (!desc) return E_POINTER;
        *desc = index < funcs_.size() ? &funcs_[index] : nullptr;
        return *desc ? S_OK : E_INVALIDARG;
    }
    HRESULT GetNames(DISPID memid, WideString* names, uint32_t maxNames, uint32_t* count) noexcept override {
        // Cleared first, so a failed lookup, or a call with no room for names, reports zero names.
        if (count) *count = 0;
        if (memid < 1 || size_t(memid) > names_.size()) return TYPE_E_ELEMENTNOTFOUND;
        if (maxNames == 0 || !names) return S_OK;
        names[0] = names_[size_t(memid) - 1];
        if (count) *count = 1;
        return S_OK;
    }
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t cNames, DISPID* ids) noexcept override {
        if (cNames == 0 || !names || !ids) return E_INVALIDARG;
        // Only names[0] is searched for; the other entries stay DISPID_UNKNOWN, and the return
        // value depends on the first name alone.
        for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
        for (size_t i = 0; i < names_.size(); ++i)
            if (WideSameText(names_[i].View(), names[0])) {
                ids[0] = DISPID(i + 1);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT GetDocumentation(DISPID memid, WideString* name, WideString* doc, uint32_t* helpContext,
                             WideString* helpFile) noexcept override {
        if (memid < 1 || size_t(memid) > names_.size()) return TYPE_E_ELEMENTNOTFOUND;
        if (name) *name = names_[size_t(memid) - 1];
        if (doc) *doc = WideString();
        if (helpFile) *helpFile = WideString();
        if (helpContext) *helpContext = 0;
        return S_OK;
    }
    // Both release methods have nothing to do: the descriptors handed out point into attr_ and
    // funcs_, which do not change after construction and live as long as this object.
    void ReleaseTypeAttr(const TYPEATTR*) noexcept override {}
    void ReleaseFuncDesc(const FUNCDESC*) noexcept override {}

private:
    TYPEATTR attr_;
    std::vector<FUNCDESC> funcs_;
    std::vector<WideString> names_;
};

// Globals whose ids lie above the maxDispId_ recorded here are refused by the invoking methods,
// which keeps calls in step with the name tables and the type information.
TNSCodeObject::TNSCodeObject(TNSVirtMachine& vm)
    : id_(vm.Id()), maxDispId_(vm.MaxDispId()), typeInfo_(MakeCom<TTypeInfo>(vm)) {
    for (int id = 1; id <= maxDispId_; ++id) {
        TNSDispIdObject* obj = vm.GlobalByDispId(id);
        // The id itself is stored in the Data pointer. It is not an address and must not be
        // dereferenced; GetIDsOfNames casts it back.
        idsByStrName_.Add(new TNSIdentifierItem(NameTable().GetName(obj->FName), reinterpret_cast<void*>(intptr_t(id))));
        idsByName_.Add(new TEntry(obj->FName, id));
    }
}

TNSCodeObject::~TNSCodeObject() = default;

HRESULT TNSCodeObject::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    // IUnknown and IDispatch yield the same pointer, as COM compares IUnknown pointers to decide
    // whether two references mean one object.
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_INSCodeObject)
        *out = static_cast<INSCodeObject*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ComAddRef();
    return S_OK;
}

HRESULT TNSCodeObject::GetTypeInfoCount(uint32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TNSCodeObject::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    *info = typeInfo_.Get();
    // All callers share the one type information object, so each gets a reference of its own to
    // release.
    typeInfo_->AddRef();
    return S_OK;
}

HRESULT TNSCodeObject::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                     DISPID* ids) noexcept {
    if (cNames == 0 || !names || !ids) return E_INVALIDARG;
    // Upper-casing the name can allocate and throw, which must not leave a noexcept method; in
    // that case ids is left unwritten.
    try {
        if (TNSIdentifierItem* hit = idsByStrName_.Find(WideUpperCase(names[0]))) {
            ids[0] = DISPID(reinterpret_cast<intptr_t>(hit->Data));
            for (uint32_t i = 1; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
            return S_OK;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT TNSCodeObject::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                              EXCEPINFO* excepInfo, uint32_t*) noexcept {
    // The lock is taken inside the try block, so a machine that is no longer active also ends as a
    // result code, and the lock is released before a handler runs.
    try {
        TCodeObjectEntry entry(id_);
        if (dispId < 1 || dispId > maxDispId_) return DISP_E_MEMBERNOTFOUND;
        TNSDispIdObject* obj = entry.VM->GlobalByDispId(dispId);
        if (!obj) return DISP_E_MEMBERNOTFOUND;
        // The mask 15 covers the method, get, put and putref bits. A caller passing 3 (method or
        // get) runs a global whose FInvokeFlags is 1 and reads one whose flags are 2. The casts
        // below rely on these flags matching the object's real kind.
        const uint32_t common = obj->FInvokeFlags & flags & 15;
        // Checked before anything runs, so a procedure without a result has no side effects when
        // the caller asks for one.
        if (result && obj->FResMask == 0) return DISP_E_TYPEMISMATCH;
        const int argCount = params ? int(params->cArgs) : 0;
        if (common & DISPATCH_METHOD) {
            auto* proc = static_cast<TNSProcObject*>(obj);
            if (argCount != proc->FParamCount) return DISP_E_BADPARAMCOUNT;
            TNSPoolCells cells(entry.Thread, argCount + 1);
            // Automation passes arguments last to first, while CallProc takes them in declared
            // order. With three arguments, cells 0, 1 and 2 receive rgvarg 2, 1 and 0, and cell 3
            // is left for the result.
            for (int i = 0; i < argCount; ++i) cells.cells[i] = params->rgvarg[argCount - 1 - i];
            entry.VM->CallProc(entry.Thread, proc, cells.cells, argCount, cells.cells[argCount]);
            if (result) *result = cells.cells[argCount].Deref();
            return S_OK;
        }
        if (common & DISPATCH_PROPERTYGET) {
            if (argCount != 0) return DISP_E_BADPARAMCOUNT;
            if (result) *result = static_cast<TNSGlobalValuedObject*>(obj)->Value;
            return S_OK;
        }
        if (common & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (argCount != 1) return DISP_E_BADPARAMCOUNT;
            static_cast<TNSGlobalValuedObject*>(obj)->Value = params->rgvarg[0].Deref();
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    } catch (const EVariantTypeCastError&) {
        return DISP_E_TYPEMISMATCH;
    } catch (const std::exception& e) {
        if (excepInfo) {
            excepInfo->Clear();
            excepInfo->bstrSource = u"NidoraCore Script Pascal script VM.";
            excepInfo->bstrDescription = WideString::FromUtf8(e.what());
            excepInfo->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

bool TNSCodeObject::GetIdOfName(int nameIndex, DISPID& dispId) {
    auto* e = static_cast<TEntry*>(idsByName_.Find(nameIndex));
    if (!e) return false;
    // Written only on success; an unknown name leaves the caller's dispId as it was.
    dispId = e->DispId;
    return true;
}

// Unlike Invoke, this reports failure by raising script runtime errors, and it hands args to
// CallProc in the order received.
void TNSCodeObject::InvokeMember(DISPID dispId, TNSBracketType bracketType, uint32_t resMask, int argCount,
                                 Variant* args, Variant& result) {
    TCodeObjectEntry entry(id_);
    TNSDispIdObject* obj = entry.VM->GlobalByDispId(dispId);
    if (!obj || dispId > maxDispId_) ENSVMRuntime::RaiseError(retInvalidDispId);
    // A nonzero resMask means the caller wants a value. Using a procedure whose FResMask is 0 in
    // an expression is thus refused before it runs, while calling it as a statement, with resMask
    // 0, goes through.
    const bool noResult = resMask != 0 && obj->FResMask == 0;
    switch (obj->GetGlobalObjType()) {
        case gtVar:
        case gtConst: {
            const Variant& value = static_cast<TNSGlobalValuedObject*>(obj)->Value;
            if (bracketType == bkRound || noResult) ENSVMRuntime::RaiseError(retTypeMismatch);
            // A bare name yields the whole value; square brackets index into it.
            if (bracketType == bkNon)
                result = value;
            else
                TNSVirtMachine::IndexValue(value, args, argCount, result);
            return;
        }
        case gtProcedure: {
            auto* proc = static_cast<TNSProcObject*>(obj);
            // A procedure may be named without brackets, but the argument count must still match,
            // so that form only works when it has no parameters or args are supplied anyway.
            if (bracketType == bkBlock || noResult) ENSVMRuntime::RaiseError(retTypeMismatch);
            if (argCount != proc->FParamCount) ENSVMRuntime::RaiseError(retInvalidParamCount);
            entry.VM->CallProc(entry.Thread, proc, args, argCount, result);
            return;
        }
        default: ENSVMRuntime::RaiseError(retTypeMismatch);
    }
}

void TNSCodeObject::InvokePropPut(DISPID dispId, TNSBracketType bracketType, int argCount, Variant* args,
                                  const Variant& value) {
    TCodeObjectEntry entry(id_);
    TNSDispIdObject* obj = entry.VM->GlobalByDispId(dispId);
    if (!obj || dispId > maxDispId_) ENSVMRuntime::RaiseError(retInvalidDispId);
    // Constants and procedures are refused here, as is a target written with round brackets.
    if (obj->GetGlobalObjType() != gtVar || bracketType == bkRound) ENSVMRuntime::RaiseError(retCannotAssign);
    // Taken by reference so that an indexed assignment changes the script's own variable, not a
    // copy; the lock in entry is held until the method returns.
    Variant& target = static_cast<TNSGlobalValuedObject*>(obj)->Value;
    if (bracketType == bkNon)
        target = value.Deref();
    else
        TNSVirtMachine::IndexedPut(target, args, argCount, value);
}

}  // namespace nc
