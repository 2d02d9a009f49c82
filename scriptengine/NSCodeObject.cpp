#include "scriptengine/NSCodeObject.h"

#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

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
        VM = TVMIndexes::Instance().MachineOf(id);
        if (!VM) {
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

TNSCodeObject::TNSCodeObject(TNSVirtMachine& vm) : id_(vm.Id()), maxDispId_(vm.MaxDispId()) {
    for (int id = 1; id <= maxDispId_; ++id) {
        TNSDispIdObject* obj = vm.GlobalByDispId(id);
        idsByStrName_.Add(new TNSIdentifierItem(NameTable().GetName(obj->FName), reinterpret_cast<void*>(intptr_t(id))));
        idsByName_.Add(new TEntry(obj->FName, id));
    }
}

HRESULT TNSCodeObject::QueryInterface(const GUID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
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
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT TNSCodeObject::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) noexcept {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT TNSCodeObject::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                     DISPID* ids) noexcept {
    if (cNames == 0 || !names || !ids) return E_INVALIDARG;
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
    try {
        TCodeObjectEntry entry(id_);
        if (dispId < 1 || dispId > maxDispId_) return DISP_E_MEMBERNOTFOUND;
        TNSDispIdObject* obj = entry.VM->GlobalByDispId(dispId);
        if (!obj) return DISP_E_MEMBERNOTFOUND;
        const uint32_t common = obj->FInvokeFlags & flags & 15;
        if (result && obj->FResMask == 0) return DISP_E_TYPEMISMATCH;
        const int argCount = params ? int(params->cArgs) : 0;
        if (common & DISPATCH_METHOD) {
            auto* proc = static_cast<TNSProcObject*>(obj);
            if (argCount != proc->FParamCount) return DISP_E_BADPARAMCOUNT;
            TNSPoolCells cells(entry.Thread, argCount + 1);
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
    dispId = e->DispId;
    return true;
}

void TNSCodeObject::InvokeMember(DISPID dispId, TNSBracketType bracketType, uint32_t resMask, int argCount,
                                 Variant* args, Variant& result) {
    TCodeObjectEntry entry(id_);
    TNSDispIdObject* obj = entry.VM->GlobalByDispId(dispId);
    if (!obj || dispId > maxDispId_) ENSVMRuntime::RaiseError(retInvalidDispId);
    const bool noResult = resMask != 0 && obj->FResMask == 0;
    switch (obj->GetGlobalObjType()) {
        case gtVar:
        case gtConst: {
            const Variant& value = static_cast<TNSGlobalValuedObject*>(obj)->Value;
            if (bracketType == bkRound || noResult) ENSVMRuntime::RaiseError(retTypeMismatch);
            if (bracketType == bkNon)
                result = value;
            else
                TNSVirtMachine::IndexValue(value, args, argCount, result);
            return;
        }
        case gtProcedure: {
            auto* proc = static_cast<TNSProcObject*>(obj);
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
    if (obj->GetGlobalObjType() != gtVar || bracketType == bkRound) ENSVMRuntime::RaiseError(retCannotAssign);
    Variant& target = static_cast<TNSGlobalValuedObject*>(obj)->Value;
    if (bracketType == bkNon)
        target = value.Deref();
    else
        TNSVirtMachine::IndexedPut(target, args, argCount, value);
}

}  // namespace nc
